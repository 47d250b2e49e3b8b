// The persistence handlers against the key table of each build: what a new
// control stores, every key's stored type and value and its way back, the
// start-up work a load does in each environment, the logo bytes a load keeps
// or rebuilds, the registration check, and bags that refuse or hold nonsense.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/base/loader.h"
#include "platform/base/root.h"
#include "platform/registry/settings.h"
#include "platform/syncsuite_admin/suite_error.h"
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

constexpr Build K = Build::kKestramil;
constexpr Build V = Build::kVeltrane;

PropertyBag BagOf(const std::vector<std::pair<std::string, Variant>>& entries) {
  PropertyBag bag;
  for (const auto& [key, value] : entries) bag.Write(key, value);
  return bag;
}

class PersistenceTest : public ControlTest, public ::testing::WithParamInterface<Build> {};

TEST_P(PersistenceTest, NewControlStoresOnlyWhatDiffersFromTheSaveDefaults) {
  const Build build = GetParam();
  auto control = Make(build);
  control->InitProperties();
  PropertyBag bag;
  control->WriteProperties(bag);
  std::vector<std::string> keys = {"DblByte", "AutoStartIndex", "AutoStartConduitParent",
                                   "HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line",
                                   "HeINFO_4_line", "HeINFO_5_line"};
  if (build == V) {
    keys.insert(keys.begin(), {"HePictureBytse", "HeBeep", "HePalmLogo"});
    keys.pop_back();  // "Extracting Records:" fills its 19 characters: the save default
  }
  EXPECT_THAT(bag.Keys(), ElementsAreArray(keys));
  EXPECT_EQ(bag.Read("DblByte", {}), Variant(int16_t{0}));
  EXPECT_EQ(bag.Read("AutoStartIndex", {}), Variant(uint8_t{1}));
  EXPECT_EQ(bag.Read("HeINFO_3_line", {}),
            Variant("Found Table:" + std::string(build == K ? 8 : 7, ' ')));
  if (build == V) {
    EXPECT_EQ(bag.Read("HeBeep", {}), Variant(true));
    EXPECT_EQ(bag.Read("HePalmLogo", {}), Variant(""));
    EXPECT_EQ(bag.Read("HePictureBytse", {}), Variant(PictureToBitmapBytes(Picture{})));
  }
}

