// The control library Kestramil.dll as a host loads it (control_library.h):
// it makes and destroys controls through its two exports, and the library
// fixes the build.
#include <gtest/gtest.h>

#include "synccontrol/control_library.h"
#include "synccontrol/tests/fake_agent.h"

namespace fl::synccontrol::testing {
namespace {

TEST(KestramilLibraryTest, MakesKestramilControls) {
  TempRoot root;
  base::VirtualClock clock;
  desktop::SimWorld world(clock);
  desktop::SimProcess& host = world.Spawn("host", nullptr);
  const ControlLibrary library(std::string(FL_BIN_DIR) + "/" +
                               ControlLibraryFileName(Build::kKestramil));
  FerrolinkOptions o;
  o.desktop = &host;
  o.build = Build::kVeltrane;  // the library decides
  ControlLibrary::Control control = library.Create(o);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetBuild(), Build::kKestramil);
  EXPECT_EQ(control->HeINFO_line(1).size(), 30u);
  bool found = false;
  for (const auto& w : host.EnumWindows()) found |= w.text == "TavPellamixAxCtrlWnd";
  EXPECT_TRUE(found);
  EXPECT_EQ(control->C_GetPalmInfo(), 1);
  control.reset();
  EXPECT_TRUE(host.EnumWindows().empty());
}

TEST(KestramilLibraryTest, ALibraryWithoutTheExportsIsRefused) {
  // Any other library of the build: it loads, but makes no controls.
  EXPECT_THROW(ControlLibrary(std::string(FL_BIN_DIR) + "/libfl_base.so"), base::LoaderError);
  EXPECT_THROW(ControlLibrary("Kestramil.dll"), base::LoaderError);  // never a bare name
}

}  // namespace
}  // namespace fl::synccontrol::testing
