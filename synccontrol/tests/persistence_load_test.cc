// What a load does beyond the keys: the start-up work in each environment,
// the stored send modes with and without compression, the logo bytes it
// keeps or rebuilds, values it cannot convert, the shared values, the
// conduit files' presence flags, the instance suffix and the registration
// check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/base/loader.h"
#include "platform/base/root.h"
#include "platform/registry/settings.h"
#include "platform/hotsync_admin/suite_error.h"
#include "synccontrol/logo.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/pictures.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using com::Picture;
using com::PropertyBag;
using com::Variant;
using ::testing::ElementsAreArray;

constexpr Build kLoadedVeltrane = Build::kVeltrane;

TEST_F(ControlTest, LoadEnvironments) {
  enum class Brissel { kPresent, kMissing, kGarbage, kNoZinit };
  struct Row {
    Brissel brissel;
    bool userObjectFails;
    int32_t compression;
    int16_t quickSend;
    int16_t quickGet;
  };
  const std::vector<Row> rows = {
      {Brissel::kPresent, false, 1, 0, 0}, {Brissel::kMissing, false, 0, 3, 1},
      {Brissel::kGarbage, false, 0, 3, 1}, {Brissel::kNoZinit, false, 0, 3, 1},
      {Brissel::kPresent, true, 1, 0, 0},  {Brissel::kMissing, true, 0, 3, 1},
  };
  const std::string dataRoot = base::HotSyncDataRoot().string() + "/";
  const fs::path brissel = base::SystemFolder() / "BrisselX.dll";
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.brissel) * 10 + row.userObjectFails);
    std::error_code ec;
    fs::remove(brissel, ec);
    if (row.brissel == Brissel::kPresent) InstallCompression();
    if (row.brissel == Brissel::kGarbage) std::ofstream(brissel) << "not a library";
    if (row.brissel == Brissel::kNoZinit) {
      // A library that loads but has no Zinit. A small one that unloads: a
      // library the loader keeps could be found again by the next row's load
      // of a new file at the same path.
      fs::copy_file(std::string(FL_BIN_DIR) + "/libfl_base_testlib.so", brissel);
      std::string error;
      ASSERT_TRUE(base::Library::TryOpen(brissel, &error).IsOpen()) << error;
    }
    syncsuite::Faults().Clear();
    if (row.userObjectFails) syncsuite::Faults().FailAlways(syncsuite::Call::kUserRootFolder);
    auto control = Load(PropertyBag());
    syncsuite::Faults().Clear();
    EXPECT_EQ(control->CompressionFlag(), row.compression);
    EXPECT_EQ(control->QuickSend(), row.quickSend);
    EXPECT_EQ(control->QuickGet(), row.quickGet);
    EXPECT_EQ(control->PalmRootDir(), dataRoot) << "never a lone separator";
    EXPECT_EQ(control->WorkFolder(), (base::TempFolder() / "~TAVP").string() + "/");
    EXPECT_EQ(control->SequenceNumber(), 1);
    EXPECT_EQ(control->Priority(), 0);
    EXPECT_EQ(control->MaxPdbSize(), 10000000);
    EXPECT_EQ(control->QL_Version(), 40);
    EXPECT_EQ(control->MdbVersion(), 1);
    EXPECT_EQ(control->Cnv_PdbType(), 123);
    EXPECT_EQ(control->HeStartApp(), "0000");
    EXPECT_EQ(control->AutoStartIndex(), 1);
  }
}

TEST_F(ControlTest, StoredSendModesWithAndWithoutCompression) {
  for (bool compression : {false, true}) {
    std::error_code ec;
    fs::remove(base::SystemFolder() / "BrisselX.dll", ec);
    if (compression) InstallCompression();
    for (int16_t stored : {0, 1, 2, 3}) {
      auto c = Load(BagOf({{"QuickSend", stored}, {"QuickGet", int16_t(std::min<int16_t>(stored, 2))}}));
      EXPECT_EQ(c->QuickSend(), compression ? stored : 3) << stored;
      const int16_t get = std::min<int16_t>(stored, 2);
      EXPECT_EQ(c->QuickGet(), compression || get != 0 ? get : 1) << stored;
    }
  }
}

