#include "tools/ferrohost/host.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/base/ansi.h"
#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "synccontrol/protocol.h"

namespace fl::ferrohost {

using synccontrol::Build;
using synccontrol::Ferrolink;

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
    {"load", 1, 1, "load FILE"},
};

const StatementSpec* FindStatement(std::string_view name) {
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

std::string JsonArgs(const std::vector<std::string>& args) {
  std::string s = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ",";
    s += JsonString(args[i]);
  }
  return s + "]";
}

}  // namespace

const char* ScriptHelp() {
  return "Script format (one statement per line; '#' starts a comment):\n"
         "  control NAME [bag=FILE] [priority=0..3|5397] [build=kestramil|veltrane]\n"
         "               [kind=control|facade] [stay=0|1] [quickget=N] [quicksend=N]\n"
         "               [maxpdbsize=N]\n"
         "      places a control made by Kestramil.dll (build=veltrane: Veltrane.dll),\n"
         "      loaded from the property bag in FILE (a file 'save' wrote) or, without\n"
         "      bag=, from an empty bag as a new control; the settings given are then\n"
         "      assigned. The lines below belong to it (without any 'control' line there\n"
         "      is one control named \"main\"). A bag file that cannot be read stops\n"
         "      ferrohost before any control is placed (exit code 1).\n"
         "      kind=facade places the forms engine's facade QletFL made by Veltrane.dll\n"
         "      instead: its one event HotSyncStatus (StatusCode 1 start, 2 end, 3 command\n"
         "      completed with Param 1 or 0, 4 waiting for commands) replaces the\n"
         "      control's events; 1 and 4 run the 'wants' groups. Its calls and\n"
         "      statements go to the facade's members by name; a name\n"
         "      \"Extendet.MEMBER\" reaches the sync control inside it. A facade\n"
         "      refuses sessions with 'at-start set Enabled 0', not with 'start'; a\n"
         "      refused session raises no event, so only --timeout ends such a host.\n"
         "  start accept|refuse      answer to HSyncStart (default accept; controls only)\n"
         "  wants                    starts the group of calls made in the next\n"
         "                           HSyncWantsCommand (group 1, 2, ...; a call line\n"
         "                           before any 'wants' opens group 1)\n"
         "  wants-delay SECONDS      time the host spends pumping in each HSyncWantsCommand\n"
         "  destroy-after-completed N  destroys the control after its Nth\n"
         "                           HSyncCompletedCommand (it says farewell to the agent)\n"
         "  at-start METHOD ARGS     a call made right after the control is placed\n"
         "  METHOD ARGS              a call: C_GetPalmDateTime, C_GetPalmInfo,\n"
         "      C_GetPalmDir RAM_ROM, C_GetFileinfo FILE, C_DeleteFile FILE,\n"
         "      C_GetFileFromPalm PATH, C_SendFileToPalm PATH, C_Wait SECONDS,\n"
         "      C_SetPalmDate Y M D H MI, C_EndSync [FORCENOW], C_ClearCommandList,\n"
         "      C_WaitCancel, C_GetPalmUsers,\n"
         "      ExecuteThisFirst [NUMBER], Z_Cdebug VALUE, raw COMMANDTEXT\n"
         "  set PROPERTY VALUE       assigns a property of the control by name (the value\n"
         "                           is converted to the property's type)\n"
         "  get PROPERTY             reads a property by name\n"
         "  call MEMBER ARGS         calls any method of the control by name\n"
         "                           (HS_ConduitGetCount, Z_ChangeMainCreatorForConduit...)\n"
         "  save FILE                writes the control's property bag to FILE\n"
         "  load FILE                loads the control again from the bag in FILE\n"
         "  These five also take 'at-start' before them; an error a member raises is\n"
         "  reported in the line's \"error\" (number, source, description).\n"
         "  Arguments are words; \"double quotes\" keep blanks (with \\\" and \\\\).\n";
}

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
            current->facade = true;
          } else if (!base::EqualsIgnoringCase(value, "control")) {
            Bad(lineNo, "kind is control or facade");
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
      if (current->facade) {
        if (buildGiven && current->build == Build::kKestramil) {
          Bad(lineNo, "a facade is made by Veltrane.dll (build=veltrane)");
        }
        current->build = Build::kVeltrane;
      }
    } else if (verb == "start") {
      if (w.size() != 2 || (w[1] != "accept" && w[1] != "refuse")) {
        Bad(lineNo, "start accept|refuse");
      }
      if (control().facade && w[1] == "refuse") {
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
      if (const StatementSpec* st = FindStatement(w[first])) {
        call.method = st->name;
        if (n < st->minArgs || n > st->maxArgs) Bad(lineNo, st->usage);
      } else {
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
      if (atStart) {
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

std::string Utf8Text(std::string_view text) {
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    valid = base::AnsiCodec::NextUtf8Char(text, i).has_value();
  }
  if (valid) return std::string(text);
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<uint8_t>(ch);
    const bool undefined =
        byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    const char32_t ch32 = undefined ? char32_t{0xFFFD} : base::AnsiCodec::CharOf(byte);
    base::AnsiCodec::AppendUtf8(out, ch32);
  }
  return out;
}

std::string JsonString(std::string_view raw) {
  const std::string text = Utf8Text(raw);
  std::string s = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += ch;
        }
    }
  }
  return s + "\"";
}

