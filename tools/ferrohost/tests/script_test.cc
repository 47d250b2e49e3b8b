// ferrohost's script: controls, groups and settings, the property, bag,
// object and size statements, what it refuses, and values as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/ferrohost/json_lines.h"
#include "tools/ferrohost/script.h"

namespace fl::ferrohost {
namespace {

using ::testing::HasSubstr;

TEST(ScriptTest, ParsesControlsGroupsAndSettings) {
  // A # starts a comment, even after a quoted argument; lines before the first wants form group 0,
  // and each wants starts a new group.
  const Script s = ParseScript(
      "# two controls\n"
      "control low priority=0\n"
      "start refuse\n"
      "control high priority=2 build=veltrane stay=1 quickget=2\n"
      "at-start C_GetPalmUsers\n"
      "C_GetPalmDateTime\n"
      "C_GetFileinfo \"My Memo.pdb\"   # quoted\n"
      "wants\n"
      "C_Wait 2\n"
      "C_EndSync\n"
      "wants-delay 1.5\n"
      "destroy-after-completed 3\n");
  ASSERT_EQ(s.controls.size(), 2u);
  EXPECT_EQ(s.controls[0].name, "low");
  // start refuse applies to the control declared just before it.
  EXPECT_TRUE(s.controls[0].refuse);
  const ControlScript& h = s.controls[1];
  EXPECT_EQ(h.priority, 2);
  EXPECT_EQ(h.build, synccontrol::Build::kVeltrane);
  EXPECT_EQ(h.stayConnected, true);
  EXPECT_EQ(h.quickGet, 2);
  // Group 0 holds C_GetPalmDateTime and the C_GetFileinfo; group 1 holds C_Wait and C_EndSync, and
  // the last two lines are settings, not calls.
  ASSERT_EQ(h.wants.size(), 2u);
  EXPECT_EQ(h.wants[0].size(), 2u);
  // Quotes are removed, so the space stays inside one argument.
  EXPECT_EQ(h.wants[0][1].args.at(0), "My Memo.pdb");
  EXPECT_EQ(h.wants[1][1].method, "C_EndSync");
  EXPECT_EQ(h.atStart.size(), 1u);
  EXPECT_EQ(h.wantsDelaySeconds, 1.5);
  EXPECT_EQ(h.destroyAfterCompleted, 3);
  // An empty script still yields one control.
  EXPECT_EQ(ParseScript("").controls.size(), 1u);
}

TEST(ScriptTest, RefusesWhatItDoesNotUnderstand) {
  // Unknown words, missing or non-numeric or out-of-range numbers, unknown settings or builds, an
  // unclosed quote, a control name used twice and bad delays or counts must each be refused.
  for (const char* bad : {"frobnicate", "C_Wait", "C_Wait x", "C_Wait 99999", "start maybe",
                          "control", "control a build=other", "control a x", "C_GetFileinfo \"a",
                          "control a\ncontrol a", "wants-delay -1", "wants-delay 1.5s", "wants-delay 3601", "destroy-after-completed 0"}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
  try {
    ParseScript("\n\nC_Nope");
  } catch (const ScriptError& e) {
    EXPECT_THAT(e.what(), HasSubstr("line 3"));
  }
}

TEST(ScriptTest, PropertyAndBagStatements) {
  // The statement's words become its arguments: set takes a name and a value, call a name and its
  // arguments, save and load one path.
  const Script s = ParseScript(
      "control a bag=/tmp/a.bag\n"
      "at-start set Priority 2\n"
      "at-start get QuickGet\n"
      "call HS_ConduitGetCreator 0\n"
      "save \"/tmp/my bag\"\n"
      "load /tmp/a.bag\n");
  const ControlScript& c = s.controls.at(0);
  EXPECT_EQ(c.bagFile, "/tmp/a.bag");
  // With a bag, an unset setting stays empty so the bag's value is kept.
  EXPECT_FALSE(c.priority.has_value()) << "a setting not given leaves the bag's value";
  ASSERT_EQ(c.atStart.size(), 2u);
  EXPECT_EQ(c.atStart[0].method, "set");
  EXPECT_EQ(c.atStart[0].args, (std::vector<std::string>{"Priority", "2"}));
  // call, save and load are all in group 0, as none is marked at-start.
  ASSERT_EQ(c.wants.at(0).size(), 3u);
  EXPECT_EQ(c.wants[0][0].args, (std::vector<std::string>{"HS_ConduitGetCreator", "0"}));
  EXPECT_EQ(c.wants[0][1].args, std::vector<std::string>{"/tmp/my bag"});
  // Statements with too few or too many words, and an empty bag path, are refused.
  for (const char* bad : {"set Priority", "get", "get a b", "save", "load a b", "call",
                          "control a bag="}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
}

TEST(ScriptTest, FacadeControls) {
  const Script s = ParseScript(
      "control f kind=facade\n"
      "at-start set Extendet.HeBeep 0\n"
      "control c kind=control build=veltrane\n");
  ASSERT_EQ(s.controls.size(), 2u);
  EXPECT_EQ(s.controls[0].kind, ControlKind::kFacade);
  // A facade without build= is of the Veltrane build.
  EXPECT_EQ(s.controls[0].build, synccontrol::Build::kVeltrane);
  EXPECT_EQ(s.controls[1].kind, ControlKind::kSync);
  // A facade refuses any other kind or build and a refusing start; start accept is allowed.
  for (const char* bad : {"control f kind=other", "control f kind=facade build=kestramil",
                          "control f kind=facade\nstart refuse"}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
  EXPECT_NO_THROW(ParseScript("control f kind=facade build=veltrane\nstart accept"));
}

// The ink and PDB-object controls have no sessions: every line of theirs is
// a statement run once they are placed.
TEST(ScriptTest, InkAndPdbControls) {
  // For ink and PDB controls every line, including ones without at-start, is collected in atStart.
  const Script s = ParseScript(
      "control pad kind=ink bag=/tmp/pad.bag\n"
      "set ShowTbox True\n"
      "tool 4\n"
      "drag 20 40 60 80\n"
      "reassign Skribbel\n"
      "control box kind=pdb\n"
      "call RecCount\n");
  ASSERT_EQ(s.controls.size(), 2u);
  EXPECT_EQ(s.controls[0].kind, ControlKind::kInk);
  EXPECT_EQ(s.controls[0].bagFile, "/tmp/pad.bag");
  ASSERT_EQ(s.controls[0].atStart.size(), 4u);
  EXPECT_TRUE(s.controls[0].wants.empty());
  // drag keeps its four coordinates as text.
  EXPECT_EQ(s.controls[0].atStart[2].args, (std::vector<std::string>{"20", "40", "60", "80"}));
  EXPECT_EQ(s.controls[1].kind, ControlKind::kPdb);
  EXPECT_EQ(s.controls[1].atStart.size(), 1u);
  // Session settings, session lines, a tool outside 1..5, a drag without four numbers, a tool for
  // a PDB control or outside any control, and an unknown kind are all refused.
  for (const char* bad : {"control p kind=ink priority=2", "control p kind=pdb build=kestramil",
                          "control p kind=ink\nstart accept", "control p kind=ink\nwants",
                          "control p kind=ink\nC_GetPalmInfo", "control p kind=ink\ntool 6",
                          "control p kind=ink\ndrag 1 2 3", "control p kind=ink\ndrag 1 2 3 x",
                          "control p kind=pdb\ntool 1", "tool 1", "control p kind=brush"}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
  // A tool out of range names the range and the tools.
  for (const char* tool : {"0", "6", "x"}) {
    try {
      ParseScript(std::string("control p kind=ink\ntool ") + tool);
      ADD_FAILURE() << tool;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("line 2: tool is 1..5 (Line, Pencil, Eraser, Box, Circle), not \"") + tool + "\"");
    }
  }
}

TEST(ScriptTest, ObjectsAndSizes) {
  const Script s = ParseScript(
      "control b kind=object progid=Dralven.DralvenCtl\n"
      "at-start set 0x68030002 1\n"
      "control c\n"
      "at-start size 1000 -20\n");
  ASSERT_EQ(s.controls.size(), 2u);
  EXPECT_EQ(s.controls[0].progId, "Dralven.DralvenCtl");
  EXPECT_EQ(s.controls[1].atStart.at(0).method, "size");
  // An object needs a ProgID, a ProgID needs kind=object, and an object takes neither a bag nor
  // session lines; size needs two numbers.
  for (const char* bad : {"control b kind=object", "control b progid=A.B",
                          "control b kind=object progid=A.B bag=x.bag",
                          "control b kind=object progid=A.B\nC_GetPalmInfo", "size 1",
                          "size a 2"}) {
    EXPECT_THROW(ParseScript(bad), ScriptError) << bad;
  }
}

// A script that names a control only by its ProgID places the control its
// class makes, with that kind's lines; an object of any other class keeps no
// bag; an argument's quotes are kept apart.
TEST(ScriptTest, ControlsKnownOnlyByTheirProgId) {
  // Maps a ProgID to its class: a known sync, facade or ink class, an empty class for any other
  // object, nothing for an unregistered one.
  const ClassOfProgId classOf = [](std::string_view progId) -> std::optional<ObjectClass> {
    if (progId == "Kestramil.Ferrolink") return ObjectClass{ControlKind::kSync, synccontrol::Build::kKestramil};
    if (progId == "Veltrane.QletFL") return ObjectClass{ControlKind::kFacade, synccontrol::Build::kVeltrane};
    if (progId == "Kestramil.Skribbel") return ObjectClass{ControlKind::kInk, synccontrol::Build::kKestramil};
    if (progId == "Any.Object") return ObjectClass{};
    return std::nullopt;
  };
  // Each control is an object known only by its ProgID, so its lines must fit the kind its class
  // has.
  const Script s = ParseScript(
      "control s kind=object progid=Kestramil.Ferrolink priority=2\n"
      "C_GetPalmDir 0\n"
      "control f kind=object progid=Veltrane.QletFL\n"
      "call CopyTableToPalmPilot a.dbf LBQL \"\" 0 4 1\n"
      "control i kind=object progid=Kestramil.Skribbel bag=i.bag\n"
      "tool 4\n"
      "save i.bag\n"
      "control o kind=object progid=Any.Object\n"
      "call .Item 0 \"0\"\n",
      classOf);
  ASSERT_EQ(s.controls.size(), 4u);
  EXPECT_EQ(s.controls[0].kind, ControlKind::kSync);
  // byProgId marks a control whose kind came from its class; the plain object has none and so is
  // false.
  EXPECT_TRUE(s.controls[0].byProgId);
  // Settings of the class's kind, such as priority, are accepted.
  EXPECT_EQ(s.controls[0].priority, 2);
  EXPECT_EQ(s.controls[0].wants.at(0).at(0).method, "C_GetPalmDir");
  EXPECT_EQ(s.controls[1].kind, ControlKind::kFacade);
  EXPECT_EQ(s.controls[1].build, synccontrol::Build::kVeltrane);
  EXPECT_EQ(s.controls[2].kind, ControlKind::kInk);
  EXPECT_EQ(s.controls[2].atStart.at(0).method, "tool");
  EXPECT_EQ(s.controls[3].kind, ControlKind::kObject);
  EXPECT_FALSE(s.controls[3].byProgId);
  const Call& item = s.controls[3].atStart.at(0);
  // The quotes of "0" are removed from the argument and kept in quoted, so it can be told apart
  // from the unquoted 0.
  EXPECT_EQ(item.args, (std::vector<std::string>{".Item", "0", "0"}));
  EXPECT_EQ(item.quoted, (std::vector<bool>{false, false, true}));
  // A build against the class's own, bag statements on a plain object, tool outside an ink class
  // and any unregistered ProgID are refused.
  for (const char* bad : {"control s kind=object progid=Kestramil.Ferrolink build=veltrane",
                          "control o kind=object progid=Any.Object\nsave o.bag",
                          "control o kind=object progid=Any.Object\nload o.bag",
                          "control o kind=object progid=Any.Object\ntool 4",
                          "control o kind=object progid=Not.Registered\nC_GetPalmInfo"}) {
    EXPECT_THROW(ParseScript(bad, classOf), ScriptError) << bad;
  }
}

TEST(ScriptTest, JsonValues) {
  EXPECT_EQ(JsonValue(com::Variant()), "null");
  EXPECT_EQ(JsonValue(com::Variant(int16_t{-3})), "-3");
  EXPECT_EQ(JsonValue(com::Variant(uint8_t{200})), "200");
  EXPECT_EQ(JsonValue(com::Variant(true)), "true");
  EXPECT_EQ(JsonValue(com::Variant("a\"b")), "\"a\\\"b\"");
  // A picture is shown by its byte count, here 3.
  EXPECT_EQ(JsonValue(com::Variant(com::Picture{{1, 2, 3}})), "{\"picture\":3}");
  // An object reference that holds no object is written as object null.
  EXPECT_EQ(JsonValue(com::Variant::Nothing()), "{\"object\":null}");
}

}  // namespace
}  // namespace fl::ferrohost
