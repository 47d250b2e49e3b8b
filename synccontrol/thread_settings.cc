/*
 * Gives each calling thread its own shared conversion settings, made on first use.
 */
#include "synccontrol/thread_settings.h"

namespace fl::synccontrol {

converters::SharedSettings& ThreadSettings() {
  // One instance per thread, living until that thread ends, so a returned reference stays valid
  // only on its own thread.
  thread_local converters::SharedSettings settings;
  return settings;
}

}  // namespace fl::synccontrol
