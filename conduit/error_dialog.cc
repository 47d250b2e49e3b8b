/*
 * Builds the conduit's error dialog and the text it shows. ShowConduitError formats the message,
 * looks for the calling thread's desktop and runs a modal ErrorDialog on it. The dialog starts a
 * one-shot timer when it initialises, and the timer ends it with OK; any command the dialog gets
 * stops that timer first. Without a desktop, or when the dialog cannot run, the same text goes to
 * a stop-icon message box instead.
 */
#include "conduit/error_dialog.h"

#include <chrono>

#include "platform/base/error_text.h"
#include "platform/base/msgbox.h"
#include "platform/desktop/desktop.h"

namespace fl::conduit {

namespace {

class ErrorDialog final : public qlutil::ModalDialog {
 public:
  ErrorDialog(desktop::Desktop& desktop, std::string message)
      : ModalDialog(desktop, kErrorDialogResource, kErrorDialogTitle, WithText(std::move(message))) {}
  ~ErrorDialog() override { StopTimer(); }

 protected:
  void OnInitDialog() override {
    // The callback kills its own timer before ending the dialog, so the destructor's StopTimer
    // finds nothing left to kill.
    timer_ = Desktop().SetTimer(std::chrono::milliseconds(kErrorDialogTimerMs), [this] {
      StopTimer();
      EndDialog(qlutil::kIdOk);
    });
  }
  void OnCommand(int32_t id) override {
    StopTimer();
    ModalDialog::OnCommand(id);
  }

 private:
  static std::vector<qlutil::DialogControl> WithText(std::string message) {
    auto controls = ErrorDialogControls();
    for (auto& c : controls) {
      // Only the control with the text id gets the message; the icon and the OK button keep their
      // texts.
      if (c.id == kErrorDialogTextId) c.text = std::move(message);
    }
    return controls;
  }
  void StopTimer() {
    if (timer_ != 0) Desktop().KillTimer(timer_);
    timer_ = 0;
  }
  desktop::TimerId timer_ = 0;
};

}  // namespace

std::vector<qlutil::DialogControl> ErrorDialogControls() {
  return {
      {-1, "Icon", 5, 5, 21, 20, ""},
      {kErrorDialogTextId, "Static", 35, 10, 140, 30, ""},
      {qlutil::kIdOk, "DefButton", 67, 50, 50, 14, "OK"},
  };
}

std::string FormatConduitError(std::string_view text, std::optional<std::string_view> detail) {
  return base::FramedErrorText(base::kConduitErrorFrame, text, detail.value_or(std::string_view{}));
}

void ShowConduitError(std::string_view text, std::optional<std::string_view> detail) {
  const std::string message = FormatConduitError(text, detail);
  desktop::Desktop* desk = nullptr;
  try {
    desk = &desktop::Current();
  } catch (const std::exception&) {
    desk = nullptr;
  }
  if (desk != nullptr) {
    ErrorDialog dialog(*desk, message);
    // A result of -1 is taken as the dialog not having run, and the text falls through to the
    // message box; any other result means the user or the timer closed it.
    if (dialog.DoModal() != -1) return;
  }
  base::ShowMessageBox(kErrorDialogTitle, message, base::kMbIconStop | base::kMbOk);
}

}  // namespace fl::conduit
