// Kestramil.dll carries the ink and PDB-object controls: a host makes them
// through the library's exports, and a Skribbel made there starts its
// dialogs in the library file's folder.
#include "inkcontrol/ink_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/loader.h"
#include "platform/base/msgbox.h"

namespace fl::synccontrol {
namespace {

namespace fs = std::filesystem;

TEST(InkLibrary, KestramilMakesTheInkAndPdbControls) {
  const fs::path file = fs::canonical(fs::path(FL_BIN_DIR) / "Kestramil.dll");
  base::Library library(file);
  auto* create = library.RequireFunction<ink::SkribbelCreateFunction>(ink::kSkribbelCreateExport);
  auto* destroy =
      library.RequireFunction<ink::SkribbelDestroyFunction>(ink::kSkribbelDestroyExport);
  ink::Skribbel* skribbel = create();
  ASSERT_NE(skribbel, nullptr);
  EXPECT_EQ(skribbel->LastFolder(), file.parent_path().string());
  destroy(skribbel);

  base::ScopedMessageBoxSink sink;
  auto* pdbCreate = library.RequireFunction<ink::PdbCreateFunction>(ink::kPdbCreateExport);
  auto* pdbDestroy = library.RequireFunction<ink::PdbDestroyFunction>(ink::kPdbDestroyExport);
  ink::PdbControl* pdb = pdbCreate();
  ASSERT_NE(pdb, nullptr);
  EXPECT_EQ(sink.Shown().size(), 1u);
  pdbDestroy(pdb);
}

TEST(InkLibrary, VeltraneHasNoInkControls) {
  base::Library library(fs::canonical(fs::path(FL_BIN_DIR) / "Veltrane.dll"));
  EXPECT_EQ(library.Symbol(ink::kSkribbelCreateExport), nullptr);
}

}  // namespace
}  // namespace fl::synccontrol
