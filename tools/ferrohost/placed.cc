/*
 * Answers each placed control's events and runs the script's calls against it, writing one JSON
 * line for each through Emit, which stamps the desktop clock's milliseconds and then writes any
 * message boxes shown since. A request for commands, whether HSyncWantsCommand or a facade's start
 * or waiting status, goes through Wants to the next group of script calls. RunCall sends each call
 * to a statement, a facade call or one of the sync control's methods, and Target resolves member
 * names against whichever held object exists.
 */
#include "tools/ferrohost/placed.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/property_bag.h"
#include "synccontrol/protocol.h"
#include "tools/ferrohost/bag_file.h"
#include "tools/ferrohost/json_lines.h"

namespace fl::ferrohost {

using synccontrol::Build;
using synccontrol::Ferrolink;

// Precondition: a facade or a sync control is held; a facade answers through the sync control it
// wraps, so LastError and raw commands reach the same kind of object either way.
Ferrolink& Host::Placed::Sync() const {
  return facade ? facade->Extendet() : *control;
}

ink::PlacedControl* Host::Placed::Named() const {
  if (ink) return ink.get();
  return pdb.get();
}

bool Host::Placed::Alive() const {
  return control || facade || ink || pdb || object;
}

void Host::Placed::Release() {
  // The objects reached through members are reset first, ahead of the controls they may have come
  // from.
  reached.reset();
  lastObject.reset();
  object.reset();
  control.reset();
  facade.reset();
  ink.Reset();
  pdb.Reset();
}

namespace {

// A member name that is a number is the member's dispatch identifier, in
// decimal or, after "0x", in hexadecimal (the 32 bits as they are:
// "0x60030001"); nullopt for a name.
std::optional<int32_t> DispatchId(const std::string& name) {
  // Only a name that starts with a digit or '-' counts as an identifier, so a name such as
  // 'Caption' returns nullopt, while '12ab' or '-x' throws as an unknown member.
  if (name.empty() || !(std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-')) {
    return std::nullopt;
  }
  if (!base::StartsWithIgnoringCase(name, "0x")) {
    const std::optional<int32_t> id = synccontrol::ReadInt32(name);
    if (!id) com::ThrowMemberNotFound(name);
    return id;
  }
  uint32_t id = 0;
  const char* first = name.data() + 2;
  const char* last = name.data() + name.size();
  const auto [end, ec] = std::from_chars(first, last, id, 16);
  // Rejects '0x' with no digits, any trailing character and a value over 32 bits; the cast keeps
  // the bits, so '0x80000000' gives INT32_MIN.
  if (first == last || ec != std::errc() || end != last) com::ThrowMemberNotFound(name);
  return static_cast<int32_t>(id);
}

// A call's argument as a script gives it: an unquoted whole number is a
// number (an Integer, or a Long beyond its range, as a literal is in Basic),
// every other word text.
com::Variant Argument(const Call& call, std::size_t i) {
  const std::string& word = call.args[i];
  const bool quoted = i < call.quoted.size() && call.quoted[i];
  const std::size_t digits = !word.empty() && word[0] == '-' ? 1 : 0;
  // canonical excludes leading zeros and '-0': '007' and '-0' stay text, '0' is a number, and a
  // lone '-' fails the size test.
  const bool canonical = word.size() > digits && (word[digits] != '0' || word.size() == digits + 1) &&
                         word != "-0";
  // Example: 123 and -32768 become Integers, 40000 becomes a Long, a quoted "123" or 12a stays
  // text, and so does any word ReadInt32 gives no value for.
  if (!quoted && canonical && word.find_first_not_of("0123456789", digits) == std::string::npos) {
    if (const std::optional<int32_t> n = synccontrol::ReadInt32(word)) {
      if (*n >= INT16_MIN && *n <= INT16_MAX) return com::Variant(static_cast<int16_t>(*n));
      return com::Variant(*n);
    }
  }
  return com::Variant(word);
}

}  // namespace

// Prefers a plain object, then the ink or PDB control, then the facade, then the sync control, so
// at least one must be held. name is both input and output and comes back with the object part and
// any identifier resolved.
com::Dispatch& Host::Placed::Target(std::string& name) {
  com::Dispatch* target = object            ? object.get()
                          : Named() != nullptr ? &Named()->Dispatch()
                          : facade             ? &facade->Dispatch()
                                               : &control->Dispatch();
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    // Only the first dot splits: 'Font.Size' gets Font from the target and uses Size on it, while
    // '.Size' uses the object a previous get or call kept. reached holds the object so it stays
    // alive while the caller uses the returned reference.
    reached = dot == 0 ? lastObject : target->Get(name.substr(0, dot)).ToObject();
    if (!reached) {
      throw com::ComError(91, name, "Object variable or With block variable not set");
    }
    target = reached.get();
    name.erase(0, dot + 1);
  }
  if (const std::optional<int32_t> id = DispatchId(name)) name = com::NameOfId(*target, *id);
  return *target;
}

void Host::Placed::Keep(const com::Variant& value) {
  // Only a non-null object replaces lastObject; any other result leaves the previous one for a
  // later '.member'.
  if (value.IsObject() && value.ToObject()) lastObject = value.ToObject();
}

base::JsonObject Host::Placed::Head(const char* kind, const char* what) const {
  base::JsonObject line;
  line.Text("control", script.name).Text(kind, what);
  return line;
}

void Host::Placed::AddLastError(base::JsonObject& line) const {
  line.Integer("LastError", Sync().LastError()).Text("LastErrorText", Sync().LastErrorText());
}

// t is added last, and the message boxes come after the line, so a box shown during a call or
// event is written just after that call's line.
void Host::Placed::Emit(base::JsonObject& line) {
  host->out_(line.Integer("t", Milliseconds()).Close());
  EmitNewBoxes();
}

int64_t Host::Placed::Milliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(host->desktop_.clock().Monotonic()).count();
}

