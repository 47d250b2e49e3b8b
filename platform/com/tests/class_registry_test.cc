/*
 * Tests the class registry with a real test library. It covers registering, finding, listing and
 * unregistering ProgIDs ignoring case, and refusing bad registrations. It then creates objects
 * through their factory exports and reads the library's exported live-object counter to check that
 * each object was released. Failures to create an object are expected as 429 and a missing
 * interface as 430, each with the ProgID as source.
 */
#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include "platform/base/loader.h"

namespace fl::com {
namespace {

// The library every test loads. Its exported FlTestLiveObjects counter is how tests check
// releases.
const std::filesystem::path kTestLibrary = std::filesystem::path(FL_BIN_DIR) / "FlComTestClass.dll";

class ClassRegistryTest : public ::testing::Test {
 protected:
  fl::base::ScopedRoot root_;
};

// Returns 0 when fn completes, so a test can tell success from any ComError. Other exception types
// pass through.
int32_t ErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e.Number();
  }
  return 0;
}

int LiveObjects() {
  // The registry keeps the library loaded; a second handle reaches the same
  // copy and its counters.
  fl::base::Library lib(kTestLibrary);
  // Objects made by that library and not yet released, counted across all of its factories.
  return lib.RequireFunction<int()>("FlTestLiveObjects")();
}

TEST_F(ClassRegistryTest, RegistrationsRoundTripAndIgnoreCase) {
  RegisterClass("FlTest.Notify", kTestLibrary);
  // The third argument names the factory export. Without it the registration uses
  // kDefaultFactoryExport, as the check of reg->factory shows.
  RegisterClass("Other.Class", "/opt/x/Other.dll", "OtherFactory");
  auto reg = FindClass("fltest.NOTIFY");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->progId, "FlTest.Notify");
  EXPECT_EQ(reg->library, kTestLibrary);
  EXPECT_EQ(reg->factory, kDefaultFactoryExport);

  // Listed in registration order, each with the spelling it was registered under.
  auto all = ListClasses();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].progId, "FlTest.Notify");
  EXPECT_EQ(all[1].progId, "Other.Class");
  EXPECT_EQ(all[1].factory, "OtherFactory");

  // Registering the same ProgID in another case replaces its library, as the FindClass check after
  // it shows.
  RegisterClass("FLTEST.notify", "/new/place.dll");
  EXPECT_EQ(FindClass("FlTest.Notify")->library, "/new/place.dll");
  EXPECT_TRUE(UnregisterClass("FlTest.Notify"));
  EXPECT_FALSE(UnregisterClass("FlTest.Notify"));
  EXPECT_FALSE(FindClass("FlTest.Notify"));
}

// Each bad registration throws kErrInvalidProcedureCall: an empty ProgID, a backslash, a newline,
// a relative library path or an empty factory name. None of them is kept.
TEST_F(ClassRegistryTest, RefusesWhatCannotBeRegistered) {
  EXPECT_EQ(ErrorOf([] { RegisterClass("", kTestLibrary); }), kErrInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { RegisterClass("A\\B", kTestLibrary); }), kErrInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { RegisterClass("A\nB", kTestLibrary); }), kErrInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { RegisterClass("A.B", "relative/lib.dll"); }), kErrInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { RegisterClass("A.B", kTestLibrary, ""); }), kErrInvalidProcedureCall);
  EXPECT_TRUE(ListClasses().empty());
}

TEST_F(ClassRegistryTest, CreatesAnObjectThroughItsLibrary) {
  RegisterClass("FlTest.Notify", kTestLibrary);
  // Read after registering and before creating, so only this object's creation and release move
  // the count.
  const int before = LiveObjects();
  {
    auto notify = CreateInstanceAs<IPDClientNotify>("fltest.notify");
    ASSERT_TRUE(notify);
    EXPECT_EQ(LiveObjects(), before + 1);
    EXPECT_FALSE(notify->IPDClientNotify_BeginProcess());
    EXPECT_EQ(notify->IPDClientNotify_GetConduitInfo(0, 0, 0, "").ToText(), "Test Conduit");
    // 268435456 is 0x10000000, the Int32 the test library returns for info type 1. Type 4 falls to
    // its default case and gives Empty.
    EXPECT_EQ(notify->IPDClientNotify_GetConduitInfo(1, 0, 0, ""), Variant(268435456));
    EXPECT_EQ(notify->IPDClientNotify_GetConduitInfo(3, 0, 0, ""), Variant(1.0));
    EXPECT_TRUE(notify->IPDClientNotify_GetConduitInfo(4, 0, 0, "").IsEmpty());
  }
  EXPECT_EQ(LiveObjects(), before);  // released through its library
}

// The library's ComError keeps its number, source and description when it is thrown through the
// interface call.
TEST_F(ClassRegistryTest, ErrorsOfTheSessionCrossTheLibraryBoundary) {
  RegisterClass("FlTest.Throws", kTestLibrary);
  auto notify = CreateInstanceAs<IPDClientNotify>("FlTest.Throws");
  try {
    notify->IPDClientNotify_BeginProcess();
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 1234);
    EXPECT_EQ(e.Source(), "FlTest.Throws");
    EXPECT_EQ(e.Description(), "the session failed");
  }
}

TEST_F(ClassRegistryTest, UsesTheRegisteredFactoryExport) {
  RegisterClass("Any.Name", kTestLibrary, "OtherFactory");
  auto notify = CreateInstanceAs<IPDClientNotify>("Any.Name");
  EXPECT_TRUE(notify);
}

TEST_F(ClassRegistryTest, EveryCreationFailureIs429) {
  const std::filesystem::path missing = root_.Path() / "Missing.dll";
  RegisterClass("No.Library", missing);
  RegisterClass("No.Factory", kTestLibrary, "NoSuchExport");
  RegisterClass("No.Object", kTestLibrary);  // the factory makes nothing for it
  // Not.Registered never reaches a library. The other three fail at loading the library, at
  // finding the export, and at a null result from the factory. All four still report 429 with the
  // ProgID as source.
  for (const char* progId : {"Not.Registered", "No.Library", "No.Factory", "No.Object"}) {
    try {
      CreateInstance(progId);
      ADD_FAILURE() << progId;
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), kErrCannotCreateObject) << progId;
      EXPECT_EQ(e.Source(), progId);
      EXPECT_EQ(e.Description().rfind("ActiveX component can't create object (", 0), 0u)
          << e.Description();
    }
  }
}

TEST_F(ClassRegistryTest, AnObjectWithoutTheInterfaceIs430AndIsReleased) {
  RegisterClass("FlTest.Plain", kTestLibrary);
  CreateInstance("FlTest.Plain");  // loads the library
  const int before = LiveObjects();
  // The object is created and then refused for lacking IPDClientNotify. The unchanged count shows
  // it was released before the error was thrown.
  EXPECT_EQ(ErrorOf([] { CreateInstanceAs<IPDClientNotify>("FlTest.Plain"); }), kErrNoInterface);
  EXPECT_EQ(LiveObjects(), before);
  // Nor has it a dispatch interface for a late-bound caller.
  EXPECT_EQ(ErrorOf([] { DispatchOf(CreateInstance("FlTest.Plain")); }), kErrNoInterface);
  EXPECT_EQ(LiveObjects(), before);
}

}  // namespace
}  // namespace fl::com
