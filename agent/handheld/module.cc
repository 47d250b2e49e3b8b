// Brissel.dll: the library the installed application's mark names, so that
// any process that holds the device (the agent, `hotsync`) runs Brissel.
#include "agent/handheld/brissel.h"

extern "C" [[gnu::visibility("default")]] fl::handheld::Application* FlHandheldCreateApplication(
    uint32_t creator) {
  if (creator != fl::agent::brissel::kCreator) return nullptr;
  return new fl::agent::brissel::Brissel();
}

extern "C" [[gnu::visibility("default")]] void FlHandheldDestroyApplication(
    fl::handheld::Application* app) {
  delete app;
}
