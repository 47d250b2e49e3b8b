// ferrohost's engine: a script of controls and the commands each queues, and
// a host that places the controls on a desktop, answers their events from the
// script and reports every event and call as one JSON line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/control_library.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/qletfl.h"

namespace fl::ferrohost {

// One call of a script line: a method ("C_GetFileinfo Memo.pdb"), or one of
// the property and bag statements ("set Priority 2", "get QuickGet",
// "call HS_ConduitGetCount", "save host.bag", "load host.bag"; method holds
// the statement, args its words).
struct Call {
  std::string method;
  std::vector<std::string> args;
  int32_t line = 0;
};

struct ControlScript {
  std::string name = "main";
  synccontrol::Build build = synccontrol::Build::kKestramil;
  // A facade QletFL (made by Veltrane.dll) instead of a sync control. Its one
  // event HotSyncStatus stands for the control's events: code 1 and 4 are
  // the requests that run the "wants" groups, 3 a completed command, 2 the
  // end.
  bool facade = false;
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
};

struct Script {
  std::vector<ControlScript> controls;
};

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A bag file that cannot be used: "<file>: <cause>".
class BagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a script (the format is in ScriptHelp()). Throws ScriptError with
// "line N: ..." for anything it does not understand.
Script ParseScript(std::string_view text);
// The script format, for --help.
const char* ScriptHelp();

// The text as UTF-8: valid UTF-8 unchanged; any other text (a user name or a
// path in Windows-1252 bytes) decoded as a whole from Windows-1252, its five
// undefined bytes as U+FFFD. Never mixes the two readings in one text.
std::string Utf8Text(std::string_view text);
// A JSON string literal of Utf8Text(text): every line ferrohost prints is
// valid JSON in UTF-8.
std::string JsonString(std::string_view text);
// A variant as JSON: null for empty, numbers, true/false, strings; a byte
// array or a picture as {"bytes":N} or {"picture":N} (its size); an object
// as {"object":CLASS}, Nothing as {"object":null}.
std::string JsonValue(const com::Variant& value);

class Host {
 public:
  // Places the controls of the script on `desktop`, each under a form of its
  // own, made by the control library of its build found in `libraryFolder`
  // (the system folder for ferrohost; a facade by Veltrane.dll there) and
  // loaded from its bag (ReadProperties:
  // the bag file of its script, or an empty bag for a new control). `out` gets
  // one JSON line per event and call. Throws, before any control is placed,
  // base::LoaderError when a library cannot be loaded and BagError when a bag
  // file cannot be read or is no bag.
  Host(desktop::Desktop& desktop, Script script, std::function<void(const std::string&)> out,
       const std::filesystem::path& libraryFolder);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs what must not run inside an event (destroying a control).
  void Poll();
  // True when every control has ended its session (HSyncEnd), refused it, or
  // was destroyed, and at least one of them got that far.
  bool Finished() const;
  // Destroys every control (a control in a session says farewell).
  void DestroyAll();
  std::vector<desktop::Hwnd> Mailboxes() const;

  struct Placed;

 private:
  desktop::Desktop& desktop_;
  std::function<void(const std::string&)> out_;
  std::map<synccontrol::Build, synccontrol::ControlLibrary> libraries_;
  std::optional<synccontrol::FacadeLibrary> facadeLibrary_;
  std::vector<std::unique_ptr<Placed>> placed_;
};

}  // namespace fl::ferrohost