// The stored logo bytes are kept only when they are whole logo bytes;
// otherwise they are rebuilt from the stored picture.
TEST_F(ControlTest, LogoBytesAtLoad) {
  const Picture picture{SolidBmp(16, 16, 0)};
  const std::vector<uint8_t> fromPicture = PictureToBitmapBytes(picture);
  std::vector<uint8_t> striped = PictureToBitmapBytes(Picture{});
  for (size_t i = 16; i < striped.size(); ++i) striped[i] = 0xAA;
  auto with = [&striped](size_t at, uint8_t value) {
    std::vector<uint8_t> b = striped;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> longer = striped;
  longer.resize(600);
  struct Row {
    const char* what;
    std::optional<Variant> stored;
    std::vector<uint8_t> loaded;
  };
  const std::vector<Row> rows = {
      {"whole logo bytes are kept", Variant(striped), striped},
      {"byte 1 of 0x41", Variant(with(1, 0x41)), fromPicture},
      {"byte 9 of 2", Variant(with(9, 0x02)), fromPicture},
      {"no key", std::nullopt, fromPicture},
      {"a text", Variant("00400040"), fromPicture},
      {"a header alone", Variant(std::vector<uint8_t>(striped.begin(), striped.begin() + 10)),
       fromPicture},
      {"600 bytes", Variant(longer), fromPicture},
  };
  for (const Row& row : rows) {
    PropertyBag bag = BagOf({{"HePicture", picture}});
    if (row.stored) bag.Write("HePictureBytse", *row.stored);
    site_.changed.clear();
    auto control = Load(bag, kLoadedVeltrane);  // at run time: the load sets the picture all the same
    EXPECT_EQ(control->HePalmLogo(), picture) << row.what;
    EXPECT_EQ(control->LogoBytes(), row.loaded) << row.what;
    EXPECT_EQ(site_.changed, std::vector<std::string>{"HePicture"}) << row.what;
  }
  // A stored picture that cannot be read leaves the control without one.
  auto control = Load(BagOf({{"HePicture", Picture{{'B', 'M', 0}}}}), kLoadedVeltrane);
  EXPECT_EQ(control->HePalmLogo(), Picture{});
  EXPECT_EQ(control->LogoBytes(), PictureToBitmapBytes(Picture{}));
}

// Values that do not convert to their holder leave it as it was; a stored
// priority is never more than Reserved.
TEST_F(ControlTest, UnconvertibleValuesKeepTheHolder) {
  auto control = Load(BagOf({{"Priority", "abc"}, {"HeBeep", "abc"}, {"MaxPdbSize", "x"},
                             {"AutoStartIndex", 300}, {"QlVersion", 70000},
                             {"HeStartApp", Picture{}}, {"StayConnected", "yes"}}),
                      kLoadedVeltrane);
  EXPECT_EQ(control->Priority(), 0);
  EXPECT_TRUE(control->HeBeep());
  EXPECT_EQ(control->MaxPdbSize(), 10000000);
  EXPECT_EQ(control->AutoStartIndex(), 1);
  EXPECT_EQ(control->QL_Version(), 40);
  EXPECT_EQ(control->HeStartApp(), "0000");
  EXPECT_FALSE(control->StayConnected());
  for (const auto& [stored, loaded] : {std::pair{12, 3}, {-4, 0}, {3, 3}, {2, 2}}) {
    EXPECT_EQ(Load(BagOf({{"Priority", int16_t(stored)}}))->Priority(), loaded) << stored;
  }
}

// The shared conversion settings: the last control loaded decides them for
// every control of the thread; a new control resets all but UniCodeStr.
TEST_F(ControlTest, SharedValuesFollowTheLastLoad) {
  auto a = Load(BagOf({{"MdbVersion", int16_t{1}}, {"DblByte", int16_t{1}}, {"FoxProCP", int16_t{7}}}));
  auto b = Load(BagOf({{"MdbVersion", int16_t{0}}}));
  EXPECT_EQ(a->MdbVersion(), 0);
  EXPECT_EQ(b->MdbVersion(), 0);
  EXPECT_EQ(a->FoxProCP(), 0) << "b's bag had no FoxProCP: its load default";
  for (Ferrolink* c : {a.get(), b.get()}) {
    PropertyBag bag;
    c->WriteProperties(bag);
    EXPECT_EQ(bag.Read("MdbVersion", {}), Variant(int16_t{0}));
  }
  EXPECT_FALSE(a->UniCodeStr()) << "b's bag had no DblByte";
  a->SetUniCodeStr(true);
  a->SetFoxProCP(9);
  auto c = Make();
  c->InitProperties();
  EXPECT_EQ(a->MdbVersion(), 1);
  EXPECT_EQ(a->FoxProCP(), 0);
  EXPECT_TRUE(a->UniCodeStr()) << "a new control leaves the Unicode switch alone";
}

TEST_F(ControlTest, PresenceFlagsOfTheConduitFiles) {
  std::ofstream(base::SystemFolder() / "qletcn40.dll") << "x";
  Make()->InitProperties();
  EXPECT_EQ(ThreadSettings().qletcn40Present, 1);
  EXPECT_EQ(ThreadSettings().qletcnxxPresent, 0);
  std::ofstream(base::SystemFolder() / "QLETCNXX.DLL") << "x";
  fs::remove(base::SystemFolder() / "qletcn40.dll");
  Load(PropertyBag());
  EXPECT_EQ(ThreadSettings().qletcn40Present, 0);
  EXPECT_EQ(ThreadSettings().qletcnxxPresent, 1);
}

// The instance suffix: "|", the computer name and the day serial of now to
// four decimals. A bag without it gives a new one at every load; a saved one
// stays.
TEST_F(ControlTest, InstanceSuffix) {
  const std::string pc = "|" + converters::GetPcName();
  struct Row {
    base::CivilTime now;
    std::string serial;
  };
  const std::vector<Row> rows = {
      {{2026, 1, 1, 12, 0, 0}, "46023.5"},
      {{2026, 1, 1, 13, 0, 0}, "46023.5417"},
      {{2026, 1, 1, 0, 0, 0}, "46023"},
      {{2026, 1, 1, 23, 59, 59}, "46024"},
      {{1999, 12, 31, 6, 0, 0}, "36525.25"},
  };
  for (const Row& row : rows) {
    clock_.SetLocal(row.now);
    auto control = Load(PropertyBag());
    EXPECT_EQ(control->AutoStartConduitParent(), pc + row.serial);
  }
  clock_.SetLocal({2026, 1, 1, 12, 0, 0});
  auto first = Load(PropertyBag());
  clock_.Advance(std::chrono::hours(1));
  EXPECT_NE(Load(PropertyBag())->AutoStartConduitParent(), first->AutoStartConduitParent());
  PropertyBag saved;
  first->WriteProperties(saved);
  EXPECT_EQ(saved.Read("AutoStartConduitParent", {}), Variant(pc + "46023.5"));
  clock_.Advance(std::chrono::hours(1));
  EXPECT_EQ(Load(saved)->AutoStartConduitParent(), pc + "46023.5");
}

// The registration check of a new and of a loaded control: the agent is
// registered again under "calc" when no creator is recorded, or (at a load)
// when the recorded creator's conduit is not the agent.
TEST_F(ControlTest, RegistrationCheck) {
  const std::string agent = base::SystemFolder().string() + "/FerrolinkExe.exe";
  struct Row {
    const char* what;
    std::optional<std::string> recorded;
    std::string client;  // registered for "memo"; "" none
    bool load;
    bool managerFails;
    bool registers;
    std::string creator;
  };
  const std::vector<Row> rows = {
      {"nothing recorded, new", std::nullopt, "", false, false, true, "calc"},
      {"nothing recorded, loaded", std::nullopt, "", true, false, true, "calc"},
      {"three characters", "abc", "", true, false, true, "calc"},
      {"the agent's conduit", "memo", agent, true, false, false, "memo"},
      {"new controls do not look", "memo", "", false, false, false, "memo"},
      {"no conduit", "memo", "", true, false, true, "calc"},
      {"the agent's old class", "memo", "Corvalex.CNotify", true, false, true, "calc"},
      {"another program", "memo", "/usr/lib/memo/conduit", true, false, true, "calc"},
      {"HotSync Manager gone", std::nullopt, "", true, true, false, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    manager_.conduits.clear();
    ManagerFails(false);
    starter_.started.clear();
    if (row.recorded) {
      registry::SaveSetting("SCorvalex", "Mains", "CRIDV9Exe", *row.recorded);
    } else {
      registry::DeleteSetting("SCorvalex", "Mains", "CRIDV9Exe");
    }
    if (!row.client.empty()) RegisterClient("memo", row.client);
    ManagerFails(row.managerFails);
    auto control = Make();
    if (row.load) {
      control->ReadProperties(PropertyBag());
    } else {
      control->InitProperties();
    }
    ManagerFails(false);
    EXPECT_EQ(control->ConduitCreatorID(), row.creator);
    EXPECT_EQ(ClientOf("calc") == agent, row.registers);
    EXPECT_EQ(!starter_.started.empty(), row.registers || row.managerFails);
    if (row.registers) {
      EXPECT_EQ(registry::GetSetting("SCorvalex", "Mains", "CRIDV9Exe"), "calc");
      EXPECT_EQ(ClientOf("memo").find("Corvalex"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace fl::synccontrol::testing
