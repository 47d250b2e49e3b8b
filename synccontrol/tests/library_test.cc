// The control library Kestramil.dll: a host makes and destroys controls
// through its two exports, and the library fixes the build.
#include <gtest/gtest.h>

#include "platform/base/loader.h"
#include "synccontrol/tests/fake_agent.h"

namespace fl::synccontrol::testing {
namespace {

TEST(KestramilLibraryTest, MakesKestramilControls) {
  TempRoot root;
  base::VirtualClock clock;
  desktop::SimWorld world(clock);
  desktop::SimProcess& host = world.Spawn("host", nullptr);
  base::Library library(std::string(FL_BIN_DIR) + "/Kestramil.dll");
  auto create = library.RequireFunction<Ferrolink*(const FerrolinkOptions*)>("FerrolinkCreate");
  auto destroy = library.RequireFunction<void(Ferrolink*)>("FerrolinkDestroy");
  FerrolinkOptions o;
  o.desktop = &host;
  o.build = Build::kVeltrane;  // the library decides
  Ferrolink* control = create(&o);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetBuild(), Build::kKestramil);
  EXPECT_EQ(control->HeINFO_line(1).size(), 30u);
  bool found = false;
  for (const auto& w : host.EnumWindows()) found |= w.text == "TavPellamixAxCtrlWnd";
  EXPECT_TRUE(found);
  EXPECT_EQ(control->C_GetPalmInfo(), 1);
  destroy(control);
}

}  // namespace
}  // namespace fl::synccontrol::testing
