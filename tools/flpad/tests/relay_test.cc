#include "tools/flpad/relay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "platform/base/json.h"
#include "platform/base/temp.h"
#include "platform/com/com_error.h"
#include "tools/flpad/ink_relay.h"
#include "tools/flpad/props_relay.h"

namespace fl::flpad {
namespace {

namespace fs = std::filesystem;

TEST(Relay, FieldsAreCheckedBeforeTheModelSeesThem) {
  InkRelay ink;
  const gdi::Surface before = ink.Control().Pad();
  const Params bad[] = {
      {{"op", "down"}, {"b", "1"}, {"x", "abc"}, {"y", "3"}},
      {{"op", "down"}, {"b", "1"}, {"x", "3"}},                     // no y
      {{"op", "down"}, {"b", "1"}, {"x", "nan"}, {"y", "3"}},
      {{"op", "down"}, {"b", "1"}, {"x", "1e300"}, {"y", "3"}},
      {{"op", "down"}, {"b", "9"}, {"x", "3"}, {"y", "3"}},
      {{"op", "tool"}, {"t", "6"}},
      {{"op", "menu"}, {"item", "print"}},
      {{"op", "dlgok"}},                                           // no dialog open
      {{"op", "explode"}},
      {},
  };
  for (const Params& p : bad) {
    EXPECT_THROW(ink.Act(p), RelayError);
  }
  EXPECT_EQ(ink.Control().Pad(), before);
  EXPECT_EQ(ink.Control().Tool(), ink::InkTool::kLine);
}

// Texts travel as UTF-8 both ways: a typed "Grüße" is stored and shown as
// typed, and a file whose name is not UTF-8 is shown with U+FFFD for each
// bad byte and can still be picked by that shown name.
TEST(Relay, TextsTravelAsUtf8) {
  base::ScopedTempDir dir;
  const std::string cafe = "Caf\xC3\xA9.bmp";
  const std::string latin = "\xE9t\xE9.bmp";
  for (const std::string& name : {cafe, latin}) {
    std::ofstream(dir.Path() / name) << "x";
  }
  DialogRelay relay;
  relay.Open(dir.Path().string(), false, "*.bmp");
  const std::string shown = relay.Json();
  EXPECT_NE(shown.find("\"files\":[\"" + cafe + "\",\"\xEF\xBF\xBDt\xEF\xBF\xBD.bmp\"]"),
            std::string::npos)
      << shown;
  for (const std::string& name : {cafe, latin}) {
    relay.Act({{"op", "dlgfile"}, {"name", base::ValidUtf8(name)}});
    synccontrol::FileDialog d;
    d.SetDirPath(dir.Path().string());
    d.ShowModal(relay.User());
    EXPECT_EQ(d.FileName, (dir.Path() / name).string());
  }
  EXPECT_THROW(relay.Act({{"op", "dlgfile"}, {"name", "Caf\xE9.bmp"}}), RelayError);
}

TEST(Relay, PointerActionsDrawOnThePad) {
  InkRelay ink;
  ink.Act({{"op", "tool"}, {"t", "4"}});
  ink.Act({{"op", "down"}, {"b", "1"}, {"x", "20"}, {"y", "20"}});
  ink.Act({{"op", "move"}, {"b", "1"}, {"x", "60"}, {"y", "50"}});
  // While dragging, the band is drawn over a copy; the pad is untouched.
  EXPECT_EQ(ink.Control().Pad().Pixel(40, 20), gdi::kWhite);
  EXPECT_NE(ink.PadPicture(), ink.Control().Pad());
  ink.Act({{"op", "up"}, {"b", "1"}, {"x", "60"}, {"y", "50"}});
  const gdi::Surface& pad = ink.Control().Pad();
  EXPECT_EQ(pad.Pixel(40, 20), gdi::kBlack);   // top edge
  EXPECT_EQ(pad.Pixel(40, 35), gdi::kWhite);   // inside, no fill
  EXPECT_EQ(pad.Pixel(100, 100), gdi::kWhite); // outside
  EXPECT_EQ(ink.PadPicture(), pad);
}

TEST(Relay, TheDialogReplaysWhatThePersonChose) {
  base::ScopedTempDir dir;
  fs::create_directory(dir.Path() / "sub");
  DialogRelay relay;
  relay.Open(dir.Path().string(), true, "*.bmp");
  EXPECT_THROW(relay.Act({{"op", "dlgdir"}, {"name", "nowhere"}}), RelayError);
  relay.Act({{"op", "dlgdir"}, {"name", "sub"}});
  relay.Act({{"op", "dlgtype"}, {"text", "drawing"}});
  synccontrol::FileDialog d;
  d.UnlockText1();
  d.SetDirPath(dir.Path().string());
  d.ShowModal(relay.User());
  EXPECT_EQ(d.FileName, (dir.Path() / "sub" / "drawing.bmp").string());
}

class PropsRelayTest : public ::testing::Test {
 protected:
  fs::path WriteBag(const std::string& text) {
    const fs::path p = dir_.Path() / "control.bag";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  base::ScopedRoot root_;
  base::ScopedTempDir dir_;
};

TEST_F(PropsRelayTest, ApplyWritesTheEditedLineIntoTheBag) {
  const fs::path bag = WriteBag("FLBAG 1\nHeStartApp\tSTR\tMEMO\nCustomKey\tI4\t7\n");
  PropsRelay props(bag);
  props.Act({{"op", "type"}, {"box", "2"}, {"text", "Hello"}});
  props.Act({{"op", "apply"}});
  const com::PropertyBag saved = com::PropertyBag::LoadFile(bag);
  EXPECT_EQ(saved.Read("HeINFO_3_line", com::Variant("")).ToText().substr(0, 5), "Hello");
  EXPECT_EQ(saved.Read("HeStartApp", com::Variant("")).ToText(), "MEMO");
  EXPECT_EQ(saved.Read("CustomKey", com::Variant(int32_t{0})).ToText(), "7");
}

TEST_F(PropsRelayTest, TypedTextIsKeptAsTyped) {
  const fs::path bag = WriteBag("FLBAG 1\n");
  PropsRelay props(bag);
  const std::string state =
      props.Act({{"op", "type"}, {"box", "2"}, {"text", "Gr\xC3\xBC\xC3\x9F" "e"}});
  EXPECT_NE(state.find("\"Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos) << state;
  props.Act({{"op", "apply"}});
  const com::PropertyBag saved = com::PropertyBag::LoadFile(bag);
  EXPECT_EQ(saved.Read("HeINFO_3_line", com::Variant("")).ToText(),
            "Gr\xC3\xBC\xC3\x9F" "e              ");
}

TEST_F(PropsRelayTest, BadBagsAreRefusedOrReadWithoutACrash) {
  EXPECT_THROW(PropsRelay(WriteBag("")), com::ComError);
  EXPECT_THROW(PropsRelay(WriteBag("not a bag\n")), com::ComError);
  EXPECT_THROW(PropsRelay(dir_.Path() / "missing.bag"), std::exception);
  // Wrong types: each holder keeps its default.
  PropsRelay props(WriteBag("FLBAG 1\nHeBeep\tSTR\tsometimes\nHeINFO_1_line\tI4\t5\n"));
  EXPECT_NE(props.State().find("\"caption\""), std::string::npos);
}

TEST_F(PropsRelayTest, AFailedSaveLeavesTheBagAsItWas) {
  const std::string text = "FLBAG 1\nHeStartApp\tSTR\tMEMO\n";
  const fs::path bag = WriteBag(text);
  PropsRelay props(bag);
  props.Act({{"op", "type"}, {"box", "2"}, {"text", "Hello"}});
  fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string state = props.Act({{"op", "apply"}});
  fs::permissions(dir_.Path(), fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  EXPECT_NE(state.find("control.bag"), std::string::npos) << state;  // the failure names the file
  std::ifstream in(bag, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

}  // namespace
}  // namespace fl::flpad
