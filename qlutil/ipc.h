// The IPC message the conduit broadcasts while a HotSync runs, the hidden
// message-target window that passes it on to a dialog, and the flush dialog
// that the designer shows while the conduit drains the queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "qlutil/command_queue.h"
#include "qlutil/dialog.h"

namespace fl::qlutil {

inline constexpr const char kIpcMessageName[] = "Quillet 3.0 IPC Message";

// The IPC message's first parameter; the second is 0 (start), the result of
// the command just run (1 success, 0 failure), or 1 when every command
// succeeded (end).
inline constexpr int64_t kIpcSessionStart = 1;
inline constexpr int64_t kIpcSessionEnd = 2;
inline constexpr int64_t kIpcCommandDone = 3;

// Registers the IPC message on the desktop: its number, or 0 when it cannot
// be registered (also when the desktop cannot be opened).
uint32_t RegisterIpcMessage(desktop::Desktop& desktop);
// The same on the process's desktop.
uint32_t RegisterIpcMessage();

// The message target: a hidden top-level window "Quillet Msg Target" that
// posts every IPC message it receives, with the same parameters, to its
// owner window (when it has one) and answers 0.
class MsgTarget {
 public:
  static constexpr const char kTitle[] = "Quillet Msg Target";
  static constexpr const char kClassName[] = "QuilletMsgTarget";
  // How the window is made (kept as data: nothing is drawn).
  static constexpr uint32_t kClassStyle = 0x000B;  // redraw on size changes, double clicks
  static constexpr uint32_t kWindowStyle = 0;      // never shown
  static constexpr int32_t kX = 4096, kY = 4096, kWidth = 10, kHeight = 10;

  // The owner is remembered before the window is created; Window() is
  // kNoWindow when creating it failed.
  MsgTarget(desktop::Desktop& desktop, uint32_t messageId, desktop::Hwnd owner);
  ~MsgTarget();
  MsgTarget(const MsgTarget&) = delete;
  MsgTarget& operator=(const MsgTarget&) = delete;

  desktop::Hwnd Window() const { return window_; }
  desktop::Hwnd Owner() const { return owner_; }

 private:
  desktop::Desktop& desktop_;
  uint32_t messageId_;
  desktop::Hwnd owner_;
  desktop::Hwnd window_ = desktop::kNoWindow;
};

// Dialog resource 129: "HotSync with Handheld" and its Abort button.
inline constexpr int32_t kWaitDialogResource = 129;
inline constexpr const char kWaitDialogCaption[] = "HotSync with Handheld";
std::vector<DialogControl> WaitDialogControls();

// The flush dialog. It starts nothing: it listens to the conduit's IPC
// messages (directly and through its message target) and closes itself at
// the end of the HotSync; "&Abort", the close box or Esc empty the ring.
class HotSyncWaitDialog : public ModalDialog {
 public:
  // No caption (null) gives "HotSync with Handheld"; a caption that is
  // given is the title as it is, an empty one too. creatorFilter 0 listens
  // to every session.
  HotSyncWaitDialog(desktop::Desktop& desktop, CommandQueue& queue, uint32_t messageId, const char* caption,
                    uint32_t creatorFilter);
  ~HotSyncWaitDialog() override;

  // Runs the dialog: 0 every command succeeded, 1 at least one failed (or
  // the session ended before any command could run), 2 aborted.
  int32_t Run();

  int32_t AllSucceeded() const { return allSucceeded_; }
  uint32_t CreatorFilter() const { return creatorFilter_; }
  const MsgTarget* Target() const { return target_.get(); }
  // The handling of one IPC message (what the window does with it).
  int64_t OnIpcMessage(int64_t code, int64_t result);

 protected:
  void OnInitDialog() override;
  int64_t OnMessage(const desktop::Message& msg) override;

 private:
  CommandQueue& queue_;
  uint32_t messageId_;
  int32_t allSucceeded_ = 1;
  uint32_t creatorFilter_;
  std::unique_ptr<MsgTarget> target_;
};

// Dialog resource 132, the placeholder user maintenance: one row "1",
// "Beta User"; OK, Add, Replace and Delete are disabled, so only Cancel
// closes it.
inline constexpr int32_t kUserDialogResource = 132;
inline constexpr const char kUserDialogTitle[] = "User Maintenance (DISABLED for Beta)";
std::vector<DialogControl> UserDialogControls();

class UserMaintenanceDialog : public ModalDialog {
 public:
  struct Column {
    std::string title;
    int32_t width;  // in list-view units: a fifth and four fifths of the client width
  };
  static constexpr int32_t kListId = 1008;
  static constexpr int32_t kListClientWidth = 150;

  explicit UserMaintenanceDialog(desktop::Desktop& desktop);
  const std::vector<Column>& Columns() const { return columns_; }
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }

 protected:
  void OnInitDialog() override;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace fl::qlutil