void Host::Placed::EmitNewBoxes() {
  for (const base::MessageBoxRecord& box : base::MessageBoxesShownSince(host->boxesEmitted_, &host->boxesEmitted_)) {
    base::JsonObject line = Head("event", "msgbox");
    line.Text("title", box.title).Text("text", box.text).Integer("style", box.style).Integer("answer", box.answer);
    host->out_(line.Integer("t", Milliseconds()).Close());
  }
}

// Every failure is caught and written as the line's error member, so each statement emits one line
// whether it worked or not.
void Host::Placed::RunStatement(const Call& call) {
  const std::string& m = call.method;
  base::JsonObject line = Head("call", m.c_str());
  try {
    if (m == "set") {
      line.Text("name", call.args[0]).Text("value", call.args[1]);
      std::string name = call.args[0];
      com::Dispatch& target = Target(name);
      target.Put(name, com::Variant(call.args[1]));
      // What the property holds now, when it can be read.
      try {
        line.Json("reads", JsonValue(target.Get(name)));
      } catch (const com::ComError&) {
      }
    } else if (m == "get") {
      line.Text("name", call.args[0]);
      std::string name = call.args[0];
      const com::Variant value = Target(name).Get(name);
      Keep(value);
      line.Json("value", JsonValue(value));
    } else if (m == "call") {
      std::vector<com::Variant> args;
      for (std::size_t i = 1; i < call.args.size(); ++i) args.push_back(Argument(call, i));
      line.Text("name", call.args[0])
          .Texts("args", std::vector<std::string>(call.args.begin() + 1, call.args.end()));
      std::string name = call.args[0];
      const com::Variant result = Target(name).Call(name, args);
      Keep(result);
      line.Json("result", JsonValue(result));
      if (script.HasSessions()) AddLastError(line);
    } else if (m == "size") {
      RunSizeStatement(call, line);
    } else if (m == "save") {
      line.Text("file", call.args[0]);
      if (object) com::ThrowMemberNotFound(m);  // an object keeps no bag
      com::PropertyBag bag;
      // The bag comes from whichever control is held, checked in Target's order after the plain
      // object.
      if (ink::PlacedControl* named = Named()) {
        named->WriteProperties(bag);
      } else if (facade) {
        facade->WriteProperties(bag);
      } else {
        control->WriteProperties(bag);
      }
      bag.SaveFile(call.args[0]);
      line.Integer("keys", static_cast<int64_t>(bag.Size()));
    } else if (m == "load") {
      line.Text("file", call.args[0]);
      if (object) com::ThrowMemberNotFound(m);
      const com::PropertyBag bag = LoadBag(call.args[0]);
      if (ink::PlacedControl* named = Named()) {
        named->ReadProperties(bag);
      } else if (facade) {
        facade->ReadProperties(bag);
      } else {
        control->ReadProperties(bag);
      }
    } else if (m == "reassign") {
      // A host keeps the ink's drawing in its bag this way: the bag holds
      // what was last written to Skribbel, never the pad itself.
      line.Text("name", call.args[0]);
      std::string name = call.args[0];
      com::Dispatch& target = Target(name);
      const com::Variant value = target.Get(name);
      target.Put(name, value);
      line.Json("value", JsonValue(value));
    } else if (m == "tool" || m == "drag") {
      RunPadStatement(call, line);
    }
  } catch (const std::exception& e) {
    line.Json("error", JsonError(e));
  }
  Emit(line);
}

