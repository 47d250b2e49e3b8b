// Loading QletUt40.dll attaches the process to the shared block and runs the
// start-up; unloading detaches it (the last process out removes the block).
#include "qlutil/runtime.h"

namespace {

__attribute__((constructor)) void QletUt40Load() {
  try {
    fl::qlutil::Runtime::Current();
  } catch (...) {
  }
}

__attribute__((destructor)) void QletUt40Unload() {
  try {
    fl::qlutil::Runtime::Shutdown();
  } catch (...) {
  }
}

}  // namespace
