/*
 * Finds the system folder, with a final "/", and the computer name, cleaned up by the rule in
 * PcNameFrom.
 */
#include "converters/common/shared_settings.h"

#include <unistd.h>

#include "platform/base/root.h"

namespace fl::converters {

std::string GetSystemDir() {
  std::string dir;
  try {
    dir = base::SystemFolder().string();
  } catch (const std::exception&) {
    return {};
  }
  // A folder path shorter than five characters is treated as no folder at all.
  if (dir.size() < 5) return {};
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string PcNameFrom(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    // Cuts once at the last control character below 14, so "pc\tx" becomes "pc".
    if (static_cast<unsigned char>(name[i - 1]) < 14) {
      name = name.substr(0, i - 1);
      break;
    }
  }
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name.empty() ? std::string("Bilinmiyor") : std::string(name);
}

std::string GetPcName() {
  char buf[256] = {};
  // When the host name cannot be read, the empty name yields "Bilinmiyor".
  if (gethostname(buf, sizeof buf - 1) != 0) return PcNameFrom({});
  return PcNameFrom(buf);
}

}  // namespace fl::converters
