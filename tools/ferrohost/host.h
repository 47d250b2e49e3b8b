// ferrohost's host: places the controls of a script (script.h) on a
// desktop, answers their events from the script and reports every event and
// call as one JSON line.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "synccontrol/control_library.h"
#include "synccontrol/qletfl.h"
#include "tools/ferrohost/bag_file.h"
#include "tools/ferrohost/script.h"

namespace fl::ferrohost {

class Host {
 public:
  // Places the controls of the script on `desktop`, each under a form of its
  // own, and loads each from its bag (ReadProperties: the bag file of its
  // script, or an empty bag for a new control). A sync control is made by
  // the control library of its build found in `libraryFolder` (the system
  // folder for ferrohost; a facade by Veltrane.dll there); the ink and
  // PDB-object controls and kind=object by name, through the class registry,
  // and so a sync control or facade that the script knows only by its
  // ProgID (ControlScript::byProgId). `out` gets one JSON line per event and
  // call. Throws, before any control is placed, base::LoaderError when a
  // library cannot be loaded, com::ComError 429 when a class is not
  // registered or its library is missing (with the install step's hint for
  // the product's own classes, which it mends), and BagError when a bag file
  // cannot be read or is no bag.
  Host(desktop::Desktop& desktop, Script script, std::function<void(const std::string&)> out,
       const std::filesystem::path& libraryFolder);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs what must not run inside an event (destroying a control).
  void Poll();
  // True when every control has ended its session (HSyncEnd), refused it, or
  // was destroyed, and at least one of them got that far. An ink or
  // PDB-object control has no session: it counts as ended once placed.
  bool Finished() const;
  // Destroys every control (a control in a session says farewell).
  void DestroyAll();
  // The script's lines that never ran, as "control NAME, line N: TEXT": the
  // groups of a sync control or facade that no HSyncWantsCommand asked for.
  std::vector<std::string> LinesNotRun() const;
  std::vector<desktop::Hwnd> Mailboxes() const;

  struct Placed;

 private:
  void PlaceSyncControl(Placed& p, const com::PropertyBag& bag);
  void PlaceByName(Placed& p, const com::PropertyBag& bag);

  desktop::Desktop& desktop_;
  std::function<void(const std::string&)> out_;
  std::map<synccontrol::Build, synccontrol::ControlLibrary> libraries_;
  std::optional<synccontrol::FacadeLibrary> facadeLibrary_;
  std::vector<std::unique_ptr<Placed>> placed_;
  // The message boxes of this process already reported as lines.
  uint64_t boxesEmitted_ = 0;  // the message-box mark of the boxes already written
};

}  // namespace fl::ferrohost
