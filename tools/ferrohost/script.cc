#include "tools/ferrohost/script.h"

#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "synccontrol/protocol.h"

namespace fl::ferrohost {

using synccontrol::Build;

namespace {

struct MethodSpec {
  const char* name;
  int32_t minArgs;
  int32_t maxArgs;
  bool numeric;  // every argument is a 16-bit number
};

const MethodSpec kMethods[] = {
    {"C_Wait", 1, 1, true},           {"C_EndSync", 0, 1, true},
    {"C_SetPalmDate", 5, 5, true},    {"C_ClearCommandList", 0, 0, true},
    {"C_GetPalmDir", 1, 1, true},     {"C_GetPalmDateTime", 0, 0, true},
    {"C_GetFileinfo", 1, 1, false},   {"C_DeleteFile", 1, 1, false},
    {"C_GetPalmUsers", 0, 0, true},   {"C_GetPalmInfo", 0, 0, true},
    {"C_WaitCancel", 0, 0, true},     {"C_GetFileFromPalm", 1, 1, false},
    {"C_SendFileToPalm", 1, 1, false},
    {"ExecuteThisFirst", 0, 1, true}, {"Z_Cdebug", 1, 1, true},
    {"raw", 1, 1, false},
};

// The property and bag statements.
struct StatementSpec {
  const char* name;
  int32_t minArgs;
  int32_t maxArgs;
  const char* usage;
};

const StatementSpec kStatements[] = {
    {"set", 2, 2, "set PROPERTY VALUE"}, {"get", 1, 1, "get PROPERTY"},
    {"call", 1, 32, "call MEMBER ARGS"}, {"save", 1, 1, "save FILE"},
    {"load", 1, 1, "load FILE"},         {"reassign", 1, 1, "reassign PROPERTY"},
    {"tool", 1, 1, "tool 1..5"},         {"drag", 4, 4, "drag X0 Y0 X1 Y1"},
};

// The statements that act on the ink control's pad.
bool IsPadStatement(std::string_view name) { return name == "tool" || name == "drag"; }

const char* KindName(ControlKind kind) {
  return kind == ControlKind::kInk ? "an ink control" : "a PDB-object control";
}

const StatementSpec* FindStatementSpec(std::string_view name) {
  for (const StatementSpec& s : kStatements) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

const MethodSpec* FindMethod(std::string_view name) {
  for (const MethodSpec& m : kMethods) {
    if (base::EqualsIgnoringCase(name, m.name)) return &m;
  }
  return nullptr;
}

[[noreturn]] void Bad(int32_t line, const std::string& text) {
  throw ScriptError("line " + std::to_string(line) + ": " + text);
}

// Splits a line into words; "double quotes" keep blanks, with \" and \\.
std::vector<std::string> Words(std::string_view line, int32_t lineNo) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) c = line[i++];
        word += c;
      }
      if (!closed) Bad(lineNo, "unterminated quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

int32_t Number(const std::string& text, int32_t line, int64_t lo, int64_t hi) {
  const std::optional<int32_t> v = synccontrol::ReadInt32(text);
  if (!v || *v < lo || *v > hi) Bad(line, "not a number in range: \"" + text + "\"");
  return *v;
}

}  // namespace

bool IsStatement(std::string_view name) { return FindStatementSpec(name) != nullptr; }

Script ParseScript(std::string_view text) {
  Script script;
  ControlScript* current = nullptr;
  auto control = [&]() -> ControlScript& {
    if (current == nullptr) {
      script.controls.emplace_back();
      current = &script.controls.back();
    }
    return *current;
  };
  int32_t lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++lineNo;
    const std::vector<std::string> w = Words(line, lineNo);
    if (w.empty()) continue;
    const std::string& verb = w[0];
    if (verb == "control") {
      if (w.size() < 2) Bad(lineNo, "control needs a name");
      for (const auto& c : script.controls) {
        if (c.name == w[1]) Bad(lineNo, "two controls named " + w[1]);
      }
      script.controls.emplace_back();
      current = &script.controls.back();
      current->name = w[1];
      bool buildGiven = false;
      for (std::size_t i = 2; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) Bad(lineNo, "expected KEY=VALUE: " + w[i]);
        const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (key == "bag") {
          if (value.empty()) Bad(lineNo, "bag=FILE needs a file");
          current->bagFile = value;
        } else if (key == "priority") {
          current->priority = Number(value, lineNo, -32768, 32767);
        } else if (key == "build") {
          buildGiven = true;
          if (base::EqualsIgnoringCase(value, "kestramil")) {
            current->build = Build::kKestramil;
          } else if (base::EqualsIgnoringCase(value, "veltrane")) {
            current->build = Build::kVeltrane;
          } else {
            Bad(lineNo, "build is kestramil or veltrane");
          }
        } else if (key == "kind") {
          if (base::EqualsIgnoringCase(value, "facade")) {
            current->kind = ControlKind::kFacade;
          } else if (base::EqualsIgnoringCase(value, "ink")) {
            current->kind = ControlKind::kInk;
          } else if (base::EqualsIgnoringCase(value, "pdb")) {
            current->kind = ControlKind::kPdb;
          } else if (!base::EqualsIgnoringCase(value, "control")) {
            Bad(lineNo, "kind is control, facade, ink or pdb");
          }
        } else if (key == "stay") {
          current->stayConnected = Number(value, lineNo, 0, 1) != 0;
        } else if (key == "quickget") {
          current->quickGet = Number(value, lineNo, -32768, 32767);
        } else if (key == "quicksend") {
          current->quickSend = Number(value, lineNo, -32768, 32767);
        } else if (key == "maxpdbsize") {
          current->maxPdbSize = Number(value, lineNo, INT32_MIN, INT32_MAX);
        } else {
          Bad(lineNo, "unknown control setting " + key);
        }
      }
      if (current->kind == ControlKind::kFacade) {
        if (buildGiven && current->build == Build::kKestramil) {
          Bad(lineNo, "a facade is made by Veltrane.dll (build=veltrane)");
        }
        current->build = Build::kVeltrane;
      } else if (!current->HasSessions()) {
        const bool syncSetting = current->priority || current->stayConnected || current->quickGet ||
                                 current->quickSend || current->maxPdbSize;
        if (buildGiven || syncSetting) {
          Bad(lineNo, std::string(KindName(current->kind)) + " takes bag= alone");
        }
      }
    } else if (!control().HasSessions() &&
               (verb == "start" || verb == "wants" || verb == "wants-delay" ||
                verb == "destroy-after-completed")) {
      Bad(lineNo, std::string(KindName(control().kind)) + " has no sessions: " + verb);
    } else if (verb == "start") {
      if (w.size() != 2 || (w[1] != "accept" && w[1] != "refuse")) {
        Bad(lineNo, "start accept|refuse");
      }
      if (control().kind == ControlKind::kFacade && w[1] == "refuse") {
        Bad(lineNo, "a facade refuses sessions with 'at-start set Enabled 0'");
      }
      control().refuse = w[1] == "refuse";
    } else if (verb == "wants") {
      if (w.size() != 1) Bad(lineNo, "wants takes no arguments");
      control().wants.emplace_back();
    } else if (verb == "wants-delay") {
      if (w.size() != 2) Bad(lineNo, "wants-delay SECONDS");
      try {
        control().wantsDelaySeconds = base::ParseSeconds("wants-delay", w[1], 3600);
      } catch (const base::UsageError& e) {
        Bad(lineNo, e.what());
      }
    } else if (verb == "destroy-after-completed") {
      if (w.size() != 2) Bad(lineNo, "destroy-after-completed N");
      control().destroyAfterCompleted = Number(w[1], lineNo, 1, INT32_MAX);
    } else {
      const bool atStart = verb == "at-start";
      const std::size_t first = atStart ? 1 : 0;
      if (w.size() <= first) Bad(lineNo, "at-start METHOD ARGS");
      Call call;
      call.args.assign(w.begin() + static_cast<std::ptrdiff_t>(first) + 1, w.end());
      call.line = lineNo;
      const auto n = static_cast<int32_t>(call.args.size());
      if (const StatementSpec* st = FindStatementSpec(w[first])) {
        call.method = st->name;
        if (n < st->minArgs || n > st->maxArgs) Bad(lineNo, st->usage);
        if (IsPadStatement(call.method)) {
          if (control().kind != ControlKind::kInk) Bad(lineNo, "only an ink control has a pad");
          const int32_t limit = call.method == "tool" ? 5 : 1000;
          for (const auto& a : call.args) Number(a, lineNo, call.method == "tool" ? 1 : -limit, limit);
        }
      } else {
        if (!control().HasSessions()) {
          Bad(lineNo, std::string(KindName(control().kind)) +
                          " has no sessions; its members go through set, get and call: " + w[first]);
        }
        const MethodSpec* m = FindMethod(w[first]);
        if (m == nullptr) Bad(lineNo, "unknown statement or method: " + w[first]);
        call.method = m->name;
        if (n < m->minArgs || n > m->maxArgs) {
          Bad(lineNo, "wrong number of arguments for " + call.method);
        }
        if (m->numeric) {
          for (const auto& a : call.args) Number(a, lineNo, -32768, 32767);
        }
      }
      if (atStart || !control().HasSessions()) {
        control().atStart.push_back(std::move(call));
      } else {
        if (control().wants.empty()) control().wants.emplace_back();
        control().wants.back().push_back(std::move(call));
      }
    }
  }
  if (script.controls.empty()) script.controls.emplace_back();
  return script;
}

}  // namespace fl::ferrohost
