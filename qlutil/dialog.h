// Modal dialogs without a screen: a dialog is a top-level window of the
// desktop (with a child window for each of its controls, so other processes
// can find it and read its texts) and a message loop that pumps until the
// dialog ends. A front end or a test presses its buttons, in this process
// (PressButton, from the observer or a timer) or from another one (posting
// kWmCommand with the button's id, or kWmClose, to the dialog's window).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace fl::qlutil {

inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmCommand = 0x0111;  // wparam: the control's id
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr const char kDialogClass[] = "#32770";

// One control of a dialog resource (positions and sizes in dialog units).
struct DialogControl {
  int32_t id;         // -1 for a control without an id
  std::string kind;   // "Button", "DefButton", "Static", "CenteredStatic", "Icon", "ListView"
  int16_t x, y, width, height;
  std::string text;
  bool enabled = true;
};

class ModalDialog {
 public:
  ModalDialog(desktop::Desktop& desktop, int32_t resourceId, std::string title,
              std::vector<DialogControl> controls);
  virtual ~ModalDialog();
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Opens the window, runs OnInitDialog and the observer, and pumps until
  // EndDialog. Returns the code given to EndDialog, or -1 when the window
  // could not be created (OnInitDialog does not run then).
  int32_t DoModal();
  void EndDialog(int32_t code);

  // A click on an enabled button of the dialog: false for an unknown id, a
  // control that is no button, or a disabled one.
  bool PressButton(int32_t id);
  // The close box and the Esc key: both cancel (kIdCancel).
  void CloseBox();
  void Escape();

  int32_t ResourceId() const { return resourceId_; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);
  const std::vector<DialogControl>& Controls() const { return controls_; }
  const DialogControl* Control(int32_t id) const;
  desktop::Hwnd Window() const { return window_; }
  bool IsOpen() const { return open_; }
  desktop::Desktop& Desktop() { return desktop_; }

 protected:
  virtual void OnInitDialog() {}
  // Every message of the dialog's window except kWmCommand and kWmClose.
  virtual int64_t OnMessage(const desktop::Message& msg);
  // A command: by default kIdOk and kIdCancel end the dialog with that code.
  virtual void OnCommand(int32_t id);

 private:
  int64_t Dispatch(const desktop::Message& msg);

  desktop::Desktop& desktop_;
  int32_t resourceId_;
  std::string title_;
  std::vector<DialogControl> controls_;
  desktop::Hwnd window_ = desktop::kNoWindow;
  bool open_ = false;
  bool ended_ = false;
  int32_t endCode_ = 0;
};

// Called on the dialog's thread each time a dialog has opened (after
// OnInitDialog), so a front end or a test can drive it. Empty: none.
void SetDialogObserver(std::function<void(ModalDialog&)> observer);

}  // namespace fl::qlutil
