// Which handheld a tool means when the user names one or none: one rule for
// palmdev, hotsync and every other tool, so they never disagree on the
// default device.
//
//   --device NAME   HandheldFolder()/NAME (a plain file name);
//   --device PATH   that folder (a text holding "/" or "\\");
//   no --device     the device "default" when it exists; else the only
//                   device in HandheldFolder(); with no device there yet,
//                   HandheldFolder()/default, where `palmdev create` makes
//                   one. Several devices and none called "default" leave
//                   no choice to make: the tool asks for --device.
//
// The rule only names a folder; whether a device lives there is the
// caller's to test (Device::IsDeviceFolder, Device::Open).
#pragma once

#include <filesystem>
#include <string_view>

namespace fl::handheld {

inline constexpr std::string_view kDefaultDeviceName = "default";

// The device folder `device` (the --device option, "" when not given)
// names. Throws DeviceError for a name that is not a plain file name and
// when several devices leave the choice open (naming them).
std::filesystem::path ChooseDeviceFolder(std::string_view device);

}  // namespace fl::handheld
