// The persistence handlers against the key table of each build: what a new
// control stores, every key's stored type and value and its way back, the
// widths and switches a load takes, and a key the bag refuses.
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

constexpr Build K = Build::kKestramil;
constexpr Build V = Build::kVeltrane;

class PersistenceTest : public ControlTest, public ::testing::WithParamInterface<Build> {};

// Each TEST_P of this suite runs once per build, as set by the INSTANTIATE_TEST_SUITE_P at the end
// of the file.
TEST_P(PersistenceTest, NewControlStoresOnlyWhatDiffersFromTheSaveDefaults) {
  const Build build = GetParam();
  auto control = Make(build);
  // InitProperties is the path for a newly placed control, as opposed to Load from a bag, so this
  // checks what a fresh control writes.
  control->InitProperties();
  PropertyBag bag;
  control->WriteProperties(bag);
  // A key appears only when its value differs from the save default. The key order is part of the
  // check, because ElementsAreArray compares position by position.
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
    // Even an empty picture is stored as bytes, those PictureToBitmapBytes makes of Picture{}.
    EXPECT_EQ(bag.Read("HePictureBytse", {}), Variant(PictureToBitmapBytes(Picture{})));
  }
}

// Every key: the property that sets it, the value given, what is stored
// (type and value), and the same values after a load from the bag, also
// through the bag's file form.
TEST_P(PersistenceTest, EveryKeyRoundTrips) {
  const Build build = GetParam();
  const bool k = build == K;
  // Compression must be present before the load, or the QuickSend 2 and QuickGet 1 puts below are
  // refused with the "Compress" error.
  InstallCompression();
  const Picture picture{SolidBmp(8, 8, 0)};
  // Info and Cnv_PalmPdbName have no property that sets them, so only a load can give them values;
  // their rows expect these loaded texts back in the bag.
  auto control = Load(BagOf({{"Info", "Call us"}, {"Cnv_PalmPdbName", "PalmName"}}), build);
  struct Row {
    std::string key;
    std::string property;  // "" for a key no property sets
    Variant value;
    Variant stored;
    bool veltraneOnly = false;
  };
  // Rows follow the order of the key table, which is checked below. Examples: UniCodeStr true is
  // stored under DblByte as int16_t 1; Priority given as int 1 is stored as int16_t 1; Cnv_CRID
  // "AB" is padded to "AB  "; HeINFO_1_line "One" is padded to 30 characters in Kestramil or 29 in
  // Veltrane.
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
  // Of the 39 rows, 4 are Veltrane-only, which gives the 35 keys expected from Kestramil below.
  ASSERT_EQ(rows.size(), 39u);
  // At run time the HePalmLogo put is refused with 382, as AssignmentErrors shows.
  site_.userMode = false;  // the logo picture is set at design time
  for (const Row& row : rows) {
    // Rows with no property only describe a stored value that is derived or was loaded, so nothing
    // is put for them.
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
    // Missing as the default makes an absent key fail against any expected value, including an
    // empty text.
    EXPECT_EQ(bag.Read(row.key, Variant(com::Missing{})), row.stored) << row.key;
  }
  EXPECT_THAT(bag.Keys(), ElementsAreArray(order)) << "the order of the key table";

  const fs::path file = root_.Path() / "control.bag";
  bag.SaveFile(file);
  // The same checks run on the bag in memory and on the bag read back from its file form.
  for (const PropertyBag& source : {bag, PropertyBag::LoadFile(file)}) {
    auto loaded = Load(source, build);
    for (const Row& row : rows) {
      if ((row.veltraneOnly && k) || row.property.empty()) continue;
      // Compared with the original control rather than row.value, because Get returns values the
      // setter already normalised, such as padded lines.
      EXPECT_EQ(loaded->Dispatch().Get(row.property), control->Dispatch().Get(row.property))
          << row.property;
    }
    EXPECT_EQ(loaded->AutoStartConduitParent(), control->AutoStartConduitParent());
    EXPECT_EQ(loaded->Info(), "Call us");
    EXPECT_EQ(loaded->LogoBytes(), control->LogoBytes());
    PropertyBag again;
    loaded->WriteProperties(again);
    // Writing a loaded control must give byte-identical serialised output, so a load followed by a
    // save loses and adds nothing.
    EXPECT_EQ(again.Serialize(), bag.Serialize());
  }
}

TEST_P(PersistenceTest, LoadedValuesEqualToASaveDefaultAreNotStoredAgain) {
  const Build build = GetParam();
  // AutoStartIndex 0, QL_CreatorID "LBQL" and Priority 0 are all save defaults; Cnv_CRID "XX" is
  // not.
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
  // Without the key, a load gives AutoStartIndex 1, so the loaded 0 becomes 1 after a save and a
  // reload.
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
  // Only "5397", with surrounding spaces ignored, turns the switch on; another number, empty text,
  // a missing setting or non-numeric text leaves it off.
  const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
      {"5397", true}, {" 5397 ", true}, {"5396", false}, {"", false}, {std::nullopt, false},
      {"x", false}};
  for (const auto& [setting, on] : rows) {
    if (setting) {
      registry::SaveSetting("Ferrolink", "Debug", "Value", *setting);
    } else {
      registry::DeleteSetting("Ferrolink", "Debug", "Value");
    }
    // The switch is read from the setting at load, so each row loads a fresh control after
    // changing the setting.
    EXPECT_EQ(Load(PropertyBag(), build)->DebugSwitch(), on) << setting.value_or("(missing)");
  }
}

// A refused key: the Kestramil build stops there, the Veltrane build writes
// every other key; both hand the refusal to the container.
TEST_P(PersistenceTest, RefusedKey) {
  const Build build = GetParam();
  auto control = Load(PropertyBag(), build);
  PropertyBag bag;
  // The bag refuses writes of this key, and the error surfaces from WriteProperties.
  bag.RefuseKey("AutoStartIndex");
  EXPECT_EQ(ErrorOf([&] { control->WriteProperties(bag); }).Number(), com::kErrCannotSaveProperty);
  // DblByte comes before AutoStartIndex in the key order, so both builds have already written it.
  EXPECT_TRUE(bag.Contains("DblByte"));
  EXPECT_FALSE(bag.Contains("AutoStartIndex"));
  // Keys after the refused one are present only in Veltrane, which goes on writing after the
  // refusal.
  EXPECT_EQ(bag.Contains("AutoStartConduitParent"), build == V);
  EXPECT_EQ(bag.Contains("HeINFO_4_line"), build == V);
}

INSTANTIATE_TEST_SUITE_P(Builds, PersistenceTest, ::testing::Values(K, V));

// What a load from an empty bag does in each environment: the compression
// library (present, missing, not a library, a library without Zinit) and the

}  // namespace
}  // namespace fl::synccontrol::testing
