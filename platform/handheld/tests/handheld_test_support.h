// Shared pieces of the handheld tests: a fresh root and device per test, a
// virtual clock, and small builders of database images.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"

namespace fl::handheld::testing {

// Copies the characters of s, with no terminating NUL, into a byte vector; the tests use it both
// for payloads they store and for the bytes they expect back.
inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A record database image.
inline pdb::PdbImage RecordImage(const std::string& name, const char* type = "DATA",
                                 const char* creator = "test") {
  // The image has no records and keeps the default for isResource; callers push records
  // themselves, as OpenRules does before a ROM import.
  pdb::PdbImage img;
  img.header.name = name;
  img.header.type = pdb::FourCC::FromText(type);
  img.header.creator = pdb::FourCC::FromText(creator);
  return img;
}

// An application database ("appl"), marked for the simulator unless
// `marked` is false.
inline pdb::PdbImage AppImage(const std::string& name, const char* creator, bool marked = true,
                              uint16_t version = 1) {
  pdb::PdbImage img;
  img.header.name = name;
  img.header.type = pdb::FourCC::FromText("appl");
  img.header.creator = pdb::FourCC::FromText(creator);
  img.header.version = version;
  img.isResource = true;
  img.resources.push_back({pdb::FourCC::FromText("code"), 0, Bytes("placeholder")});
  // Resource code 1 holds either the mark or plain bytes, and the layout is otherwise the same, so
  // the mark is the only difference between a runnable and an unrunnable image.
  img.resources.push_back({pdb::FourCC::FromText("code"), 1,
                           marked ? MakeAppMark() : Bytes("68k code would be here")});
  // Tbmp 1000 is the resource that TheNewestVersionRunsAndFindsItsOwnResources reads back through
  // DmGetResource.
  img.resources.push_back({pdb::FourCC::FromText("Tbmp"), 1000, Bytes("logo bitmap")});
  return img;
}

// On failure this records a non-fatal test failure carrying the serializer's error and returns an
// empty vector, so the test keeps running and fails again at import.
inline std::vector<uint8_t> Serialize(const pdb::PdbImage& img) {
  auto out = pdb::SerializePdbImage(img);
  EXPECT_TRUE(out.ok()) << out.error();
  return out.ok() ? *out : std::vector<uint8_t>{};
}

// Every file of a folder (relative path -> bytes), lock file excluded.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const auto rel = std::filesystem::relative(e.path(), folder).string();
    // Both device.lock and events.log are skipped, and each remaining key is the path relative to
    // folder, so a file at folder/a/b is stored under a/b.
    if (rel == "device.lock" || rel == "events.log") continue;
    out[rel] = base::ReadWholeFile(e.path());
  }
  return out;
}

class HandheldDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is created before FolderForName and Create run, and TearDown releases things in
    // reverse order: the device first, then the root.
    root_ = std::make_unique<base::ScopedRoot>();
    folder_ = Device::FolderForName("test");
    Device::Create(folder_);
    dev_ = Device::Open(folder_, clock_);
  }
  void TearDown() override {
    dev_.reset();
    root_.reset();
  }
  void Reopen() {
    dev_.reset();
    // The old Device is destroyed before a new one opens the same folder, so whatever a test sees
    // afterwards must have been written to disk. The same clock_ is reused, so virtual time
    // carries over.
    dev_ = Device::Open(folder_, clock_);
  }
  LocalID Import(const pdb::PdbImage& img, bool rom = false) {
    LocalID id = 0;
    std::string why;
    // On failure the message from ImportImage is attached and id stays 0.
    EXPECT_EQ(dev_->ImportImage(Serialize(img), rom, &id, &why), kErrNone) << why;
    return id;
  }

  // Members are destroyed in reverse order of declaration, so clock_ outlives dev_ and root_.
  base::VirtualClock clock_{base::CivilTime{2026, 3, 14, 9, 26, 53}};
  std::unique_ptr<base::ScopedRoot> root_;
  std::filesystem::path folder_;
  std::unique_ptr<Device> dev_;
};

}  // namespace fl::handheld::testing