void Host::Placed::RunPadStatement(const Call& call, base::JsonObject& line) {
  line.Texts("args", call.args);
  // Only an ink control has a Face, so tool and drag need one. n reads a word as a number and
  // gives 0 for one that ReadInt32 cannot read; a missing word throws from at() and becomes the
  // line's error.
  ink::SkribbelFace& face = ink->Face();
  auto n = [&](std::size_t i) { return synccontrol::ReadInt32(call.args.at(i)).value_or(0); };
  if (call.method == "tool") {
    face.OnOption(static_cast<ink::InkTool>(n(0)));
  } else {
    // A drag is a press at the first pair, then one move to the second pair and a release there,
    // all with the left button: 'drag 10 20 300 40' presses at 10,20 and moves and releases at
    // 300,40.
    face.OnPadDown(ink::kLeftButton, n(0), n(1));
    face.OnPadMove(ink::kLeftButton, n(2), n(3));
    face.OnPadUp(ink::kLeftButton, n(2), n(3));
  }
  // Tools act only while the tool strip is shown.
  line.Bool("drawing", face.HeightTwips() >= ink::kDrawingHeightTwips)
      .Json("DataChanged", JsonValue(ink->Dispatch().Get("DataChanged")));
}

void Host::Placed::RunSizeStatement(const Call& call, base::JsonObject& line) {
  const int32_t width = *synccontrol::ReadInt32(call.args[0]);
  const int32_t height = *synccontrol::ReadInt32(call.args[1]);
  int32_t keptWidth = width, keptHeight = height;
  if (ink::PlacedControl* named = Named()) {
    named->OnContainerResize(width, height);
    keptWidth = named->WidthTwips();
    keptHeight = named->HeightTwips();
  } else if (facade) {
    facade->Resize(keptWidth, keptHeight);
  } else if (control) {
    control->Resize(keptWidth, keptHeight);
  } else {
    com::ThrowMemberNotFound("size");
  }
  line.Integer("askedWidth", width)
      .Integer("askedHeight", height)
      .Integer("width", keptWidth)
      .Integer("height", keptHeight)
      .Integer("widthPixels", keptWidth / synccontrol::kScreenTwipsPerPixel)
      .Integer("heightPixels", keptHeight / synccontrol::kScreenTwipsPerPixel);
}

void Host::Placed::RunFacadeCall(const Call& call) {
  const std::string& m = call.method;
  base::JsonObject line = Head("call", m.c_str());
  line.Texts("args", call.args);
  try {
    com::Variant result;
    if (m == "raw") {
      // raw queues the word as command text through the wrapped sync control; every other method
      // goes to the facade by name, with all its words passed as text.
      result = Sync().QueueCommandText(call.args[0]);
    } else {
      std::vector<com::Variant> args(call.args.begin(), call.args.end());
      result = facade->Dispatch().Call(m, args);
    }
    line.Json("result", JsonValue(result));
  } catch (const std::exception& e) {
    line.Null("result").Json("error", JsonError(e));
  }
  AddLastError(line);
  Emit(line);
}

void Host::Placed::RunCall(const Call& call) {
  // Statements come first for any control; a facade takes every other method through its own
  // dispatch, and only a plain sync control reaches the fixed method list below.
  if (IsStatement(call.method)) {
    RunStatement(call);
    return;
  }
  if (facade) {
    RunFacadeCall(call);
    return;
  }
  Ferrolink& c = *control;
  // n reads a word and gives 0 for one that ReadInt32 cannot read, then cuts the value to 16 bits
  // with the cast.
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
    // Each result is kept as JSON text: a number for most methods, a quoted string for
    // C_GetPalmUsers, and null for the methods that return nothing.
    result = base::JsonString(c.C_GetPalmUsers());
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
  base::JsonObject line = Head("call", m.c_str());
  line.Texts("args", call.args).Json("result", result);
  AddLastError(line);
  Emit(line);
}

