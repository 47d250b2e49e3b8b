// The facade QletFL's bag: its keys in their order carrying FL1's bag, a
// round trip, and damaged or refused keys.
#include "synccontrol/tests/qletfl_fixture.h"

namespace fl::synccontrol::testing {
namespace {

// The facade's keys in their order, then FL1's bag; only values that differ
// from their defaults are stored, and StayConnected and the code page never.
TEST_F(QletFLTest, SavedKeysInTheirOrder) {
  InstallCompression();
  auto f = NewFacade();
  PropertyBag fresh;
  f->WriteProperties(fresh);
  // FL1's lines are one character narrower than the facade's defaults.
  EXPECT_THAT(fresh.Keys(), ElementsAre("HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line",
                                        "HeINFO_4_line", "HeINFO_5_line", "QL_Version", "FL1"));
  EXPECT_EQ(fresh.Read("QL_Version", {}), Variant(int32_t{40}));

  com::Dispatch& d = f->Dispatch();
  d.Put("HeStartApp", Variant("ABCD"));
  d.Put("HeTransferPdbName", Variant("OrdersTransfer"));
  DaoMdbDbfType() = 7;
  d.Put("QuickGet", Variant(2));
  d.Put("QuickSend", Variant(1));
  d.Put("QL_CreatorID", Variant("WXYZ"));
  d.Put("QL_VerMajor", Variant(3));
  d.Put("QL_VerMinor", Variant(4));
  d.Put("QuilletVersion", Variant(30));
  d.Put("StayConnected", Variant(true));
  d.Put("DbfCodePage", Variant(3));
  PropertyBag bag;
  f->WriteProperties(bag);
  // QL_Version 30 is its save default now.
  EXPECT_THAT(bag.Keys(), ElementsAre("HeINFO_1_line", "HeINFO_2_line", "HeINFO_3_line",
                                      "HeINFO_4_line", "HeINFO_5_line", "HeStartApp",
                                      "HeTransferPdbName", "DaoMdbDbFType", "QuickGet", "QuickSend",
                                      "QL_CreatorID", "QL_VerMajor", "QL_VerMinor",
                                      "QuilletVersion", "FL1"));
  EXPECT_EQ(bag.Read("QuickGet", {}), Variant(int32_t{2}));
  EXPECT_EQ(bag.Read("QL_VerMajor", {}), Variant(int16_t{3}));
  EXPECT_EQ(bag.Read("QuilletVersion", {}), Variant(int32_t{30}));
  const PropertyBag fl1 = PropertyBag::Parse(bag.Read("FL1", "").ToText());
  EXPECT_TRUE(fl1.Contains("HePictureBytse"));
  EXPECT_EQ(fl1.Read("QL_CreatorID", {}), Variant("WXYZ"));
  EXPECT_FALSE(fl1.Contains("StayConnected"));
  EXPECT_FALSE(fl1.Contains("FoxProCP"));
}

// A reloaded facade has its lines, quick modes, creator, versions and FL1's
// own state (the beep here), but neither StayConnected nor the code page;
// it starts enabled.
TEST_F(QletFLTest, BagRoundTrip) {
  InstallCompression();
  PropertyBag bag;
  {
    auto f = NewFacade();
    com::Dispatch& d = f->Dispatch();
    d.Put("HeINFO_1_line", Variant("Shop"));
    d.Put("HeStartApp", Variant("ABCD"));
    d.Put("HeTransferPdbName", Variant("OrdersTransfer"));
    d.Put("QuickGet", Variant(2));
    d.Put("QuickSend", Variant(1));
    d.Put("QL_CreatorID", Variant("WXYZ"));
    d.Put("QL_VerMajor", Variant(3));
    d.Put("QL_VerMinor", Variant(4));
    d.Put("QuilletVersion", Variant(50));
    d.Put("StayConnected", Variant(true));
    d.Put("DbfCodePage", Variant(3));
    d.Put("Enabled", Variant(false));
    f->Extendet().SetHeBeep(false);
    DaoMdbDbfType() = 7;
    f->WriteProperties(bag);
  }
  DaoMdbDbfType() = 0;
  auto f = LoadFacade(PropertyBag::Parse(bag.Serialize()));
  com::Dispatch& d = f->Dispatch();
  EXPECT_EQ(d.Get("HeINFO_1_line"), Variant("Shop" + std::string(25, ' ')));
  EXPECT_EQ(d.Get("HeStartApp"), Variant("ABCD"));
  EXPECT_EQ(d.Get("HeTransferPdbName"), Variant("OrdersTransfer"));
  EXPECT_EQ(d.Get("QuickGet"), Variant(int32_t{2}));
  EXPECT_EQ(d.Get("QuickSend"), Variant(int32_t{1}));
  EXPECT_EQ(d.Get("QL_CreatorID"), Variant("WXYZ"));
  EXPECT_EQ(d.Get("QL_VerMajor"), Variant(int16_t{3}));
  EXPECT_EQ(d.Get("QL_VerMinor"), Variant(int16_t{4}));
  EXPECT_EQ(d.Get("QuilletVersion"), Variant(int32_t{50}));
  EXPECT_EQ(DaoMdbDbfType(), 7);
  EXPECT_FALSE(f->Extendet().HeBeep());
  EXPECT_EQ(d.Get("StayConnected"), Variant(false));
  EXPECT_EQ(d.Get("DbfCodePage"), Variant(uint8_t{0}));
  EXPECT_EQ(d.Get("Enabled"), Variant(true));
}

// FL1 loads its bag first; the facade's keys, each with its default, come
// on top. A bag without FL1's state loads FL1 as designed.
TEST_F(QletFLTest, FacadeKeysOverrideFl1sBag) {
  PropertyBag fl1;
  fl1.Write("QL_CreatorID", "ABCD");
  fl1.Write("HeStartApp", "EFGH");
  fl1.Write("HeBeep", false);
  fl1.Write("QlVersion", int16_t{31});
  PropertyBag bag;
  bag.Write("HeStartApp", "IJKL");
  bag.Write("FL1", fl1.Serialize());
  auto f = LoadFacade(bag);
  EXPECT_EQ(f->Extendet().QL_CreatorID(), "LBQL");  // the facade's default
  EXPECT_EQ(f->Extendet().HeStartApp(), "IJKL");
  EXPECT_FALSE(f->Extendet().HeBeep());
  EXPECT_EQ(f->QuilletVersion(), 40);

  auto designed = LoadFacade(PropertyBag());
  EXPECT_EQ(designed->Extendet().Cnv_PdbType(), kPdbQuillet41);
  EXPECT_TRUE(designed->Extendet().HeBeep());
  EXPECT_EQ(designed->QuilletVersion(), 40);
}

// A damaged bag loads without an error: what FL1 refuses leaves FL1's value.
TEST_F(QletFLTest, DamagedBagsLoad) {
  PropertyBag fl1;
  fl1.Write("QlVersion", int16_t{35});
  fl1.Write("QL_CreatorID", "ABCD");
  struct Row {
    const char* key;
    Variant value;
    std::string creator;
    int16_t version;
    std::string transferName;
  };
  const std::vector<Row> rows = {
      {"QuilletVersion", Variant(41), "LBQL", 35, "TavlinGenericPdbTransfer"},
      {"QuilletVersion", Variant("many"), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"QL_CreatorID", Variant("ABC"), "ABCD", 40, "TavlinGenericPdbTransfer"},
      {"HeTransferPdbName", Variant("Short"), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"QL_VerMajor", Variant(99999), "LBQL", 40, "TavlinGenericPdbTransfer"},
      {"FL1", Variant("not a bag"), "LBQL", 40, "TavlinGenericPdbTransfer"},
  };
  for (const Row& row : rows) {
    PropertyBag bag;
    bag.Write("FL1", fl1.Serialize());
    bag.Write(row.key, row.value);
    std::unique_ptr<QletFL> f;
    EXPECT_NO_THROW(f = LoadFacade(bag)) << row.key;
    EXPECT_EQ(f->Extendet().QL_CreatorID(), row.creator) << row.key;
    EXPECT_EQ(f->Extendet().QL_Version(), row.version) << row.key;
    EXPECT_EQ(f->Extendet().HeTransferPdbName(), row.transferName) << row.key;
    EXPECT_TRUE(f->Enabled());
  }
}

// A key the container refuses is reported after every other key is written.
TEST_F(QletFLTest, ARefusedKeyIsReportedAfterTheOthers) {
  auto f = NewFacade();
  f->Dispatch().Put("HeStartApp", Variant("ABCD"));
  PropertyBag bag;
  bag.RefuseKey("HeStartApp");
  EXPECT_EQ(ErrorOf([&] { f->WriteProperties(bag); }).Number(), com::kErrCannotSaveProperty);
  EXPECT_FALSE(bag.Contains("HeStartApp"));
  EXPECT_TRUE(bag.Contains("QL_Version"));
  EXPECT_TRUE(bag.Contains("FL1"));
}

}  // namespace
}  // namespace fl::synccontrol::testing
