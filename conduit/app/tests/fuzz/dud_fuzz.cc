// The application-file reader under fuzzing: any bytes are read and laid
// out in memory; nothing may crash, hang or read outside the input.
#include <cstddef>
#include <cstdint>

#include "conduit/app/app_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fl::qlapp::AppTarget target;
  target.path = "/apps/Fuzz.dud";
  target.major = 4;
  target.minor = 1;
  (void)fl::qlapp::ReadApplication({data, size}, target);
  return 0;
}