std::string JsonValue(const com::Variant& value) {
  switch (value.Type()) {
    case com::VarType::kEmpty:
    case com::VarType::kMissing:
      return "null";
    case com::VarType::kBool:
      return value.ToBool() ? "true" : "false";
    case com::VarType::kByte:
    case com::VarType::kInt16:
    case com::VarType::kInt32:
      return std::to_string(value.ToInt32());
    case com::VarType::kDouble: {
      const double d = value.ToDouble();
      if (!std::isfinite(d)) return "null";
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case com::VarType::kText:
      return JsonString(value.ToText());
    case com::VarType::kBytes:
      return "{\"bytes\":" + std::to_string(value.ToBytes().size()) + "}";
    case com::VarType::kPicture:
      return "{\"picture\":" + std::to_string(value.ToPicture().fileBytes.size()) + "}";
    case com::VarType::kObject: {
      const std::shared_ptr<com::Dispatch> object = value.ToObject();
      return "{\"object\":" + (object ? JsonString(object->ClassName()) : "null") + "}";
    }
  }
  return "null";
}

namespace {

// The "error" member of a line: a COM error's number, source and
// description; any other failure's text alone.
std::string JsonError(const std::exception& e) {
  if (const auto* c = dynamic_cast<const com::ComError*>(&e)) {
    return ",\"error\":{\"number\":" + std::to_string(c->Number()) +
           ",\"source\":" + JsonString(c->Source()) +
           ",\"description\":" + JsonString(c->Description()) + "}";
  }
  return ",\"error\":{\"description\":" + JsonString(e.what()) + "}";
}

// A bag file, or BagError "<file>: <cause>".
com::PropertyBag LoadBag(const std::string& file) {
  try {
    return com::PropertyBag::LoadFile(file);
  } catch (const com::ComError& e) {
    throw BagError(file + ": " + e.Description());
  } catch (const std::exception& e) {
    throw BagError(file + ": " + e.what());
  }
}

}  // namespace

// One placed control with its script and its event sink.
// One placed control (or facade) with its script and its event sinks.
struct Host::Placed : synccontrol::FerrolinkEvents, synccontrol::QletFLEvents {
  Host* host = nullptr;
  ControlScript script;
  desktop::Hwnd form = desktop::kNoWindow;
  synccontrol::ControlLibrary::Control control;
  synccontrol::FacadeLibrary::Facade facade;
  int32_t wantsSeen = 0;
  int32_t completedSeen = 0;
  bool started = false;
  bool finished = false;
  bool destroyRequested = false;

  // The sync control: the placed one, or the one inside the facade.
  Ferrolink& Sync() const { return facade ? facade->Extendet() : *control; }
  bool Alive() const { return control || facade; }

  // The object a member name reaches: the facade's members, or with
  // "Extendet." before the name the sync control inside it.
  com::Dispatch& Target(std::string& name) const {
    static constexpr std::string_view kInside = "Extendet.";
    if (!facade) return control->Dispatch();
    if (name.size() > kInside.size() && base::StartsWithIgnoringCase(name, kInside)) {
      name.erase(0, kInside.size());
      return facade->Extendet().Dispatch();
    }
    return facade->Dispatch();
  }

  std::string Head(const char* kind, const char* what) const {
    return std::string("{\"control\":") + JsonString(script.name) + ",\"" + kind +
           "\":" + JsonString(what);
  }
  std::string LastErrorFields() const {
    return ",\"LastError\":" + std::to_string(Sync().LastError()) +
           ",\"LastErrorText\":" + JsonString(Sync().LastErrorText());
  }

  // Every line ends with "t": milliseconds of the machine's monotonic clock,
  // so the lines of several hosts can be put in order.
  void Emit(const std::string& line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        host->desktop_.clock().Monotonic())
                        .count();
    host->out_(line + ",\"t\":" + std::to_string(ms) + "}");
  }

  // A property or bag statement: one line with what it did, or its error.
  void RunStatement(const Call& call) {
    const std::string& m = call.method;
    std::string line = Head("call", m.c_str());
    try {
      if (m == "set") {
        line += ",\"name\":" + JsonString(call.args[0]) + ",\"value\":" + JsonString(call.args[1]);
        std::string name = call.args[0];
        com::Dispatch& target = Target(name);
        target.Put(name, com::Variant(call.args[1]));
        // What the property holds now, when it can be read.
        try {
          line += ",\"reads\":" + JsonValue(target.Get(name));
        } catch (const com::ComError&) {
        }
      } else if (m == "get") {
        line += ",\"name\":" + JsonString(call.args[0]);
        std::string name = call.args[0];
        line += ",\"value\":" + JsonValue(Target(name).Get(name));
      } else if (m == "call") {
        std::vector<com::Variant> args(call.args.begin() + 1, call.args.end());
        line += ",\"name\":" + JsonString(call.args[0]) + ",\"args\":" +
                JsonArgs(std::vector<std::string>(call.args.begin() + 1, call.args.end()));
        std::string name = call.args[0];
        line += ",\"result\":" + JsonValue(Target(name).Call(name, args));
        line += LastErrorFields();
      } else if (m == "save") {
        line += ",\"file\":" + JsonString(call.args[0]);
        com::PropertyBag bag;
        if (facade) {
          facade->WriteProperties(bag);
        } else {
          control->WriteProperties(bag);
        }
        bag.SaveFile(call.args[0]);
        line += ",\"keys\":" + std::to_string(bag.Size());
      } else if (m == "load") {
        line += ",\"file\":" + JsonString(call.args[0]);
        const com::PropertyBag bag = LoadBag(call.args[0]);
        if (facade) {
          facade->ReadProperties(bag);
        } else {
          control->ReadProperties(bag);
        }
      }
    } catch (const std::exception& e) {
      line += JsonError(e);
    }
    Emit(line);
  }

  // A method of the facade by name, with the script's words as arguments.
  void RunFacadeCall(const Call& call) {
    const std::string& m = call.method;
    std::string line = Head("call", m.c_str()) + ",\"args\":" + JsonArgs(call.args);
    try {
      com::Variant result;
      if (m == "raw") {
        result = Sync().QueueCommandText(call.args[0]);
      } else {
        std::vector<com::Variant> args(call.args.begin(), call.args.end());
        result = facade->Dispatch().Call(m, args);
      }
      line += ",\"result\":" + JsonValue(result);
    } catch (const std::exception& e) {
      line += ",\"result\":null" + JsonError(e);
    }
    Emit(line + LastErrorFields());
  }

  void RunCall(const Call& call) {
    if (FindStatement(call.method) != nullptr) {
      RunStatement(call);
      return;
    }
    if (facade) {
      RunFacadeCall(call);
      return;
    }
    Ferrolink& c = *control;
    auto n = [&](std::size_t i) {
      return static_cast<int16_t>(synccontrol::ReadInt32(call.args.at(i)).value_or(0));
    };
    std::string result;
    const std::string& m = call.method;
    if (m == "C_Wait") {
      result = std::to_string(c.C_Wait(n(0)));
    } else if (m == "C_EndSync") {
      result = std::to_string(c.C_EndSync(call.args.empty() ? 0 : n(0)));
    } else if (m == "C_SetPalmDate") {
      result = std::to_string(c.C_SetPalmDate(n(0), n(1), n(2), n(3), n(4)));
    } else if (m == "C_ClearCommandList") {
      result = std::to_string(c.C_ClearCommandList());
    } else if (m == "C_GetPalmDir") {
      result = std::to_string(c.C_GetPalmDir(n(0)));
    } else if (m == "C_GetPalmDateTime") {
      result = std::to_string(c.C_GetPalmDateTime());
    } else if (m == "C_GetFileinfo") {
      result = std::to_string(c.C_GetFileinfo(call.args[0]));
    } else if (m == "C_DeleteFile") {
      result = std::to_string(c.C_DeleteFile(call.args[0]));
    } else if (m == "C_GetPalmUsers") {
      result = JsonString(c.C_GetPalmUsers());
    } else if (m == "C_GetPalmInfo") {
      result = std::to_string(c.C_GetPalmInfo());
    } else if (m == "C_WaitCancel") {
      result = std::to_string(c.C_WaitCancel());
    } else if (m == "C_GetFileFromPalm") {
      result = std::to_string(c.C_GetFileFromPalm(call.args[0]));
    } else if (m == "C_SendFileToPalm") {
      result = std::to_string(c.C_SendFileToPalm(call.args[0]));
    } else if (m == "ExecuteThisFirst") {
      c.ExecuteThisFirst(call.args.empty() ? synccontrol::kExecuteThisFirstGuard : n(0));
      result = "null";
    } else if (m == "Z_Cdebug") {
      c.Z_Cdebug(n(0));
      result = "null";
    } else if (m == "raw") {
      result = std::to_string(c.QueueCommandText(call.args[0]));
    }
    Emit(Head("call", m.c_str()) + ",\"args\":" + JsonArgs(call.args) + ",\"result\":" + result +
         LastErrorFields());
  }

  // The host's side of one request for commands: the next group of calls.
  void Wants() {
    ++wantsSeen;
    if (script.wantsDelaySeconds > 0) {
      host->desktop_.PumpFor(std::chrono::duration_cast<base::Duration>(
          std::chrono::duration<double>(script.wantsDelaySeconds)));
    }
    if (wantsSeen <= static_cast<int32_t>(script.wants.size())) {
      for (const Call& call : script.wants[static_cast<std::size_t>(wantsSeen - 1)]) RunCall(call);
    }
  }
  void Completed() {
    ++completedSeen;
    if (script.destroyAfterCompleted > 0 && completedSeen == script.destroyAfterCompleted) {
      destroyRequested = true;
    }
  }

  void HSyncExecutingComNotify(const std::string& text, int16_t direction) override {
    Emit(Head("event", "HSyncExecutingComNotify") + ",\"ExecutingCommand\":" + JsonString(text) +
         ",\"Direction\":" + std::to_string(direction));
  }
  void HSyncStart(const std::string& name, int32_t id, const std::string& path, int32_t type,
                  int32_t& cancel) override {
    started = true;
    if (script.refuse) {
      cancel = 1;
      finished = true;
    }
    Emit(Head("event", "HSyncStart") + ",\"HotsyncUserName\":" + JsonString(name) +
         ",\"HotsyncUserID\":" + std::to_string(id) + ",\"UserLocalPath\":" + JsonString(path) +
         ",\"SyncType\":" + std::to_string(type) + ",\"CancelSync\":" + std::to_string(cancel));
  }
  void HSyncEnd() override {
    finished = true;
    Emit(Head("event", "HSyncEnd") + LastErrorFields());
  }
  void HSyncWantsCommand() override {
    Emit(Head("event", "HSyncWantsCommand") + ",\"count\":" + std::to_string(wantsSeen + 1));
    Wants();
  }
  void HSyncCompletedCommand(int32_t type, const std::string& text, const std::string& ret,
                             int32_t error, const std::string& errorText) override {
    Emit(Head("event", "HSyncCompletedCommand") + ",\"CommandType\":" + std::to_string(type) +
         ",\"CommandText\":" + JsonString(text) + ",\"ReturnParameter\":" + JsonString(ret) +
         ",\"ErrorState\":" + std::to_string(error) + ",\"ErrorText\":" + JsonString(errorText) +
         ",\"StopWatch\":" + std::to_string(control->StopWatch()));
    Completed();
  }

  // The facade's event, with what the facade reports at that moment; the
  // requests and the completed commands are counted as the control's events.
  void HotSyncStatus(int32_t code, int32_t param) override {
    std::string line = Head("event", "HotSyncStatus") + ",\"StatusCode\":" + std::to_string(code) +
                       ",\"Param\":" + std::to_string(param);
    switch (code) {
      case synccontrol::Status_HotSyncStart:
        started = true;
        line += ",\"count\":" + std::to_string(wantsSeen + 1) +
                ",\"PilotUserName\":" + JsonString(facade->PilotUserName()) +
                ",\"UserID\":" + std::to_string(facade->UserID());
        break;
      case synccontrol::Status_HotSyncWaitingforCommands:
        line += ",\"count\":" + std::to_string(wantsSeen + 1);
        break;
      case synccontrol::Status_HotSyncCommandComplete:
        line += ",\"CmdType\":" + std::to_string(facade->CmdType()) +
                ",\"CmdFilename\":" + JsonString(facade->CmdFilename()) +
                ",\"FlReturnParameter\":" + JsonString(facade->FlReturnParameter()) +
                ",\"FlErrorText\":" + JsonString(facade->FlErrorText());
        break;
      case synccontrol::Status_HotSyncEnd:
        finished = true;
        line += LastErrorFields();
        break;
      default:
        break;
    }
    Emit(line);
    if (code == synccontrol::Status_HotSyncStart ||
        code == synccontrol::Status_HotSyncWaitingforCommands) {
      Wants();
    } else if (code == synccontrol::Status_HotSyncCommandComplete) {
      Completed();
    }
  }
};

