#include "platform/base/error_text.h"

#include <gtest/gtest.h>

namespace fl::base {
namespace {

TEST(ErrorTextTest, EachFrameShowsCodeMessageAndDetailItsOwnWay) {
  struct Case {
    const ErrorFrame& frame;
    const char* text;
    const char* detail;
    const char* shown;
  } cases[] = {
      {kDllErrorFrame, "1050Couldn't copy file to install directory.", "/r/a.prc",
       "Quillet DLL Error 1050: Couldn't copy file to install directory.\n/r/a.prc"},
      {kDllErrorFrame, "1010Unknown command type!", "", "Quillet DLL Error 1010: Unknown command type!"},
      // The box takes the first four characters as the code, digits or not.
      {kDllErrorFrame, "12", "", "Quillet DLL Error 12: "},
      {kPluginErrorFrame, "1190Could not open specified table file - ", "/d/t.dbf",
       "Quillet DLL Error 1190: Could not open specified table file - \n/d/t.dbf"},
      // A plug-in's text without a code stands whole.
      {kPluginErrorFrame, "Unknown type in CTabrelMDB::AddValue", "", "Unknown type in CTabrelMDB::AddValue"},
      {kConduitErrorFrame, "1030Could not create file on handheld - ", "ELBQL0401$ORDERS",
       "Error 1030: Could not create file on handheld - ELBQL0401$ORDERS"},
      // The dialog frames only four digits; any other text stands whole.
      {kConduitErrorFrame, "12x4 text", "", "12x4 text"},
      {kConduitErrorFrame, "Cannot find: ", "/opt/palm", "Cannot find: /opt/palm"},
      {kQddiErrorFrame, "Unable to open PDB file", "/d/t.pdb", "Unable to open PDB file\n\nPath: /d/t.pdb"},
      {kQddiErrorFrame, "1010 looks numbered", "", "1010 looks numbered\n\nPath: "},
  };
  for (const auto& c : cases) EXPECT_EQ(FramedErrorText(c.frame, c.text, c.detail), c.shown) << c.text;
}

}  // namespace
}  // namespace fl::base
