// Kestramil.dll carries the ink and PDB-object controls: its registration
// enters both classes by name, and a host makes them by name alone.
#include "inkcontrol/ink_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "inkcontrol/ink_objects.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"

namespace fl::ink {
namespace {

namespace fs = std::filesystem;

const fs::path kKestramil = fs::path(FL_BIN_DIR) / "Kestramil.dll";

int32_t LibraryErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::ComError& e) {
    return e.Number();
  }
  return 0;
}

TEST(InkLibrary, KestramilRegistersAndMakesBothClassesByName) {
  base::ScopedRoot root;
  const fs::path file = fs::canonical(kKestramil);
  base::Library library(file);
  EXPECT_EQ(LibraryErrorOf([] { com::CreateInstance(kSkribbelProgId); }), com::kErrCannotCreateObject);
  ASSERT_EQ(library.RequireFunction<RegisterFunction>(kRegisterExport)(), 0);
  for (const std::string_view progId : {kSkribbelProgId, kPdbProgId}) {
    const auto reg = com::FindClass(progId);
    ASSERT_TRUE(reg.has_value()) << progId;
    EXPECT_EQ(reg->library, file);
  }

  // A Skribbel made there starts its dialogs in the library file's folder.
  com::ComPtr<ISkribbel> ink = com::CreateInstanceAs<ISkribbel>("kestramil.skribbel");
  ink->InitProperties();
  std::string folder;
  ink->Face().SetFileDialog([&folder](const FileDialogRequest& r) {
    folder = r.folder;
    return std::string();
  });
  ink->Face().ChooseMenu(MenuItem::kLoad);
  EXPECT_EQ(folder, file.parent_path().string());
  ink->Dispatch().Put("ShowTbox", com::Variant(true));
  EXPECT_EQ(ink->HeightTwips(), kWithToolsHeightTwips);

  // A Pdb shows its box once, and its size is 32 x 32 pixels.
  base::ScopedMessageBoxSink sink;
  com::ComPtr<IPdb> pdb = com::CreateInstanceAs<IPdb>(kPdbProgId);
  EXPECT_EQ(sink.Shown().size(), 1u);
  pdb->OnContainerResize(9000, 100);
  EXPECT_EQ(pdb->WidthTwips(), 32 * kTwipsPerPixel);
  EXPECT_EQ(pdb->HeightTwips(), 32 * kTwipsPerPixel);
  EXPECT_EQ(LibraryErrorOf([] { com::CreateInstanceAs<IPdb>(kSkribbelProgId); }), com::kErrNoInterface);

  ASSERT_EQ(library.RequireFunction<RegisterFunction>(kUnregisterExport)(), 0);
  EXPECT_FALSE(com::FindClass(kSkribbelProgId).has_value());
  EXPECT_FALSE(com::FindClass(kPdbProgId).has_value());
}

// _Skribbel and _Pdb are dual interfaces: a host that knows only names asks
// for the dispatch interface, and gets the control's own members.
TEST(InkLibrary, BothClassesAnswerTheDispatchInterfaceOfAGenericHost) {
  base::ScopedRoot root;
  base::ScopedMessageBoxSink sink;
  base::Library library(fs::canonical(kKestramil));
  ASSERT_EQ(library.RequireFunction<RegisterFunction>(kRegisterExport)(), 0);

  const std::shared_ptr<com::Dispatch> ink = com::DispatchOf(com::CreateInstance(kSkribbelProgId));
  ink->Put("ShowTbox", com::Variant(true));
  EXPECT_TRUE(ink->Get("ShowTbox").ToBool());
  std::vector<com::Variant> nowhere = {com::Variant(std::string("/no/such/x.bmp"))};
  EXPECT_TRUE(ink->Call("SaveBitmap", nowhere).ToBool()) << "True: the pad cannot be saved there";
  EXPECT_NO_THROW(ink->Call("EraseInk", {}));

  const std::shared_ptr<com::Dispatch> pdb = com::DispatchOf(com::CreateInstance(kPdbProgId));
  pdb->Put("DbName", com::Variant(std::string("Notes")));
  EXPECT_EQ(pdb->Get("DbName").ToText(), "Notes");
  EXPECT_EQ(pdb->Call("DBCreateNew", {}).ToInt32(), 0);

  // The same members as the control's own interface gives.
  com::ComPtr<ISkribbel> own = com::CreateInstanceAs<ISkribbel>(kSkribbelProgId);
  EXPECT_EQ(ink->Members().size(), own->Dispatch().Members().size());
}

// Veltrane.dll's factory makes the facade's class object alone: no ink
// control, no PDB-object control.
TEST(InkLibrary, VeltraneHasNoInkControls) {
  base::Library library(fs::canonical(fs::path(FL_BIN_DIR) / "Veltrane.dll"));
  auto* factory = library.Function<com::CreateObjectFn>(com::kDefaultFactoryExport);
  ASSERT_NE(factory, nullptr);
  for (const std::string_view progId : {kSkribbelProgId, kPdbProgId}) {
    EXPECT_EQ(factory(std::string(progId).c_str()), nullptr) << progId;
  }
  EXPECT_NE(factory("Veltrane.QletFL"), nullptr);
}

}  // namespace
}  // namespace fl::ink
