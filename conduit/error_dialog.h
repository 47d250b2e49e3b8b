// The conduit's error dialog: HotSync runs while nobody may be watching, so
// an error shows in a modal dialog that closes itself after ten seconds
// (timer 1), or at once when OK is pressed. It has no screen here: it is a
// dialog window of the desktop (qlutil/dialog.h) whose texts other processes
// can read and whose OK button they can press.
//
// Most texts are numbered: four digits in front of the message. A numbered
// text is shown as "Error NNNN: " + message + detail (the detail follows
// directly); any other text is shown whole, with the detail after it
// (base::kConduitErrorFrame).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qlutil/dialog.h"

namespace fl::conduit {

// The numbered texts of the conduit itself. Those of an application file
// (1000-1100, 1250, 1300, 1440-1460) are qlapp::AppMessage
// (conduit/app/app_report.h), which the installer reports through here.
inline constexpr const char kErrReadDirectory[] =
    "1120Could not read application directory info block from handheld.";
inline constexpr const char kErrDiskFull[] = "1350Error out of disk space.";
inline constexpr const char kErrAccessDenied[] = "1400Error file access was denied by host.";
inline constexpr const char kErrInvalidFile[] = "1410Error invalid file.";
inline constexpr const char kErrHardwareIo[] = "1420Error hardware I/O malfunction.";
inline constexpr const char kErrSharing[] = "1430Error sharing violation.";
// Texts without a number.
inline constexpr const char kErrCannotFind[] = "Cannot find: ";
inline constexpr const char kErrLoadingHotSyncDlls[] = "Error explicitly loading HotSync Dlls";

// Dialog resource 129.
inline constexpr int32_t kErrorDialogResource = 129;
inline constexpr const char kErrorDialogTitle[] = "Quillet Conduit Error";
inline constexpr int32_t kErrorDialogTextId = 1000;
inline constexpr int32_t kErrorDialogTimerMs = 10000;
std::vector<qlutil::DialogControl> ErrorDialogControls();

// The text the dialog shows.
std::string FormatConduitError(std::string_view text, std::optional<std::string_view> detail = std::nullopt);

// Shows the dialog on the calling thread's desktop and returns when it
// closes. Without a desktop the text goes to a message box instead.
void ShowConduitError(std::string_view text, std::optional<std::string_view> detail = std::nullopt);

}  // namespace fl::conduit
