/*
 * Relays the conduit's registered IPC message to dialogs. A hidden message-target window reposts
 * each matching message to its owner. The flush dialog creates such a target, owned by its own
 * window, in OnInitDialog, so relayed messages reach OnMessage and then OnIpcMessage. That method
 * folds each command result into one verdict and closes the dialog when the session ends. Run
 * drops the target after the modal loop and empties the queue on abort.
 */
#include "qlutil/ipc.h"

#include <utility>

namespace fl::qlutil {

uint32_t RegisterIpcMessage(desktop::Desktop& desktop) { return desktop.RegisterMessage(kIpcMessageName); }

uint32_t RegisterIpcMessage() {
  try {
    return RegisterIpcMessage(desktop::Current());
  } catch (const std::exception&) {
    return 0;  // no desktop: nothing can be registered
  }
}

// --- message target ---

MsgTarget::MsgTarget(desktop::Desktop& desktop, uint32_t messageId, desktop::Hwnd owner)
    : desktop_(desktop), messageId_(messageId), owner_(owner) {
  desktop::WindowShape windowShape;
  windowShape.className = kClassName;
  windowShape.text = kTitle;
  // The callback reads this object's fields, so they are set in the initializer list before the
  // window is made. Copying is deleted because the captured pointer must stay valid. With message
  // id 0 (registration failed) or no owner, nothing is relayed, and every message is answered 0.
  windowShape.onMessage = [this](desktop::Hwnd, const desktop::Message& m) -> int64_t {
    if (m.id == messageId_ && messageId_ != 0 && owner_ != desktop::kNoWindow) {
      desktop::Message relay;
      relay.id = m.id;
      relay.wparam = m.wparam;
      relay.lparam = m.lparam;
      desktop_.Post(owner_, relay);
    }
    return 0;
  };
  window_ = desktop_.CreateWindow(std::move(windowShape));
}

MsgTarget::~MsgTarget() {
  // The window holds the callback that captures this, so it goes when the object does.
  if (window_ != desktop::kNoWindow) desktop_.DestroyWindow(window_);
}

// --- flush dialog ---

std::vector<DialogControl> WaitDialogControls() {
  return {
      {-1, "Icon", 10, 10, 21, 20, "", true},
      {-1, "Static", 40, 15, 130, 10, "Ready to synchronize with Handheld.", true},
      {1002, "CenteredStatic", 5, 40, 165, 13, "Press the HotSync button on the cradle to begin.", true},
      {kIdCancel, "Button", 64, 60, 50, 14, "&Abort", true},
  };
}

HotSyncWaitDialog::HotSyncWaitDialog(desktop::Desktop& desktop, CommandQueue& queue, uint32_t messageId,
                                     const char* caption, uint32_t creatorFilter)
    : ModalDialog(desktop, kWaitDialogResource, caption ? caption : kWaitDialogCaption, WaitDialogControls()),
      queue_(queue),
      messageId_(messageId),
      creatorFilter_(creatorFilter) {}

HotSyncWaitDialog::~HotSyncWaitDialog() = default;

void HotSyncWaitDialog::OnInitDialog() { target_ = std::make_unique<MsgTarget>(Desktop(), messageId_, Window()); }

int64_t HotSyncWaitDialog::OnMessage(const desktop::Message& msg) {
  if (msg.id == messageId_ && messageId_ != 0) return OnIpcMessage(msg.wparam, msg.lparam);
  return 0;
}

int64_t HotSyncWaitDialog::OnIpcMessage(int64_t code, int64_t result) {
  // With a filter, a message is dropped unless the queue's current creator id matches it.
  // Session-start messages fall through unhandled too.
  if (creatorFilter_ != 0 && queue_.GetCreatorId() != creatorFilter_) return 0;  // another session
  if (code == kIpcCommandDone) {
    // The verdict starts at 1 and is ANDed with each result: results 1, 1, 0 give 1, 1, 0, and
    // after any failure it stays 0.
    allSucceeded_ &= static_cast<int32_t>(result);
  } else if (code == kIpcSessionEnd) {
    // The end's own verdict counts too: a session that could not run its
    // commands (no application directory on the handheld) ends with 0 and
    // sends no command result at all.
    allSucceeded_ &= static_cast<int32_t>(result);
    EndDialog(kIdOk);
  }
  return 0;
}

int32_t HotSyncWaitDialog::Run() {
  int32_t code = DoModal();
  target_.reset();  // the target goes with the dialog
  // Only the EndDialog(kIdOk) made at session end yields 0 or 1; any other code except -1 takes
  // the abort path.
  if (code == kIdOk) return allSucceeded_ != 0 ? 0 : 1;
  if (code == -1) return 2;  // no window could be made: nothing was shown, nothing is emptied
  queue_.Clear();            // aborted: every command the conduit has not taken goes
  return 2;
}

// --- user maintenance ---

std::vector<DialogControl> UserDialogControls() {
  return {
      {kIdOk, "DefButton", 165, 15, 50, 14, "OK", false},
      {kIdCancel, "Button", 165, 35, 50, 14, "Cancel", true},
      {-1, "Static", 5, 5, 63, 8, "Registered Users:   ", true},
      {1004, "Button", 165, 90, 50, 14, "&Add ...", false},
      {1005, "Button", 165, 115, 50, 14, "&Replace ...", false},
      {1006, "Button", 165, 140, 50, 14, "&Delete ...", false},
      {UserMaintenanceDialog::kListId, "ListView", 5, 15, 150, 140, "", true},
  };
}

UserMaintenanceDialog::UserMaintenanceDialog(desktop::Desktop& desktop)
    : ModalDialog(desktop, kUserDialogResource, kUserDialogTitle, UserDialogControls()) {}

void UserMaintenanceDialog::OnInitDialog() {
  // The widths split the 150-unit client width: 150 / 5 = 30 for the slot and 150 * 4 / 5 = 120
  // for the name, 150 in all.
  columns_ = {{"Slot", kListClientWidth / 5}, {"User Name", kListClientWidth * 4 / 5}};
  rows_ = {{"1", "Beta User"}};
}

}  // namespace fl::qlutil
