// ferrohost's script: the controls to place and, for each, the settings,
// the answer to HSyncStart, the calls it makes at once and the groups of
// calls it queues in each HSyncWantsCommand. The format is in ScriptHelp().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "synccontrol/ferrolink.h"

namespace fl::ferrohost {

// One call of a script line: a method ("C_GetFileinfo Memo.pdb"), or one of
// the statements ("set Priority 2", "get QuickGet", "call HS_ConduitGetCount",
// "reassign Skribbel", "save host.bag", "load host.bag", and the ink pad's
// "tool 4", "drag 10 10 50 40"; method holds the statement, args its words).
struct Call {
  std::string method;
  std::vector<std::string> args;
  int32_t line = 0;
  // For each of args: written in "double quotes". A call passes a word that
  // is a whole number, unquoted, as a number ("call .Item 0" indexes), and
  // every other word as text.
  std::vector<bool> quoted;
};

// What a control line places.
enum class ControlKind {
  // A sync control, made by the control library of its build.
  kSync,
  // A facade QletFL (made by Veltrane.dll). Its one event HotSyncStatus
  // stands for the control's events: code 1 and 4 are the requests that run
  // the "wants" groups, 3 a completed command, 2 the end.
  kFacade,
  // The ink control and the PDB-object control, made by name
  // ("Kestramil.Skribbel", "Kestramil.Pdb"). They have no sessions: every
  // line of theirs runs once they are placed.
  kInk,
  kPdb,
  // The object that the class registry makes by the ProgID of progid=,
  // reached late-bound through its dispatch interface; no sessions either.
  // A ProgID whose class is the sync control, the facade, the ink or the
  // PDB-object control is placed as that control (ControlScript::byProgId).
  kObject,
};

// What the class of a ProgID makes, as the host learns it from the class
// registry's object; nullopt when the class cannot be made (the host says
// why when it places the control).
struct ObjectClass {
  ControlKind kind = ControlKind::kObject;
  synccontrol::Build build = synccontrol::Build::kKestramil;
};
using ClassOfProgId = std::function<std::optional<ObjectClass>(std::string_view progId)>;

struct ControlScript {
  std::string name = "main";
  ControlKind kind = ControlKind::kSync;
  std::string progId;  // kind=object
  // Made by the ProgID of progid=, whose class makes a control of `kind`
  // (and `build`): the host knows only the ProgID.
  bool byProgId = false;
  synccontrol::Build build = synccontrol::Build::kKestramil;
  // The bag file the control is loaded from; "" for a new control (an
  // empty bag).
  std::string bagFile;
  // Settings assigned after the load, when given.
  std::optional<int32_t> priority;
  std::optional<bool> stayConnected;
  std::optional<int32_t> quickGet;
  std::optional<int32_t> quickSend;
  std::optional<int32_t> maxPdbSize;
  bool refuse = false;
  // Group i is queued in the i-th HSyncWantsCommand of a session (counted
  // over the control's life); later requests queue nothing.
  std::vector<std::vector<Call>> wants;
  // Calls made at once after the control is placed (no session yet).
  std::vector<Call> atStart;
  // Seconds the host spends (pumping) inside each HSyncWantsCommand.
  double wantsDelaySeconds = 0;
  // Destroy the control after its Nth HSyncCompletedCommand (0: never).
  int32_t destroyAfterCompleted = 0;

  bool HasSessions() const { return kind == ControlKind::kSync || kind == ControlKind::kFacade; }
};

struct Script {
  std::vector<ControlScript> controls;
};

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a script (the format is in ScriptHelp()). Throws ScriptError with
// "line N: ..." for anything it does not understand. `classOf`, when given,
// says what the class of each kind=object's ProgID makes.
Script ParseScript(std::string_view text, const ClassOfProgId& classOf = {});
// The script format, for --help.
const char* ScriptHelp();
// Whether a call's method is one of the statements (not a sync control's
// method).
bool IsStatement(std::string_view method);

}  // namespace fl::ferrohost
