#include "platform/base/testing/temp.h"
// The one rule by which every tool picks the handheld it means.
#include "platform/handheld/device_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/handheld/device.h"

namespace fl::handheld {
namespace {

namespace fs = std::filesystem;

TEST(DeviceChoice, ANameAPathOrTheDefaultDevice) {
  struct Case {
    std::vector<std::string> devices;  // made in HandheldFolder()
    std::string option;                // --device ("" when not given)
    std::optional<std::string> chosen; // the folder's name; nullopt: refused
  };
  const Case cases[] = {
      {{}, "", "default"},                 // none yet: where `create` makes one
      {{"palm"}, "", "palm"},              // the only device
      {{"palm", "default"}, "", "default"},
      {{"a", "b"}, "", std::nullopt},      // no choice to make
      {{"a", "b"}, "b", "b"},
      {{}, "new", "new"},                  // named: whether it exists is the caller's
      {{"palm"}, "..", std::nullopt},
  };
  for (const auto& c : cases) {
    base::ScopedRoot root;
    for (const auto& d : c.devices) Device::Create(Device::FolderForName(d));
    fs::create_directories(base::HandheldFolder() / "not-a-device");
    const std::string what = "option \"" + c.option + "\" with " + std::to_string(c.devices.size()) + " devices";
    if (!c.chosen) {
      EXPECT_THROW(ChooseDeviceFolder(c.option), DeviceError) << what;
      continue;
    }
    EXPECT_EQ(ChooseDeviceFolder(c.option), base::HandheldFolder() / *c.chosen) << what;
  }
}

TEST(DeviceChoice, APathNamesItsFolderAndSeveralDevicesAreNamedInTheRefusal) {
  base::ScopedRoot root;
  const fs::path elsewhere = root.Path() / "elsewhere" / "palm";
  EXPECT_EQ(ChooseDeviceFolder(elsewhere.string()), elsewhere);
  Device::Create(Device::FolderForName("b"));
  Device::Create(Device::FolderForName("a"));
  try {
    ChooseDeviceFolder("");
    ADD_FAILURE() << "two devices, none called default";
  } catch (const DeviceError& e) {
    EXPECT_NE(std::string(e.what()).find("(a, b)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--device"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace fl::handheld