Host::Host(desktop::Desktop& desktop, Script script, std::function<void(const std::string&)> out,
           const std::filesystem::path& libraryFolder)
    : desktop_(desktop), out_(std::move(out)) {
  // Every bag file is read before any control is placed.
  std::vector<com::PropertyBag> bags;
  for (const ControlScript& cs : script.controls) {
    bags.push_back(cs.bagFile.empty() ? com::PropertyBag() : LoadBag(cs.bagFile));
  }
  for (const ControlScript& cs : script.controls) {
    if (cs.facade) {
      if (!facadeLibrary_) facadeLibrary_.emplace(libraryFolder / "Veltrane.dll");
      continue;
    }
    if (libraries_.count(cs.build) != 0) continue;
    const char* file = synccontrol::ControlLibraryFileName(cs.build);
    libraries_.emplace(cs.build, synccontrol::ControlLibrary(libraryFolder / file));
  }
  std::size_t index = 0;
  for (ControlScript& cs : script.controls) {
    auto p = std::make_unique<Placed>();
    p->host = this;
    p->script = std::move(cs);
    desktop::WindowSpec form;
    form.className = "FerrohostForm";
    form.text = "ferrohost " + p->script.name;
    p->form = desktop_.CreateWindow(form);
    std::filesystem::path library;
    // A control placed at run time is loaded as a form loads it, so its
    // start-up work runs.
    if (p->script.facade) {
      synccontrol::QletFLOptions o;
      o.desktop = &desktop_;
      o.parent = p->form;
      o.events = p.get();
      p->facade = facadeLibrary_->Create(o);
      p->facade->ReadProperties(bags[index++]);
      library = facadeLibrary_->Path();
    } else {
      synccontrol::FerrolinkOptions o;
      o.build = p->script.build;
      o.desktop = &desktop_;
      o.parent = p->form;
      o.events = p.get();
      const synccontrol::ControlLibrary& controls = libraries_.at(p->script.build);
      p->control = controls.Create(o);
      p->control->ReadProperties(bags[index++]);
      library = controls.Path();
    }
    // The facade has no Priority and no MaxPdbSize of its own.
    const char* inside = p->script.facade ? "Extendet." : "";
    const std::pair<std::string, std::optional<int32_t>> settings[] = {
        {std::string(inside) + "Priority", p->script.priority},
        {"StayConnected", p->script.stayConnected
                              ? std::optional<int32_t>(*p->script.stayConnected ? -1 : 0)
                              : std::nullopt},
        {"QuickGet", p->script.quickGet},
        {"QuickSend", p->script.quickSend},
        {std::string(inside) + "MaxPdbSize", p->script.maxPdbSize},
    };
    for (const auto& [name, value] : settings) {
      if (value) p->RunStatement(Call{"set", {name, std::to_string(*value)}, 0});
    }
    const Ferrolink& sync = p->Sync();
    p->Emit(p->Head("event", "placed") + ",\"mailbox\":" + std::to_string(sync.MailboxHandle()) +
            ",\"priority\":" + std::to_string(sync.Priority()) + ",\"build\":" +
            JsonString(sync.GetBuild() == Build::kKestramil ? "Kestramil" : "Veltrane") +
            ",\"library\":" + JsonString(library.string()) +
            (p->script.facade ? ",\"kind\":\"facade\"" : ""));
    for (const Call& call : p->script.atStart) p->RunCall(call);
    placed_.push_back(std::move(p));
  }
}

Host::~Host() { DestroyAll(); }

void Host::Poll() {
  for (auto& p : placed_) {
    if (p->destroyRequested && p->Alive()) {
      p->Emit(p->Head("event", "destroyed") + ",\"sessionActive\":" +
              (p->Sync().SessionActive() ? "true" : "false"));
      p->control.reset();
      p->facade.reset();
      p->finished = true;
    }
  }
}

bool Host::Finished() const {
  bool any = false;
  for (const auto& p : placed_) {
    if (!p->finished) return false;
    any = true;
  }
  return any;
}

void Host::DestroyAll() {
  for (auto& p : placed_) {
    p->control.reset();
    p->facade.reset();
    if (p->form != desktop::kNoWindow) desktop_.DestroyWindow(p->form);
    p->form = desktop::kNoWindow;
  }
}

std::vector<desktop::Hwnd> Host::Mailboxes() const {
  std::vector<desktop::Hwnd> out;
  for (const auto& p : placed_) {
    if (p->Alive()) out.push_back(p->Sync().MailboxHandle());
  }
  return out;
}

}  // namespace fl::ferrohost
