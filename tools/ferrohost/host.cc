/*
 * Places the controls of a parsed script on the desktop, one form window each, and reports each
 * placement as a JSON line. The constructor works in two passes: first it reads every bag file,
 * checks classes and loads one control library per build (and at most one facade library), so a
 * missing file or class fails before any window exists; then it places each control and runs its
 * at-start calls. Sync controls come from the loaded libraries, while named objects are made
 * through the class registry. Poll, Finished, LinesNotRun and Mailboxes are read by the caller's
 * loop over the placed list; DestroyAll tears it down.
 */
#include "tools/ferrohost/host.h"

#include <algorithm>
#include <type_traits>

#include "platform/base/json.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "tools/ferrohost/json_lines.h"
#include "tools/ferrohost/placed.h"
#include "tools/flinstall/install.h"

namespace fl::ferrohost {

using synccontrol::Build;
using synccontrol::Ferrolink;

namespace {

// A control library missing from the system folder: the product is not
// installed in this root.
base::LoaderError NotInstalled(const std::filesystem::path& library) {
  // Returned, not thrown: the callers throw it.
  return base::LoaderError(library.string() +
                           ": No such file or directory. The install step puts the control libraries "
                           "into the root's system folder: run flinstall for the root " +
                           base::RootFolder().string());
}

// An explicit progId wins; otherwise an ink control gets Kestramil.Skribbel and every other kind
// Kestramil.Pdb.
std::string ProgIdOf(const ControlScript& cs) {
  if (!cs.progId.empty()) return cs.progId;
  return cs.kind == ControlKind::kInk ? "Kestramil.Skribbel" : "Kestramil.Pdb";
}

// The install step mends a class of the product (its registration and its
// library in the system folder) and no other.
bool InstallMends(std::string_view progId) {
  // Case is ignored, as a progId read from a script may differ in case from the product's table.
  for (const flinstall::ProductClass& c : flinstall::kProductClasses) {
    if (base::EqualsIgnoringCase(progId, c.progId)) return true;
  }
  return false;
}

[[noreturn]] void CannotCreate(const std::string& progId, const std::string& why) {
  std::string text = "ActiveX component can't create object (" + why + ")";
  // The flinstall hint is added only for product classes, since the install step registers no
  // others.
  if (InstallMends(progId)) {
    text += ". The install step registers the product's classes and lays their libraries into the "
            "root's system folder: run flinstall for the root " +
            base::RootFolder().string();
  }
  throw com::ComError(com::kErrCannotCreateObject, progId, text);
}

// A class that can be made: registered, with its library in place.
void CheckClass(const std::string& progId) {
  const std::optional<com::ClassRegistration> reg = com::FindClass(progId);
  if (!reg) CannotCreate(progId, "class \"" + progId + "\" is not registered");
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing filesystem_error.
  std::error_code ec;
  if (!std::filesystem::exists(reg->library, ec)) {
    CannotCreate(progId, "the library of class \"" + progId + "\", " + reg->library.string() +
                             ", is missing");
  }
}

// com::CreateInstanceAs. A class that cannot be made because it is not
// registered or its library is missing says so (CheckClass), with the
// install step's hint where that mends it; any other cause (a library the
// rule of code refuses, one that lacks its factory) is reported as it is.
template <class I>
com::ComPtr<I> Make(const std::string& progId) {
  try {
    if constexpr (std::is_same_v<I, com::Unknown>) {
      return com::CreateInstance(progId);
    } else {
      return com::CreateInstanceAs<I>(progId);
    }
  } catch (const com::ComError& e) {
    // For a cannot-create failure, CheckClass throws its more precise message when the class is
    // unregistered or its library is gone; if both are in place, the original error is rethrown
    // unchanged.
    if (e.Number() == com::kErrCannotCreateObject) CheckClass(progId);
    throw;
  }
}

}  // namespace

Host::Host(desktop::Desktop& desktop, Script script, std::function<void(const std::string&)> out,
           const std::filesystem::path& libraryFolder)
    : desktop_(desktop), out_(std::move(out)), boxesEmitted_(base::MessageBoxMark()) {
  // Every bag file is read, every library loaded and every class found
  // before any control is placed.
  std::vector<com::PropertyBag> bags;
  // bags holds one entry per control, in script order, and an empty bagFile gives an empty bag;
  // the placing loop below consumes them with index in the same order.
  for (const ControlScript& cs : script.controls) {
    bags.push_back(cs.bagFile.empty() ? com::PropertyBag() : LoadBag(cs.bagFile));
  }
  for (const ControlScript& cs : script.controls) {
    // A sync control loaded by file name is found through libraryFolder, not the registry, so only
    // controls made by progId or without sessions are checked here.
    if (cs.byProgId || !cs.HasSessions()) CheckClass(ProgIdOf(cs));
    if (cs.kind == ControlKind::kFacade) {
      // Every facade control shares one facade library: the first facade control decides whether
      // it comes from its progId's class or from Veltrane.dll.
      if (facadeLibrary_) continue;
      if (cs.byProgId) {
        const com::ComPtr<synccontrol::IFacadeClass> made = Make<synccontrol::IFacadeClass>(cs.progId);
        facadeLibrary_.emplace(*made, com::FindClass(cs.progId)->library);
        continue;
      }
      const std::filesystem::path veltrane = libraryFolder / "Veltrane.dll";
      if (!std::filesystem::exists(veltrane)) throw NotInstalled(veltrane);
      facadeLibrary_.emplace(veltrane);
      continue;
    }
    // One ControlLibrary per build, shared by its controls; controls without sessions need none
    // because PlaceByName makes them.
    if (!cs.HasSessions() || libraries_.count(cs.build) != 0) continue;
    if (cs.byProgId) {
      const com::ComPtr<synccontrol::IControlClass> made = Make<synccontrol::IControlClass>(cs.progId);
      libraries_.emplace(cs.build, synccontrol::ControlLibrary(*made, com::FindClass(cs.progId)->library));
      continue;
    }
    const char* file = synccontrol::ControlLibraryFileName(cs.build);
    if (!std::filesystem::exists(libraryFolder / file)) throw NotInstalled(libraryFolder / file);
    libraries_.emplace(cs.build, synccontrol::ControlLibrary(libraryFolder / file));
  }
  std::size_t index = 0;
  // Each ControlScript is moved into its Placed, so script.controls is not read again after this
  // loop.
  for (ControlScript& cs : script.controls) {
    auto p = std::make_unique<Placed>();
    p->host = this;
    p->script = std::move(cs);
    desktop::WindowShape form;
    form.className = "FerrohostForm";
    form.text = "ferrohost " + p->script.name;
    p->form = desktop_.CreateWindow(form);
    // A control placed at run time is loaded as a form loads it, so its
    // start-up work runs.
    if (p->script.HasSessions()) {
      PlaceSyncControl(*p, bags[index++]);
    } else {
      PlaceByName(*p, bags[index++]);
    }
    // At-start calls run right after this control is placed, before the next one is.
    for (const Call& call : p->script.atStart) p->RunCall(call);
    placed_.push_back(std::move(p));
  }
}

// Properties from the bag are read first, so the script's own settings below override them.
void Host::PlaceSyncControl(Placed& p, const com::PropertyBag& bag) {
  std::filesystem::path library;
  if (p.script.kind == ControlKind::kFacade) {
    synccontrol::QletFLOptions o;
    o.desktop = &desktop_;
    o.parent = p.form;
    o.events = &p;
    p.facade = facadeLibrary_->Create(o);
    p.facade->ReadProperties(bag);
    library = facadeLibrary_->Path();
  } else {
    synccontrol::FerrolinkOptions o;
    o.build = p.script.build;
    o.desktop = &desktop_;
    o.parent = p.form;
    o.events = &p;
    const synccontrol::ControlLibrary& controls = libraries_.at(p.script.build);
    p.control = controls.Create(o);
    p.control->ReadProperties(bag);
    library = controls.Path();
  }
  // The facade has no Priority and no MaxPdbSize of its own.
  const char* inside = p.script.kind == ControlKind::kFacade ? "Extendet." : "";
  // Only the settings the script gave are applied; StayConnected maps true to -1 and false to 0,
  // so "StayConnected true" becomes "set StayConnected -1".
  const std::pair<std::string, std::optional<int32_t>> settings[] = {
      {std::string(inside) + "Priority", p.script.priority},
      {"StayConnected", p.script.stayConnected
                            ? std::optional<int32_t>(*p.script.stayConnected ? -1 : 0)
                            : std::nullopt},
      {"QuickGet", p.script.quickGet},
      {"QuickSend", p.script.quickSend},
      {std::string(inside) + "MaxPdbSize", p.script.maxPdbSize},
  };
  for (const auto& [name, value] : settings) {
    if (value) p.RunStatement(Call{"set", {name, std::to_string(*value)}, 0, {}});
  }
  const Ferrolink& sync = p.Sync();
  // The placed event reports the priority as read back after the settings were applied.
  base::JsonObject line = p.Head("event", "placed");
  line.Integer("mailbox", sync.MailboxHandle())
      .Integer("priority", sync.Priority())
      .Text("build", sync.GetBuild() == Build::kKestramil ? "Kestramil" : "Veltrane")
      .Text("library", library.string());
  if (p.script.kind == ControlKind::kFacade) line.Text("kind", "facade");
  if (p.script.byProgId) line.Text("progId", p.script.progId);
  p.Emit(line);
}

void Host::PlaceByName(Placed& p, const com::PropertyBag& bag) {
  const std::string progId = ProgIdOf(p.script);
  // A plain object gets only its dispatch interface; like the ink and pdb kinds it is finished at
  // once, so Finished never waits on it.
  if (p.script.kind == ControlKind::kObject) {
    p.object = com::DispatchOf(Make<com::Unknown>(progId));
    base::JsonObject line = p.Head("event", "placed");
    line.Text("kind", "object")
        .Text("progId", progId)
        .Text("class", p.object->ClassName())
        .Text("library", com::FindClass(progId)->library.string());
    p.Emit(line);
    p.finished = true;
    return;
  }
  if (p.script.kind == ControlKind::kInk) {
    p.ink = Make<ink::ISkribbel>(progId);
  } else {
    p.pdb = Make<ink::IPdb>(progId);
  }
  p.Named()->ReadProperties(bag);
  base::JsonObject line = p.Head("event", "placed");
  // A control made by progId is reported as "object" even when it was made through the ink or pdb
  // interface.
  line.Text("kind", p.script.byProgId ? "object" : p.script.kind == ControlKind::kInk ? "ink" : "pdb")
      .Text("progId", progId)
      .Text("library", com::FindClass(progId)->library.string())
      .Integer("width", p.Named()->WidthTwips())
      .Integer("height", p.Named()->HeightTwips());
  p.Emit(line);
  p.finished = true;
}

Host::~Host() { DestroyAll(); }

// Only controls whose destroy was requested and that are still alive are released; sessionActive
// is read before Release.
void Host::Poll() {
  for (auto& p : placed_) {
    if (p->destroyRequested && p->Alive()) {
      base::JsonObject line = p->Head("event", "destroyed");
      p->Emit(line.Bool("sessionActive", p->Sync().SessionActive()));
      p->Release();
      p->finished = true;
    }
  }
}

// False while any control is unfinished, and also when nothing was placed, so an empty host never
// counts as finished.
bool Host::Finished() const {
  bool any = false;
  for (const auto& p : placed_) {
    if (!p->finished) return false;
    any = true;
  }
  return any;
}

// Each control is released before its form window is destroyed; resetting form to kNoWindow makes
// a second call, such as the destructor's, skip DestroyWindow.
void Host::DestroyAll() {
  for (auto& p : placed_) {
    p->Release();
    if (p->form != desktop::kNoWindow) desktop_.DestroyWindow(p->form);
    p->form = desktop::kNoWindow;
  }
}

// Lists the calls of every wants group from wantsSeen on, with a negative wantsSeen read as 0:
// with wantsSeen 1 and three groups, groups 1 and 2 are listed as "control NAME, line N: method
// args".
std::vector<std::string> Host::LinesNotRun() const {
  std::vector<std::string> out;
  for (const auto& p : placed_) {
    const auto& groups = p->script.wants;
    for (std::size_t g = static_cast<std::size_t>(std::max(p->wantsSeen, 0)); g < groups.size(); ++g) {
      for (const Call& call : groups[g]) {
        std::string text = call.method;
        for (const std::string& a : call.args) text += " " + a;
        out.push_back("control " + p->script.name + ", line " + std::to_string(call.line) + ": " + text);
      }
    }
  }
  return out;
}

// Only sync controls that are still alive have a mailbox to report.
std::vector<desktop::Hwnd> Host::Mailboxes() const {
  std::vector<desktop::Hwnd> out;
  for (const auto& p : placed_) {
    if (p->script.HasSessions() && p->Alive()) out.push_back(p->Sync().MailboxHandle());
  }
  return out;
}

}  // namespace fl::ferrohost
