// PRC install for a HotSync user: the file is copied into the user's install
// folder, which is HotSync Manager's install queue of the user
// (<data folder>/<user folder>/Install), and the user is flagged for HotSync
// Manager ("Install<id>" = 1 below Palm Desktop's "HotSync Manager" key).
#pragma once

#include <cstdint>

namespace fl::qlutil {

class Runtime;

// The name of the flag value ("Install7", "Install-3").
inline constexpr const char kInstallFolder[] = "Install";

// User id 0 stands for the running HotSync user. Returns 1 when the file
// was copied and the user flagged. Nothing is copied or flagged (result 0)
// when there is no such user, the HotSync data folder is not known, the
// user's folder name or the file's name is not a plain name, the install
// folder cannot be made, the copy fails (error box 1050), or the flag
// cannot be written.
int32_t InstallPrc(Runtime& rt, uint32_t userId, const char* file);

// 1 when a file waits in the user's install folder as HotSync Manager sees
// its queue (a file, not a folder nor a copy still being written).
int32_t CheckInstallPending(Runtime& rt, uint32_t userId);

}  // namespace fl::qlutil
