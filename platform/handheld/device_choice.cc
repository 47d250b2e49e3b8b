/*
 * Turns the --device text into a folder. Text holding a slash or backslash is a path, made
 * absolute and normalized. A plain name goes through Device::FolderForName. Empty text picks
 * "default" when it holds a device, else the only device found, else the default folder.
 */
#include "platform/handheld/device_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/device.h"

namespace fl::handheld {

namespace fs = std::filesystem;

fs::path ChooseDeviceFolder(std::string_view device) {
  if (device.find('/') != std::string_view::npos || device.find('\\') != std::string_view::npos) {
    std::error_code ec;
    const fs::path folder = fs::absolute(base::ToSlashes(device), ec);
    if (ec) throw DeviceError("\"" + std::string(device) + "\" is not a usable handheld folder");
    return folder.lexically_normal();
  }
  if (!device.empty()) return Device::FolderForName(device);

  const fs::path preferred = Device::FolderForName(kDefaultDeviceName);
  if (Device::IsDeviceFolder(preferred)) return preferred;
  std::vector<fs::path> found;
  std::error_code ec;
  // Iteration errors end the scan quietly. A missing HandheldFolder() finds nothing, so the
  // default path is returned.
  for (fs::directory_iterator it(base::HandheldFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (Device::IsDeviceFolder(it->path())) found.push_back(it->path());
  }
  if (found.empty()) return preferred;
  if (found.size() == 1) return found.front();
  // The names are sorted so the error lists them in a stable order.
  std::sort(found.begin(), found.end());
  std::string names;
  for (const auto& f : found) names += (names.empty() ? "" : ", ") + f.filename().string();
  throw DeviceError("there are " + std::to_string(found.size()) + " handhelds in " +
                    base::HandheldFolder().string() + " (" + names +
                    ") and none is called \"default\"; choose one with --device NAME");
}

}  // namespace fl::handheld
