/*
 * Turns a script's text into a Script. Each line is split into words, and a "control" line opens a
 * new ControlScript whose KEY=VALUE settings are parsed one by one and then checked together.
 * Session lines set that control's answer to HSyncStart, its request groups and its timing, and
 * every other line becomes a checked Call. Calls go to atStart when the line says at-start or the
 * control has no sessions; otherwise they go to the last "wants" group, which is opened on demand.
 * The first bad line stops parsing with a ScriptError that names its line number.
 */
#include "tools/ferrohost/script.h"

#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "synccontrol/protocol.h"

namespace fl::ferrohost {

using synccontrol::Build;

namespace {

// Each sync control method takes a range of argument counts; when numeric is set, CheckMethod
// requires each argument to lie in -32768..32767.
struct MethodSpec {
  const char* name;
  int32_t minArgs;
  int32_t maxArgs;
  bool numeric;  // every argument is a 16-bit number
};

// FindMethod looks names up here ignoring case, and call.method takes the spelling from this
// table, so "c_wait 2" becomes "C_Wait". Of all these, only "raw" and the four file methods take
// free text.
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

// Unlike methods, statement names must match exactly, with case. usage is the whole error text
// when the word count is wrong. "call" takes 1..32 words: the member and up to 31 arguments.
const StatementSpec kStatements[] = {
    {"set", 2, 2, "set PROPERTY VALUE"}, {"get", 1, 1, "get PROPERTY"},
    {"call", 1, 32, "call MEMBER ARGS"}, {"save", 1, 1, "save FILE"},
    {"load", 1, 1, "load FILE"},         {"reassign", 1, 1, "reassign PROPERTY"},
    {"tool", 1, 1, "tool 1..5"},         {"drag", 4, 4, "drag X0 Y0 X1 Y1"},
    {"size", 2, 2, "size WIDTH HEIGHT"},
};

// The statements that act on the ink control's pad.
bool IsPadStatement(std::string_view name) { return name == "tool" || name == "drag"; }

// Called only for kinds without sessions, so the last branch stands for kPdb.
const char* KindName(ControlKind kind) {
  if (kind == ControlKind::kObject) return "an object";
  return kind == ControlKind::kInk ? "an ink control" : "a PDB-object control";
}

const StatementSpec* FindStatementSpec(std::string_view name) {
  for (const StatementSpec& s : kStatements) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// The first entry that matches, ignoring case, is the one used.
const MethodSpec* FindMethod(std::string_view name) {
  for (const MethodSpec& m : kMethods) {
    if (base::EqualsIgnoringCase(name, m.name)) return &m;
  }
  return nullptr;
}

// Throwing is how every check ends parsing. Callers such as Number read the value after a failed
// check only because control never comes back from here.
[[noreturn]] void Bad(int32_t line, const std::string& text) {
  throw ScriptError("line " + std::to_string(line) + ": " + text);
}

// Splits a line into words; "double quotes" keep blanks, with \" and \\.
// `quoted` gets, for each word, whether it was quoted.
std::vector<std::string> Words(std::string_view line, int32_t lineNo, std::vector<bool>& quoted) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // '#' starts a comment only at the start of a word, so "a#b" stays one word.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    // The flag is pushed before the word is read, so quoted stays aligned with out.
    quoted.push_back(line[i] == '"');
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Any character after a backslash is taken literally ("\n" gives 'n'). A backslash at the
        // very end of the line is kept, and the quote is then reported as unterminated.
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

// A word that is not a number and a number out of range give the same error. The 64-bit bounds let
// callers pass INT32_MIN..INT32_MAX. For example, "99999" against -32768..32767 fails.
int32_t Number(const std::string& text, int32_t line, int64_t lo, int64_t hi) {
  const std::optional<int32_t> v = synccontrol::ReadInt32(text);
  if (!v || *v < lo || *v > hi) Bad(line, "not a number in range: \"" + text + "\"");
  return *v;
}

// One KEY=VALUE of a control line; `buildGiven` is set by build=.
void ParseControlSetting(ControlScript& c, const std::string& word, int32_t lineNo, bool& buildGiven) {
  // The split is at the first '=', so a value may itself contain '='. Keys are case-sensitive
  // ("Priority=2" is unknown), while the build and kind values ignore case. A repeated key
  // overwrites the earlier value.
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos) Bad(lineNo, "expected KEY=VALUE: " + word);
  const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
  if (key == "bag") {
    if (value.empty()) Bad(lineNo, "bag=FILE needs a file");
    c.bagFile = value;
  } else if (key == "priority") {
    c.priority = Number(value, lineNo, -32768, 32767);
  } else if (key == "build") {
    // This is set before the value is checked, but a bad value throws anyway.
    buildGiven = true;
    if (base::EqualsIgnoringCase(value, "kestramil")) {
      c.build = Build::kKestramil;
    } else if (base::EqualsIgnoringCase(value, "veltrane")) {
      c.build = Build::kVeltrane;
    } else {
      Bad(lineNo, "build is kestramil or veltrane");
    }
  } else if (key == "kind") {
    if (base::EqualsIgnoringCase(value, "facade")) {
      c.kind = ControlKind::kFacade;
    } else if (base::EqualsIgnoringCase(value, "ink")) {
      c.kind = ControlKind::kInk;
    } else if (base::EqualsIgnoringCase(value, "pdb")) {
      c.kind = ControlKind::kPdb;
    } else if (base::EqualsIgnoringCase(value, "object")) {
      c.kind = ControlKind::kObject;
    } else if (!base::EqualsIgnoringCase(value, "control")) {
      Bad(lineNo, "kind is control, facade, ink, pdb or object");
    }
  } else if (key == "progid") {
    c.progId = value;
  } else if (key == "stay") {
    // Only 0 or 1 is accepted.
    c.stayConnected = Number(value, lineNo, 0, 1) != 0;
  } else if (key == "quickget") {
    c.quickGet = Number(value, lineNo, -32768, 32767);
  } else if (key == "quicksend") {
    c.quickSend = Number(value, lineNo, -32768, 32767);
  } else if (key == "maxpdbsize") {
    c.maxPdbSize = Number(value, lineNo, INT32_MIN, INT32_MAX);
  } else {
    Bad(lineNo, "unknown control setting " + key);
  }
}

// The settings of a control line that belong together: a facade is made by
// Veltrane.dll, the controls without sessions take no sync settings, and an
// object takes its ProgID alone. A control made by its ProgID has the build
// of its class.
void CheckControlSettings(ControlScript& c, bool buildGiven, int32_t lineNo) {
  // The class of the ProgID has already set the build, so an explicit build= conflicts with it.
  if (c.byProgId && buildGiven) Bad(lineNo, "the class of progid=" + c.progId + " fixes the build");
  if (c.kind == ControlKind::kFacade) {
    if (buildGiven && c.build == Build::kKestramil) {
      Bad(lineNo, "a facade is made by Veltrane.dll (build=veltrane)");
    }
    // The facade's build is forced to Veltrane even when build= was not given.
    c.build = Build::kVeltrane;
  } else if (!c.HasSessions()) {
    // Each optional counts when it is set, whatever its value, so "priority=0" still counts as a
    // sync setting.
    const bool syncSetting = c.priority || c.stayConnected || c.quickGet || c.quickSend || c.maxPdbSize;
    if (c.kind == ControlKind::kObject) {
      if (buildGiven || syncSetting || !c.bagFile.empty() || c.progId.empty()) {
        Bad(lineNo, "an object takes progid=PROGID alone");
      }
    } else if (buildGiven || syncSetting) {
      Bad(lineNo, std::string(KindName(c.kind)) + " takes bag= alone");
    }
  }
  // progid= on any other kind is refused unless the kind came from the ProgID's class. For
  // example, "kind=ink progid=X" fails here.
  if (!c.progId.empty() && c.kind != ControlKind::kObject && !c.byProgId) {
    Bad(lineNo, "progid= belongs to kind=object");
  }
}

// "control NAME KEY=VALUE...": a new control, which the lines below belong to.
ControlScript& ParseControlLine(Script& script, const std::vector<std::string>& w, int32_t lineNo,
                                const ClassOfProgId& classOf) {
  if (w.size() < 2) Bad(lineNo, "control needs a name");
  // Names are compared exactly. If earlier lines created the implicit "main" control, a later
  // "control main" is refused here.
  for (const auto& c : script.controls) {
    if (c.name == w[1]) Bad(lineNo, "two controls named " + w[1]);
  }
  // emplace_back may move the earlier controls, so ParseScript replaces its pointer with the
  // reference this function returns.
  ControlScript& c = script.controls.emplace_back();
  c.name = w[1];
  bool buildGiven = false;
  for (std::size_t i = 2; i < w.size(); ++i) ParseControlSetting(c, w[i], lineNo, buildGiven);
  // Only a kind=object line with a ProgID is resolved, and only when classOf was given. A class
  // that cannot be made, or that makes an object, leaves the kind as kObject.
  if (c.kind == ControlKind::kObject && !c.progId.empty() && classOf) {
    if (const std::optional<ObjectClass> made = classOf(c.progId); made && made->kind != ControlKind::kObject) {
      c.kind = made->kind;
      c.build = made->build;
      c.byProgId = true;
    }
  }
  // The checks run after resolution, so they see the kind and byProgId taken from the class.
  CheckControlSettings(c, buildGiven, lineNo);
  return c;
}

bool IsSessionLine(std::string_view verb) {
  return verb == "start" || verb == "wants" || verb == "wants-delay" || verb == "destroy-after-completed";
}

// The lines that shape a control's sessions: start, wants, wants-delay and
// destroy-after-completed.
void ParseSessionLine(ControlScript& c, const std::vector<std::string>& w, int32_t lineNo) {
  const std::string& verb = w[0];
  // Only sync controls and facades have sessions.
  if (!c.HasSessions()) Bad(lineNo, std::string(KindName(c.kind)) + " has no sessions: " + verb);
  if (verb == "start") {
    if (w.size() != 2 || (w[1] != "accept" && w[1] != "refuse")) Bad(lineNo, "start accept|refuse");
    if (c.kind == ControlKind::kFacade && w[1] == "refuse") {
      Bad(lineNo, "a facade refuses sessions with 'at-start set Enabled 0'");
    }
    // When several start lines are given, the last one wins.
    c.refuse = w[1] == "refuse";
  } else if (verb == "wants") {
    if (w.size() != 1) Bad(lineNo, "wants takes no arguments");
    // Each "wants" opens a new, empty group, and the call lines below it fill that group.
    c.wants.emplace_back();
  } else if (verb == "wants-delay") {
    if (w.size() != 2) Bad(lineNo, "wants-delay SECONDS");
    try {
      // ParseSeconds caps the value at 3600; its error is rethrown with the line number. The tests
      // refuse "-1", "1.5s" and "3601".
      c.wantsDelaySeconds = base::ParseSeconds("wants-delay", w[1], 3600);
    } catch (const base::UsageError& e) {
      Bad(lineNo, e.what());
    }
  } else {
    if (w.size() != 2) Bad(lineNo, "destroy-after-completed N");
    // The count must be at least 1. The default 0 (never) cannot be written.
    c.destroyAfterCompleted = Number(w[1], lineNo, 1, INT32_MAX);
  }
}

// A statement (set, get, call, ...) with its words checked.
void CheckStatement(const ControlScript& c, const StatementSpec& st, Call& call, int32_t lineNo) {
  call.method = st.name;
  const auto n = static_cast<int32_t>(call.args.size());
  if (n < st.minArgs || n > st.maxArgs) Bad(lineNo, st.usage);
  if (call.method == "size") {
    // The size words are only checked as 32-bit numbers; args keep them as text.
    for (const auto& a : call.args) Number(a, lineNo, INT32_MIN, INT32_MAX);
  }
  if ((call.method == "save" || call.method == "load") && c.kind == ControlKind::kObject) {
    Bad(lineNo, "an object of " + c.progId + " keeps no bag: " + call.method +
                    " is for the sync, facade, ink and PDB-object controls");
  }
  if (IsPadStatement(call.method)) {
    if (c.kind != ControlKind::kInk) Bad(lineNo, "only an ink control has a pad");
    if (call.method == "tool") {
      // The value is read directly rather than through Number, so the error can list the five
      // tools.
      const std::optional<int32_t> tool = synccontrol::ReadInt32(call.args[0]);
      if (!tool || *tool < 1 || *tool > 5) {
        Bad(lineNo, "tool is 1..5 (Line, Pencil, Eraser, Box, Circle), not \"" + call.args[0] + "\"");
      }
    } else {
      // Each drag coordinate must lie in -1000..1000.
      for (const auto& a : call.args) Number(a, lineNo, -1000, 1000);
    }
  }
}

// A sync control's method (C_GetPalmDir 0) with its words checked.
void CheckMethod(const ControlScript& c, const std::string& name, Call& call, int32_t lineNo) {
  // A control without sessions reaches its members only through set, get and call, never as a bare
  // method.
  if (!c.HasSessions()) {
    Bad(lineNo, std::string(KindName(c.kind)) +
                    " has no sessions; its members go through set, get and call: " + name);
  }
  const MethodSpec* m = FindMethod(name);
  if (m == nullptr) Bad(lineNo, "unknown statement or method: " + name);
  // The table's spelling replaces the script's.
  call.method = m->name;
  const auto n = static_cast<int32_t>(call.args.size());
  if (n < m->minArgs || n > m->maxArgs) Bad(lineNo, "wrong number of arguments for " + call.method);
  if (m->numeric) {
    for (const auto& a : call.args) Number(a, lineNo, -32768, 32767);
  }
}

// "[at-start] METHOD ARGS": a call made at once or queued in the open group.
void ParseCallLine(ControlScript& c, const std::vector<std::string>& w, const std::vector<bool>& quoted,
                   int32_t lineNo) {
  const bool atStart = w[0] == "at-start";
  const std::size_t first = atStart ? 1 : 0;
  // A bare "at-start" with no method is refused.
  if (w.size() <= first) Bad(lineNo, "at-start METHOD ARGS");
  Call call;
  // The verb, and at-start when present, are dropped, so args and quoted hold the same words in
  // the same order.
  call.args.assign(w.begin() + static_cast<std::ptrdiff_t>(first) + 1, w.end());
  call.quoted.assign(quoted.begin() + static_cast<std::ptrdiff_t>(first) + 1, quoted.end());
  call.line = lineNo;
  if (const StatementSpec* st = FindStatementSpec(w[first])) {
    CheckStatement(c, *st, call, lineNo);
  } else {
    CheckMethod(c, w[first], call, lineNo);
  }
  // On a control without sessions, every call is made at start, whether or not the line says
  // at-start.
  if (atStart || !c.HasSessions()) {
    c.atStart.push_back(std::move(call));
  } else {
    // Calls before any "wants" line go into an implicit first group. In the test,
    // C_GetPalmDateTime and the quoted file name form group 0, and "wants" opens group 1 with
    // C_Wait and C_EndSync.
    if (c.wants.empty()) c.wants.emplace_back();
    c.wants.back().push_back(std::move(call));
  }
}

}  // namespace

bool IsStatement(std::string_view name) { return FindStatementSpec(name) != nullptr; }

Script ParseScript(std::string_view text, const ClassOfProgId& classOf) {
  Script script;
  ControlScript* current = nullptr;
  int32_t lineNo = 0;
  std::size_t pos = 0;
  // Using "<=" makes the piece after the last newline a line too, so empty text still runs once
  // with an empty line.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A CRLF line ending loses its '\r' here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // After the last line, pos becomes text.size()+1, which ends the loop.
    pos = end + 1;
    ++lineNo;
    std::vector<bool> quoted;
    const std::vector<std::string> w = Words(line, lineNo, quoted);
    if (w.empty()) continue;
    if (w[0] == "control") {
      current = &ParseControlLine(script, w, lineNo, classOf);
      continue;
    }
    // Without any control line the lines belong to one control named "main".
    if (current == nullptr) current = &script.controls.emplace_back();
    if (IsSessionLine(w[0])) {
      ParseSessionLine(*current, w, lineNo);
    } else {
      ParseCallLine(*current, w, quoted, lineNo);
    }
  }
  // Empty text still gives one default control: "main", a sync control with no calls.
  if (script.controls.empty()) script.controls.emplace_back();
  return script;
}

}  // namespace fl::ferrohost
