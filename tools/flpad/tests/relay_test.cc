#include "platform/base/testing/temp.h"
#include "tools/flpad/relay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "platform/base/json.h"
#include "platform/base/paths.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/com/property_bag.h"
#include "synccontrol/ferrolink.h"
#include "tools/flpad/ink_relay.h"
#include "tools/flpad/props_relay.h"

namespace fl::flpad {
namespace {

namespace fs = std::filesystem;

// A dialog action as the page sends it.
void Act(DialogRelay& relay, const Params& p) {
  relay.Handle(p.at("op"), p, [] {});
}

// Each test that shows the ink pad has its own root, where the build's
// Kestramil.dll is registered, so that the relay makes the ink control by
// name as flpad does.
class InkRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com::RegisterClass(ink::kSkribbelProgId, fs::canonical(fs::path(FL_BIN_DIR) / "Kestramil.dll"));
  }
  // A state's member, as text ("" when missing).
  static std::string Member(const std::string& state, const std::string& key) {
    const size_t at = state.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 3;
    const size_t end = state.find_first_of(",}", state[from] == '"' ? state.find('"', from + 1) : from);
    return state.substr(from, end - from);
  }
  // Opens the Save As dialog of the pad's menu and types `name` into it.
  static void SaveAs(InkRelay& ink, const fs::path& folder, const std::string& name) {
    ink.Act({{"op", "menu"}, {"item", "save"}});
    ink.Act({{"op", "dlgdir"}, {"name", ".."}});  // leave the library's folder
    SetFolder(ink, folder);
    ink.Act({{"op", "dlgtype"}, {"text", name}});
  }
  static void SetFolder(InkRelay& ink, const fs::path& folder) {
    // The dialog goes up to "/", then down the folder's parts.
    for (int i = 0; i < 64; ++i) ink.Act({{"op", "dlgdir"}, {"name", ".."}});
    for (const auto& part : folder.relative_path()) {
      ink.Act({{"op", "dlgdir"}, {"name", part.string()}});
    }
  }
  base::ScopedRoot root_;
  base::ScopedTempDir dir_;
};

TEST_F(InkRelayTest, FieldsAreCheckedBeforeTheModelSeesThem) {
  InkRelay ink;
  const gdi::Surface before = ink.Control().Face().Pad();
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
  EXPECT_EQ(ink.Control().Face().Pad(), before);
  EXPECT_EQ(ink.Control().Face().Tool(), ink::InkTool::kLine);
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
    Act(relay, {{"op", "dlgfile"}, {"name", base::ValidUtf8(name)}});
    synccontrol::FileDialog d;
    d.SetDirPath(dir.Path().string());
    d.ShowModal(relay.User());
    EXPECT_EQ(d.FileName, (dir.Path() / name).string());
  }
  EXPECT_THROW(Act(relay, {{"op", "dlgfile"}, {"name", "Caf\xE9.bmp"}}), RelayError);
}

TEST_F(InkRelayTest, PointerActionsDrawOnThePad) {
  InkRelay ink;
  ink.Act({{"op", "tool"}, {"t", "4"}});
  ink.Act({{"op", "down"}, {"b", "1"}, {"x", "20"}, {"y", "20"}});
  ink.Act({{"op", "move"}, {"b", "1"}, {"x", "60"}, {"y", "50"}});
  // While dragging, the band is drawn over a copy; the pad is untouched.
  EXPECT_EQ(ink.Control().Face().Pad().Pixel(40, 20), gdi::kWhite);
  EXPECT_NE(ink.PadPicture(), ink.Control().Face().Pad());
  ink.Act({{"op", "up"}, {"b", "1"}, {"x", "60"}, {"y", "50"}});
  const gdi::Surface& pad = ink.Control().Face().Pad();
  EXPECT_EQ(pad.Pixel(40, 20), gdi::kBlack);   // top edge
  EXPECT_EQ(pad.Pixel(40, 35), gdi::kWhite);   // inside, no fill
  EXPECT_EQ(pad.Pixel(100, 100), gdi::kWhite); // outside
  EXPECT_EQ(ink.PadPicture(), pad);
  // Clear is the control's EraseInk.
  ink.Act({{"op", "erase"}});
  EXPECT_EQ(pad.Pixel(40, 20), gdi::kWhite);
}