void Host::Placed::Wants() {
  // wantsSeen counts every request, including those past the script's groups: with two groups, the
  // third request runs nothing.
  ++wantsSeen;
  if (script.wantsDelaySeconds > 0) {
    host->desktop_.PumpFor(std::chrono::duration_cast<base::Duration>(
        std::chrono::duration<double>(script.wantsDelaySeconds)));
  }
  if (wantsSeen <= static_cast<int32_t>(script.wants.size())) {
    for (const Call& call : script.wants[static_cast<std::size_t>(wantsSeen - 1)]) RunCall(call);
  }
}

void Host::Placed::Completed() {
  ++completedSeen;
  // A destroyAfterCompleted of 0 turns this off; the equality makes it fire once, at exactly that
  // completed command. Only a flag is set here, because destroying a control must not run inside
  // an event.
  if (script.destroyAfterCompleted > 0 && completedSeen == script.destroyAfterCompleted) {
    destroyRequested = true;
  }
}

void Host::Placed::HSyncExecutingComNotify(const std::string& text, int16_t direction) {
  base::JsonObject line = Head("event", "HSyncExecutingComNotify");
  line.Text("ExecutingCommand", text).Integer("Direction", direction);
  Emit(line);
}

void Host::Placed::HSyncStart(const std::string& name, int32_t id, const std::string& path, int32_t type, int32_t& cancel) {
  started = true;
  // cancel is the control's out-parameter: a refusing script sets it to 1 and counts the control
  // as finished, and the line reports cancel after that choice.
  if (script.refuse) {
    cancel = 1;
    finished = true;
  }
  base::JsonObject line = Head("event", "HSyncStart");
  line.Text("HotsyncUserName", name)
      .Integer("HotsyncUserID", id)
      .Text("UserLocalPath", path)
      .Integer("SyncType", type)
      .Integer("CancelSync", cancel);
  Emit(line);
}

void Host::Placed::HSyncEnd() {
  finished = true;
  base::JsonObject line = Head("event", "HSyncEnd");
  AddLastError(line);
  Emit(line);
}

void Host::Placed::HSyncWantsCommand() {
  base::JsonObject line = Head("event", "HSyncWantsCommand");
  // count is wantsSeen + 1 because Wants increments only after this line is written, so the line
  // shows the number of the group about to run.
  Emit(line.Integer("count", wantsSeen + 1));
  Wants();
}

void Host::Placed::HSyncCompletedCommand(int32_t type, const std::string& text, const std::string& ret, int32_t error, const std::string& errorText) {
  base::JsonObject line = Head("event", "HSyncCompletedCommand");
  line.Integer("CommandType", type)
      .Text("CommandText", text)
      .Text("ReturnParameter", ret)
      .Integer("ErrorState", error)
      .Text("ErrorText", errorText)
      .Integer("StopWatch", control->StopWatch());
  Emit(line);
  Completed();
}

void Host::Placed::HotSyncStatus(int32_t code, int32_t param) {
  base::JsonObject line = Head("event", "HotSyncStatus");
  line.Integer("StatusCode", code).Integer("Param", param);
  switch (code) {
    // A facade's start also asks for commands, so with a facade the first group runs at start and
    // the next one at each waiting status.
    case synccontrol::Status_HotSyncStart:
      started = true;
      line.Integer("count", wantsSeen + 1)
          .Text("PilotUserName", facade->PilotUserName())
          .Integer("UserID", facade->UserID());
      break;
    case synccontrol::Status_HotSyncWaitingforCommands:
      line.Integer("count", wantsSeen + 1);
      break;
    case synccontrol::Status_HotSyncCommandComplete:
      line.Integer("CmdType", facade->CmdType())
          .Text("CmdFilename", facade->CmdFilename())
          .Text("FlReturnParameter", facade->FlReturnParameter())
          .Text("FlErrorText", facade->FlErrorText());
      break;
    case synccontrol::Status_HotSyncEnd:
      finished = true;
      AddLastError(line);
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

}  // namespace fl::ferrohost