// Every key: the property that sets it, the value given, what is stored
// (type and value), and the same values after a load from the bag, also
// through the bag's file form.
TEST_P(PersistenceTest, EveryKeyRoundTrips) {
  const Build build = GetParam();
  const bool k = build == K;
  InstallCompression();
  const Picture picture{SolidBmp(8, 8, 0)};
  auto control = Load(BagOf({{"Info", "Call us"}, {"Cnv_PalmPdbName", "PalmName"}}), build);
  struct Row {
    std::string key;
    std::string property;  // "" for a key no property sets
    Variant value;
    Variant stored;
    bool veltraneOnly = false;
  };
  const std::vector<Row> rows = {
      {"HePicture", "HePalmLogo", picture, picture, true},
      {"HePictureBytse", "", {}, PictureToBitmapBytes(picture), true},
      {"HeBeep", "HeBeep", false, false, true},
      {"HePalmLogo", "", {}, "", true},
      {"DblByte", "UniCodeStr", true, int16_t{1}},
      {"StayConnected", "StayConnected", true, true},
      {"Priority", "Priority", 1, int16_t{1}},
      {"QuickSend", "QuickSend", 2, int16_t{2}},
      {"QuickGet", "QuickGet", 1, int16_t{1}},
      {"MaxPdbSize", "MaxPdbSize", 5000000, 5000000},
      {"AutoStartIndex", "", {}, uint8_t{1}},
      {"AutoStartConduitParent", "", {}, control->AutoStartConduitParent()},
      {"AutoStartConduitName", "AutoStartConduitName", "Sync", "Sync"},
      {"Info", "", {}, "Call us"},
      {"QlVersion", "QL_Version", 35, int16_t{35}},
      {"QL_CreatorID", "QL_CreatorID", "ABCD", "ABCD"},
      {"QL_VerMajor", "QL_VerMajor", 3, int16_t{3}},
      {"QL_VerMinor", "QL_VerMinor", 7, int16_t{7}},
      {"HeINFO_1_line", "HeINFO_1_line", "One", "One" + std::string(k ? 27 : 26, ' ')},
      {"HeINFO_2_line", "HeINFO_2_line", "Two", "Two" + std::string(k ? 27 : 26, ' ')},
      {"HeINFO_3_line", "HeINFO_3_line", "Three", "Three" + std::string(k ? 15 : 14, ' ')},
      {"HeINFO_4_line", "HeINFO_4_line", "Four", "Four" + std::string(k ? 16 : 15, ' ')},
      {"HeINFO_5_line", "HeINFO_5_line", "Five", "Five" + std::string(k ? 16 : 15, ' ')},
      {"HeStartApp", "HeStartApp", "memo", "memo"},
      {"HeTransferPdbName", "HeTransferPdbName", "MyTransferDb", "MyTransferDb"},
      {"MdbVersion", "MdbVersion", 0, int16_t{0}},
      {"AppF_TYPE", "AppF_TYPE", "TYPE", "TYPE"},
      {"AppF_CRID", "AppF_CRID", "CRID", "CRID"},
      {"Cnv_CRID", "Cnv_CRID", "AB", "AB  "},
      {"Cnv_TYPE", "Cnv_TYPE", "TY", "TY  "},
      {"Cnv_PdbType", "Cnv_PdbType", 127, int16_t{127}},
      {"Cnv_InputFile", "Cnv_InputFile", "/data/in.mdb", "/data/in.mdb"},
      {"Cnv_OutPutFile", "Cnv_OutPutFile", "/data/out.pdb", "/data/out.pdb"},
      {"Cnv_Extraparameter1", "Cnv_Extraparameter1", "p1", "p1"},
      {"Cnv_Extraparameter2", "Cnv_Extraparameter2", "p2", "p2"},
      {"Cnv_Extraparameter3", "Cnv_Extraparameter3", "p3", "p3"},
      {"Cnv_Extraparameter4", "Cnv_Extraparameter4", "p4", "p4"},
      {"Cnv_PalmPdbName", "", {}, "PalmName"},
      {"FoxProCP", "FoxProCP", 200, int16_t{200}},
  };
  ASSERT_EQ(rows.size(), 39u);
  site_.userMode = false;  // the logo picture is set at design time
  for (const Row& row : rows) {
    if ((row.veltraneOnly && k) || row.property.empty()) continue;
    control->Dispatch().Put(row.property, row.value);
  }
  PropertyBag bag;
  control->WriteProperties(bag);
  EXPECT_EQ(bag.Size(), k ? 35u : 39u);
  std::vector<std::string> order;
  for (const Row& row : rows) {
    if (row.veltraneOnly && k) continue;
    order.push_back(row.key);
    EXPECT_EQ(bag.Read(row.key, Variant(com::Missing{})), row.stored) << row.key;
  }
  EXPECT_THAT(bag.Keys(), ElementsAreArray(order)) << "the order of the key table";

  const fs::path file = root_.Path() / "control.bag";
  bag.SaveFile(file);
  for (const PropertyBag& source : {bag, PropertyBag::LoadFile(file)}) {
    auto loaded = Load(source, build);
    for (const Row& row : rows) {
      if ((row.veltraneOnly && k) || row.property.empty()) continue;
      EXPECT_EQ(loaded->Dispatch().Get(row.property), control->Dispatch().Get(row.property))
          << row.property;
    }
    EXPECT_EQ(loaded->AutoStartConduitParent(), control->AutoStartConduitParent());
    EXPECT_EQ(loaded->Info(), "Call us");
    EXPECT_EQ(loaded->LogoBytes(), control->LogoBytes());
    PropertyBag again;
    loaded->WriteProperties(again);
    EXPECT_EQ(again.Serialize(), bag.Serialize());
  }
}

TEST_P(PersistenceTest, LoadedValuesEqualToASaveDefaultAreNotStoredAgain) {
  const Build build = GetParam();
  auto control = Load(BagOf({{"AutoStartIndex", uint8_t{0}}, {"QL_CreatorID", "LBQL"},
                             {"Cnv_CRID", "XX"}, {"Priority", int16_t{0}}}),
                      build);
  EXPECT_EQ(control->AutoStartIndex(), 0);
  EXPECT_EQ(control->Cnv_CRID(), "XX  ");
  PropertyBag bag;
  control->WriteProperties(bag);
  EXPECT_FALSE(bag.Contains("AutoStartIndex"));
  EXPECT_FALSE(bag.Contains("QL_CreatorID"));
  EXPECT_FALSE(bag.Contains("Priority"));
  EXPECT_EQ(bag.Read("Cnv_CRID", {}), Variant("XX  "));
  EXPECT_EQ(Load(bag, build)->AutoStartIndex(), 1);
}