TEST(Relay, TheDialogReplaysWhatThePersonChose) {
  base::ScopedTempDir dir;
  fs::create_directory(dir.Path() / "sub");
  DialogRelay relay;
  relay.Open(dir.Path().string(), true, "*.bmp");
  EXPECT_THROW(Act(relay, {{"op", "dlgdir"}, {"name", "nowhere"}}), RelayError);
  Act(relay, {{"op", "dlgdir"}, {"name", "sub"}});
  Act(relay, {{"op", "dlgtype"}, {"text", "drawing"}});
  synccontrol::FileDialog d;
  d.UnlockNameBox();
  d.SetDirPath(dir.Path().string());
  d.ShowModal(relay.User());
  EXPECT_EQ(d.FileName, (dir.Path() / "sub" / "drawing.bmp").string());
}

// Save As over an existing picture asks first, and waits for the person's
// answer: Cancel keeps the dialog open and the file as it was, OK replaces
// it.
TEST_F(InkRelayTest, SaveAsOverAnExistingPictureAsksFirst) {
  const fs::path file = dir_.Path() / "pic.bmp";
  std::ofstream(file) << "old";
  InkRelay ink;
  ink.Act({{"op", "down"}, {"b", "1"}, {"x", "10"}, {"y", "10"}});
  ink.Act({{"op", "up"}, {"b", "1"}, {"x", "50"}, {"y", "10"}});
  SaveAs(ink, dir_.Path(), "pic");
  for (const char* answer : {"cancel", "ok"}) {
    const std::string asked = ink.Act({{"op", "dlgok"}});
    EXPECT_EQ(Member(asked, "question"), "\"OverWrite pic.bmp\"") << asked;
    EXPECT_EQ(Member(asked, "open"), "true");
    EXPECT_EQ(base::ReadWholeText(file), "old");
    // While the question waits, the dialog takes nothing else.
    EXPECT_THROW(ink.Act({{"op", "dlgok"}}), RelayError);
    EXPECT_THROW(ink.Act({{"op", "dlgcancel"}}), RelayError);
    const std::string answered = ink.Act({{"op", "dlgquestion"}, {"answer", answer}});
    EXPECT_EQ(Member(answered, "question"), "") << answered;
    if (std::string(answer) == "cancel") {
      EXPECT_EQ(Member(answered, "open"), "true");
      EXPECT_EQ(base::ReadWholeText(file), "old");
    } else {
      EXPECT_EQ(Member(answered, "open"), "false");
      EXPECT_NE(answered.find("Saved " + file.string()), std::string::npos) << answered;
    }
  }
  EXPECT_EQ(base::ReadWholeText(file).substr(0, 2), "BM");
  EXPECT_THROW(ink.Act({{"op", "dlgquestion"}, {"answer", "ok"}}), RelayError);
}

// A name the dialog refuses leaves it open, says why, and writes nothing.
TEST_F(InkRelayTest, RefusedNamesAreShown) {
  fs::create_directory(dir_.Path() / "sub");
  InkRelay ink;
  SaveAs(ink, dir_.Path(), "x");
  for (const std::string& name : {(dir_.Path() / "elsewhere" / "x.bmp").string(),
                                 std::string("sub/x.bmp"), std::string(".."), std::string("a\\b")}) {
    ink.Act({{"op", "dlgtype"}, {"text", name}});
    const std::string state = ink.Act({{"op", "dlgok"}});
    EXPECT_EQ(Member(state, "open"), "true") << name;
    EXPECT_NE(Member(state, "refusal").find("is not a file name"), std::string::npos) << state;
  }
  EXPECT_FALSE(fs::exists(dir_.Path() / "sub" / "x.bmp"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "x.bmp"));
  // The reason goes with the next action.
  ink.Act({{"op", "dlgtype"}, {"text", "x"}});
  EXPECT_EQ(Member(ink.Act({{"op", "dlgtype"}, {"text", "y"}}), "refusal"), "\"\"");
}

// A file the pad cannot load is said so; the pad stays as it was.
TEST_F(InkRelayTest, AFileThatCannotBeLoadedIsShown) {
  std::ofstream(dir_.Path() / "notes.gif") << "not a picture";
  InkRelay ink;
  ink.Act({{"op", "menu"}, {"item", "load"}});
  SetFolder(ink, dir_.Path());
  const std::string unpicked = ink.Act({{"op", "dlgok"}});
  EXPECT_NE(Member(unpicked, "refusal").find("Pick a file"), std::string::npos) << unpicked;
  ink.Act({{"op", "dlgfile"}, {"name", "notes.gif"}});
  const std::string state = ink.Act({{"op", "dlgok"}});
  EXPECT_NE(state.find("The picture cannot be loaded: " + (dir_.Path() / "notes.gif").string()),
            std::string::npos)
      << state;
}

