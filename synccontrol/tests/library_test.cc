// The control library Kestramil.dll as a host loads it (control_library.h):
// it makes and destroys controls through its two exports, and the library
// fixes the build.
#include <gtest/gtest.h>

#include "platform/base/loader.h"
#include "platform/com/class_registry.h"
#include "synccontrol/control_library.h"
#include "synccontrol/qletfl.h"
#include "synccontrol/tests/fake_agent.h"
#include "synccontrol/tests/fake_conduit_manager.h"

namespace fl::synccontrol::testing {
namespace {

// A root of its own and a host process on a virtual clock; the fakes of
// HotSync Manager's conduit manager and of the start of outside programs.
class KestramilLibraryTest : public ::testing::Test {
 protected:
  // Options for a control in the host, with the fakes.
  FerrolinkOptions WithFakes() {
    FerrolinkOptions o;
    o.desktop = &host_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    return o;
  }

  TempRoot root_;
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  desktop::SimProcess& host_ = world_.Spawn("host", nullptr);
  FakeConduitManager manager_;
  RecordingStarter starter_;
};

TEST_F(KestramilLibraryTest, MakesKestramilControls) {
  const ControlLibrary library(std::string(FL_BIN_DIR) + "/" +
                               ControlLibraryFileName(Build::kKestramil));
  FerrolinkOptions o;
  o.desktop = &host_;
  o.build = Build::kVeltrane;  // the library decides
  ControlLibrary::Control control = library.Create(o);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetBuild(), Build::kKestramil);
  EXPECT_EQ(control->HeINFO_line(1).size(), 30u);
  bool found = false;
  for (const auto& w : host_.EnumWindows()) found |= w.text == "TavPellamixAxCtrlWnd";
  EXPECT_TRUE(found);
  EXPECT_EQ(control->C_GetPalmInfo(), 1);
  control.reset();
  EXPECT_TRUE(host_.EnumWindows().empty());
}

// The Veltrane library makes the Veltrane build: narrower lines, the beep
// and the logo among its members.
// A host that knows only the ProgIDs: each library registers its class, and
// the class object the registry makes hands out the library's functions.
TEST_F(KestramilLibraryTest, TheSyncControlAndTheFacadeAreMadeByProgId) {
  for (const char* file : {"Kestramil.dll", "Veltrane.dll"}) {
    const base::Library library(std::filesystem::canonical(std::string(FL_BIN_DIR) + "/" + file));
    ASSERT_EQ(library.RequireFunction<int32_t()>("DllRegisterServer")(), 0) << file;
  }
  const auto control = com::CreateInstanceAs<IControlClass>(kControlProgId);
  EXPECT_EQ(control->ControlBuild(), Build::kKestramil);
  const ControlLibrary controls(*control, com::FindClass(kControlProgId)->library);
  ControlLibrary::Control made = controls.Create(WithFakes());
  EXPECT_EQ(made->GetBuild(), Build::kKestramil);
  EXPECT_EQ(made->HeINFO_line(1).size(), 30u);
  made.reset();

  const auto facadeClass = com::CreateInstanceAs<IFacadeClass>("veltrane.qletfl");
  const FacadeLibrary facades(*facadeClass, com::FindClass(kFacadeProgId)->library);
  QletFLOptions fo;
  fo.desktop = &host_;
  fo.conduitManager = &manager_;
  fo.programStarter = &starter_;
  FacadeLibrary::Facade facade = facades.Create(fo);
  EXPECT_EQ(facade->Extendet().GetBuild(), Build::kVeltrane);
  facade.reset();

  // Each class is its own library's: neither answers for the other.
  EXPECT_THROW(com::CreateInstanceAs<IFacadeClass>(kControlProgId), com::ComError);
  EXPECT_THROW(com::CreateInstanceAs<IControlClass>(kFacadeProgId), com::ComError);
  EXPECT_EQ(com::FindClass(kFacadeProgId)->library.filename(), "Veltrane.dll");
}

TEST_F(KestramilLibraryTest, VeltraneMakesVeltraneControls) {
  const ControlLibrary library(std::string(FL_BIN_DIR) + "/" +
                               ControlLibraryFileName(Build::kVeltrane));
  FerrolinkOptions o = WithFakes();
  ControlLibrary::Control control = library.Create(o);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetBuild(), Build::kVeltrane);
  control->ReadProperties(com::PropertyBag());
  EXPECT_EQ(control->HeINFO_line(1).size(), 29u);
  EXPECT_EQ(control->Dispatch().Get("HeBeep"), com::Variant(true));
  com::PropertyBag saved;
  control->WriteProperties(saved);
  EXPECT_TRUE(saved.Contains("HePictureBytse"));
}

TEST_F(KestramilLibraryTest, ALibraryWithoutTheExportsIsRefused) {
  // Any other library of the build: it loads, but makes no controls.
  EXPECT_THROW(ControlLibrary(std::string(FL_BIN_DIR) + "/libfl_base.so"), base::LoaderError);
  EXPECT_THROW(ControlLibrary("Kestramil.dll"), base::LoaderError);  // never a bare name
}

// A host that loads the library reaches the control's properties by name
// through its dispatch interface, and the errors come back across the
// library's boundary.
TEST_F(KestramilLibraryTest, PropertiesByNameAcrossTheLibrary) {
  const ControlLibrary library(std::string(FL_BIN_DIR) + "/Kestramil.dll");
  FerrolinkOptions o = WithFakes();
  ControlLibrary::Control control = library.Create(o);
  com::PropertyBag bag;
  bag.Write("HeINFO_1_line", "From the bag");
  control->ReadProperties(bag);
  EXPECT_EQ(control->SequenceNumber(), 1);
  com::Dispatch& d = control->Dispatch();
  EXPECT_EQ(d.Get("HeINFO_1_line").ToText(), "From the bag" + std::string(18, ' '));
  d.Put("Priority", 5397);
  EXPECT_EQ(d.Get("priority"), com::Variant(3));
  try {
    d.Put("QL_Version", 41);
    ADD_FAILURE() << "QL_Version 41 was taken";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), -4568);
    EXPECT_EQ(e.Description(), "Wrong Quillet Version");
  }
  com::PropertyBag saved;
  control->WriteProperties(saved);
  EXPECT_EQ(saved.Read("Priority", {}), com::Variant(int16_t{3}));
  // No compression library in this root: the load forced the send mode.
  EXPECT_EQ(saved.Read("QuickSend", {}), com::Variant(int16_t{3}));
}

}  // namespace
}  // namespace fl::synccontrol::testing
