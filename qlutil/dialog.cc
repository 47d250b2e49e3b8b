/*
 * Runs a modal dialog with no screen of its own. DoModal creates a top-level desktop window and
 * one child window per control, then calls OnInitDialog and the global observer, then pumps
 * messages until EndDialog sets ended_. Window messages arrive through Dispatch: a close request
 * cancels, a command acts like a button press, and everything else goes to OnMessage. The observer
 * is shared by every dialog and guarded by a mutex.
 */
#include "qlutil/dialog.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace fl::qlutil {
namespace {

std::mutex gObserverMutex;
// Set through SetDialogObserver; an empty function means no observer.
std::function<void(ModalDialog&)> gObserver;

// The pump's longest single wait while a dialog is open; the loop simply
// waits again, so this is no time limit.
constexpr base::Duration kPumpSlice = std::chrono::hours(1);

// A default button counts as a button for both pressing and window class.
bool IsButton(const DialogControl& c) { return c.kind == "Button" || c.kind == "DefButton"; }

// Every kind that is neither a button nor a list view gets a static child window.
std::string ChildClassOf(const DialogControl& c) {
  if (IsButton(c)) return "Button";
  if (c.kind == "ListView") return "SysListView32";
  return "Static";
}

}  // namespace

void SetDialogObserver(std::function<void(ModalDialog&)> observer) {
  std::lock_guard<std::mutex> lock(gObserverMutex);
  gObserver = std::move(observer);
}

ModalDialog::ModalDialog(desktop::Desktop& desktop, int32_t resourceId, std::string title,
                         std::vector<DialogControl> controls)
    : desktop_(desktop), resourceId_(resourceId), title_(std::move(title)), controls_(std::move(controls)) {}

// DoModal resets window_ after destroying the window, so this only acts when the window is still
// open.
ModalDialog::~ModalDialog() {
  if (window_ != desktop::kNoWindow) desktop_.DestroyWindow(window_);
}

void ModalDialog::SetTitle(std::string title) {
  title_ = std::move(title);
  if (window_ != desktop::kNoWindow) desktop_.SetText(window_, title_);
}

// An id of -1 never matches, so controls without an id cannot be found or pressed.
const DialogControl* ModalDialog::Control(int32_t id) const {
  for (const DialogControl& c : controls_)
    if (c.id == id && id != -1) return &c;
  return nullptr;
}

int32_t ModalDialog::DoModal() {
  desktop::WindowShape windowShape;
  windowShape.className = kDialogClass;
  windowShape.text = title_;
  windowShape.onMessage = [this](desktop::Hwnd, const desktop::Message& m) { return Dispatch(m); };
  // The window's message handler captures this, so the dialog must outlive the window; DoModal and
  // the destructor both destroy it.
  window_ = desktop_.CreateWindow(std::move(windowShape));
  // On failure nothing else runs and -1 is returned.
  if (window_ == desktop::kNoWindow) return -1;
  for (const DialogControl& c : controls_) {
    desktop::WindowShape child;
    child.parent = window_;
    child.className = ChildClassOf(c);
    child.text = c.text;
    desktop_.CreateWindow(std::move(child));
  }
  open_ = true;
  // Resetting ended_ lets the same dialog be run again.
  ended_ = false;
  OnInitDialog();
  std::function<void(ModalDialog&)> observer;
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    // The observer is copied out under the mutex and called after the lock is released, so it may
    // itself call SetDialogObserver without blocking.
    observer = gObserver;
  }
  // The observer may already have ended the dialog; the loop then never pumps.
  if (observer && !ended_) observer(*this);
  while (!ended_) desktop_.PumpWait(kPumpSlice);
  open_ = false;
  desktop_.DestroyWindow(window_);
  window_ = desktop::kNoWindow;
  return endCode_;
}

// Only the first call counts; later codes are ignored.
void ModalDialog::EndDialog(int32_t code) {
  if (ended_) return;
  ended_ = true;
  endCode_ = code;
}

bool ModalDialog::PressButton(int32_t id) {
  const DialogControl* c = Control(id);
  // Presses made while the dialog is not open are refused.
  if (!c || !IsButton(*c) || !c->enabled || !open_) return false;
  OnCommand(id);
  return true;
}

void ModalDialog::CloseBox() {
  if (open_) OnCommand(kIdCancel);
}

void ModalDialog::Escape() {
  if (open_) OnCommand(kIdCancel);
}

int64_t ModalDialog::OnMessage(const desktop::Message&) { return 0; }

// Any other id is ignored here, so subclasses override this to act on their own buttons.
void ModalDialog::OnCommand(int32_t id) {
  if (id == kIdOk || id == kIdCancel) EndDialog(id);
}

int64_t ModalDialog::Dispatch(const desktop::Message& msg) {
  if (msg.id == kWmClose) {
    CloseBox();
    return 0;
  }
  if (msg.id == kWmCommand) {
    // A command from outside counts as a click: only enabled buttons (and
    // Esc's kIdCancel) act.
    int32_t id = static_cast<int32_t>(msg.wparam & 0xFFFF);
    // With no control whose id is kIdCancel, a cancel command acts as Esc. When such a control
    // exists, the command goes through PressButton, so a disabled cancel button does nothing.
    if (id == kIdCancel && !Control(kIdCancel)) {
      Escape();
    } else {
      PressButton(id);
    }
    return 0;
  }
  return OnMessage(msg);
}

}  // namespace fl::qlutil