TEST(InkRelayByName, WithoutTheRegisteredClassThereIsNoPad) {
  base::ScopedRoot root;
  try {
    InkRelay ink;
    ADD_FAILURE() << "made without a registration";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), com::kErrCannotCreateObject);
  }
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

// A bag as a new control of the build saves it, as a host's "save" writes
// it, with the text of line 1 (each build keeps it at its own width).
fs::path SaveControlBag(const fs::path& file, synccontrol::Build build, const std::string& line1) {
  synccontrol::FerrolinkOptions options;
  options.build = build;
  synccontrol::Ferrolink control(options);
  control.InitProperties();
  control.Dispatch().Put("HeINFO_1_line", com::Variant(line1));
  com::PropertyBag bag;
  control.WriteProperties(bag);
  bag.SaveFile(file);
  return file;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page belongs to the Veltrane control: the bag of a Kestramil control
// (lines of 30 and 20 characters, no beep or logo) is refused, saying why and
// what to open instead, and stays as it was.
TEST_F(PropsRelayTest, AKestramilBagIsRefusedAndKeptAsItWas) {
  const fs::path bag =
      SaveControlBag(dir_.Path() / "host.bag", synccontrol::Build::kKestramil, "123456789012345678901234567890");
  const std::string before = Bytes(bag);
  ASSERT_NE(before.find("123456789012345678901234567890"), std::string::npos) << before;
  try {
    PropsRelay props(bag);
    ADD_FAILURE() << "a Kestramil bag was opened";
  } catch (const com::ComError& e) {
    EXPECT_NE(e.Description().find("Kestramil"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("build=veltrane"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(Bytes(bag), before);
}

// Apply writes what the page changed and nothing else: with nothing typed
// the bag stays byte for byte, a text wider than the page keeps it (here a
// line of 30 characters, which the Veltrane control holds at 29) and keys
// the control would write otherwise are not added; a typed line changes
// that line alone.
TEST_F(PropsRelayTest, ApplyChangesOnlyWhatWasTyped) {
  const std::string wide = "123456789012345678901234567890";
  const fs::path bag = SaveControlBag(dir_.Path() / "control.bag", synccontrol::Build::kVeltrane, "");
  com::PropertyBag edited = com::PropertyBag::LoadFile(bag);
  edited.Write("HeINFO_1_line", com::Variant(wide));
  edited.Write("CustomKey", com::Variant(int32_t{7}));
  edited.SaveFile(bag);
  const std::string before = Bytes(bag);
  {
    // flpad answers on other threads than the one that loaded the control.
    PropsRelay props(bag);
    std::string state;
    std::thread([&] { state = props.Act({{"op", "apply"}}); }).join();
    EXPECT_NE(state.find("Saved "), std::string::npos) << state;
    EXPECT_EQ(Bytes(bag), before);
  }
  for (const std::string box : {"0", "2"}) {
    SCOPED_TRACE("box " + box);
    std::ofstream(bag, std::ios::binary) << before;
    PropsRelay props(bag);
    std::thread([&] {
      props.Act({{"op", "type"}, {"box", box}, {"text", "Hello from K\xC3\xB6ln"}});
      props.Act({{"op", "apply"}});
    }).join();
    const com::PropertyBag was = com::PropertyBag::Parse(before);
    const com::PropertyBag now = com::PropertyBag::LoadFile(bag);
    const std::string typedKey = box == "0" ? "HeINFO_1_line" : "HeINFO_3_line";
    EXPECT_EQ(now.Keys(), was.Keys());
    for (const std::string& key : was.Keys()) {
      if (key == typedKey) continue;
      EXPECT_TRUE(now.Read(key, com::Variant()) == was.Read(key, com::Variant())) << key;
    }
    // 15 characters, padded to the line's width (29 or 19).
    EXPECT_EQ(now.Read(typedKey, com::Variant("")).ToText(),
              "Hello from K\xC3\xB6ln" + std::string(box == "0" ? 14 : 4, ' '));
  }
}

}  // namespace
}  // namespace fl::flpad