TEST_P(PersistenceTest, LoadedLinesTakeTheBuildsWidths) {
  const Build build = GetParam();
  auto control = Load(BagOf({{"HeINFO_3_line", std::string(25, 'w')}, {"HeINFO_1_line", "Tables"},
                             {"HeStartApp", " ab"}, {"QL_CreatorID", "ABCDEF"}}),
                      build);
  EXPECT_EQ(control->HeINFO_line(3), std::string(build == K ? 20 : 19, 'w'));
  EXPECT_EQ(control->HeINFO_line(1), "Tables" + std::string(build == K ? 24 : 23, ' '));
  EXPECT_EQ(control->HeStartApp(), " ab ");
  EXPECT_EQ(control->QL_CreatorID(), "ABCD");
  PropertyBag bag;
  control->WriteProperties(bag);
  EXPECT_EQ(bag.Read("HeINFO_1_line", {}), Variant(control->HeINFO_line(1)));
}

TEST_P(PersistenceTest, DebugSwitchFollowsTheSetting) {
  const Build build = GetParam();
  const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
      {"5397", true}, {" 5397 ", true}, {"5396", false}, {"", false}, {std::nullopt, false},
      {"x", false}};
  for (const auto& [setting, on] : rows) {
    if (setting) {
      registry::SaveSetting("Ferrolink", "Debug", "Value", *setting);
    } else {
      registry::DeleteSetting("Ferrolink", "Debug", "Value");
    }
    EXPECT_EQ(Load(PropertyBag(), build)->DebugSwitch(), on) << setting.value_or("(missing)");
  }
}

// A refused key: the Kestramil build stops there, the Veltrane build writes
// every other key; both hand the refusal to the container.
TEST_P(PersistenceTest, RefusedKey) {
  const Build build = GetParam();
  auto control = Load(PropertyBag(), build);
  PropertyBag bag;
  bag.RefuseKey("AutoStartIndex");
  EXPECT_EQ(ErrorOf([&] { control->WriteProperties(bag); }).Number(), com::kErrCannotSaveProperty);
  EXPECT_TRUE(bag.Contains("DblByte"));
  EXPECT_FALSE(bag.Contains("AutoStartIndex"));
  EXPECT_EQ(bag.Contains("AutoStartConduitParent"), build == V);
  EXPECT_EQ(bag.Contains("HeINFO_4_line"), build == V);
}

INSTANTIATE_TEST_SUITE_P(Builds, PersistenceTest, ::testing::Values(K, V));

// What a load from an empty bag does in each environment: the compression
// library (present, missing, not a library, a library without Zinit) and the
// Sync Suite's user object (answering or failing).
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
    auto control = Load(bag, V);  // at run time: the load sets the picture all the same
    EXPECT_EQ(control->HePalmLogo(), picture) << row.what;
    EXPECT_EQ(control->LogoBytes(), row.loaded) << row.what;
    EXPECT_EQ(site_.changed, std::vector<std::string>{"HePicture"}) << row.what;
  }
  // A stored picture that cannot be read leaves the control without one.
  auto control = Load(BagOf({{"HePicture", Picture{{'B', 'M', 0}}}}), V);
  EXPECT_EQ(control->HePalmLogo(), Picture{});
  EXPECT_EQ(control->LogoBytes(), PictureToBitmapBytes(Picture{}));
}

// Values that do not convert to their holder leave it as it was; a stored
// priority is never more than Reserved.
TEST_F(ControlTest, UnconvertibleValuesKeepTheHolder) {
  auto control = Load(BagOf({{"Priority", "abc"}, {"HeBeep", "abc"}, {"MaxPdbSize", "x"},
                             {"AutoStartIndex", 300}, {"QlVersion", 70000},
                             {"HeStartApp", Picture{}}, {"StayConnected", "yes"}}),
                      V);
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
  EXPECT_EQ(converters::ThreadSettings().qletcn40Present, 1);
  EXPECT_EQ(converters::ThreadSettings().qletcnxxPresent, 0);
  std::ofstream(base::SystemFolder() / "QLETCNXX.DLL") << "x";
  fs::remove(base::SystemFolder() / "qletcn40.dll");
  Load(PropertyBag());
  EXPECT_EQ(converters::ThreadSettings().qletcn40Present, 0);
  EXPECT_EQ(converters::ThreadSettings().qletcnxxPresent, 1);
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
