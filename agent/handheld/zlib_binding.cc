// The binding of the handheld's compression library.
#include "agent/handheld/brissel_support.h"

namespace fl::agent::brissel {

using namespace fl::handheld;

// Uses Z.lib if the system already finds it. Otherwise the library is loaded by type and creator
// ZLib and looked up again. bound_ becomes true only if the open succeeds.
ZLibBinding::ZLibBinding(Os& os) : os_(os) {
  Err err = os_.SysLibFind("Z.lib", &ref_);
  if (err != kErrNone) {
    err = os_.SysLibLoad(kTypeLibrary, FourCC("ZLib"), &ref_);
    if (err != kErrNone) err = os_.SysLibFind("Z.lib", &ref_);
  }
  if (err == kErrNone) bound_ = os_.SysLibOpen(ref_) == kErrNone;
}

// Closes only a library that was opened. It is removed only when the close succeeds and reports no
// remaining uses.
ZLibBinding::~ZLibBinding() {
  if (!bound_) return;
  uint16_t uses = 0;
  if (os_.SysLibClose(ref_, &uses) == kErrNone && uses == 0) os_.SysLibRemove(ref_);
}

}  // namespace fl::agent::brissel
