// Window handles of the real desktop (internal to SystemDesktop): unique
// among the live windows of every process of the root.
//
// The file "handles" of the desktop folder holds the next handle to give and
// whether the counter has wrapped once (two 32-bit numbers, the machine's
// byte order), read and advanced under an exclusive flock. Handles start at
// 4096. Until the counter wraps every handle it gives is new; after that it
// skips the handles of live windows. A counter that cannot be advanced gives
// no handle, so a handle is never given twice.
#pragma once

#include "platform/desktop/desktop.h"
#include "platform/desktop/system_folder.h"
#include "platform/desktop/system_windows.h"

namespace fl::desktop {

// Takes a handle for a new window: `requested` when it is in range and no
// live window has it, or, for kNoWindow, the counter's next free one. The
// window tables tell which handles are live (refreshed here as needed).
// kNoWindow when no handle can be given.
Hwnd TakeHandle(const DesktopFolder& folder, WindowTables& tables, Hwnd requested);

}  // namespace fl::desktop
