// One control (or facade) that ferrohost has placed, with its script and
// its event sinks: it runs the script's calls and statements on the control
// and prints one JSON line for each of them and for each event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "inkcontrol/ink_objects.h"
#include "platform/base/json.h"
#include "platform/com/dispatch.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/control_library.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/qletfl.h"
#include "tools/ferrohost/host.h"
#include "tools/ferrohost/script.h"

namespace fl::ferrohost {

struct Host::Placed : synccontrol::FerrolinkEvents, synccontrol::QletFLEvents {
  using Ferrolink = synccontrol::Ferrolink;

  Host* host = nullptr;
  ControlScript script;
  desktop::Hwnd form = desktop::kNoWindow;
  synccontrol::ControlLibrary::Control control;
  synccontrol::FacadeLibrary::Facade facade;
  com::ComPtr<ink::ISkribbel> ink;
  com::ComPtr<ink::IPdb> pdb;
  std::shared_ptr<com::Dispatch> object;      // kind=object
  std::shared_ptr<com::Dispatch> lastObject;  // what the last get or call gave
  std::shared_ptr<com::Dispatch> reached;     // keeps Target's object alive
  int32_t wantsSeen = 0;
  int32_t completedSeen = 0;
  bool started = false;
  bool finished = false;
  bool destroyRequested = false;

  // The sync control: the placed one, or the one inside the facade.
  Ferrolink& Sync() const;
  // The ink or PDB-object control, or nullptr.
  ink::PlacedControl* Named() const;
  bool Alive() const;
  // Destroys the control (a sync control in a session says farewell).
  void Release();

  // The object a member name reaches (the control's, the facade's or the
  // object's own members; "NAME.MEMBER" and ".MEMBER" reach other objects);
  // the name becomes the member's name there.
  com::Dispatch& Target(std::string& name);
  // Keeps an object that a get or call gave for ".MEMBER".
  void Keep(const com::Variant& value);

  // A line's first members: the control's name and what happened.
  base::JsonObject Head(const char* kind, const char* what) const;
  void AddLastError(base::JsonObject& line) const;

  // Every line ends with "t": milliseconds of the machine's monotonic clock,
  // so the lines of several hosts can be put in order. After it, each
  // message box shown since the last line is a line of its own
  // ("event":"msgbox"): what a control or the plug-ins it ran said.
  void Emit(base::JsonObject& line);
  int64_t Milliseconds() const;
  void EmitNewBoxes();

  // A statement: one line with what it did, or its error.
  void RunStatement(const Call& call);
  // The ink pad's statements: a tool chosen, a drag with the left button.
  void RunPadStatement(const Call& call, base::JsonObject& line);
  // The container's size request and the size the control kept.
  void RunSizeStatement(const Call& call, base::JsonObject& line);

  // A method of the facade by name, with the script's words as arguments.
  void RunFacadeCall(const Call& call);

  void RunCall(const Call& call);

  // The host's side of one request for commands: the next group of calls.
  void Wants();
  void Completed();

  void HSyncExecutingComNotify(const std::string& text, int16_t direction) override;
  void HSyncStart(const std::string& name, int32_t id, const std::string& path, int32_t type, int32_t& cancel) override;
  void HSyncEnd() override;
  void HSyncWantsCommand() override;
  void HSyncCompletedCommand(int32_t type, const std::string& text, const std::string& ret, int32_t error, const std::string& errorText) override;

  // The facade's event, with what the facade reports at that moment; the
  // requests and the completed commands are counted as the control's events.
  void HotSyncStatus(int32_t code, int32_t param) override;
};

}  // namespace fl::ferrohost
