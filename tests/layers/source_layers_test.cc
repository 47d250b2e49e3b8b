// The layers as the sources show them, beside the layers the linker sees
// (library_layers_test.cc):
//
// - The layout of a Palm database file (where the header ends, where entry i
//   of a list lies, where the data begins) is worked out in platform/pdb
//   alone: outside it, the header and entry sizes are sizes of what is read
//   or written (a buffer, a read of one entry), never terms of an offset.
//   Offset arithmetic goes through platform/pdb/pdb_layout.h, so a change of
//   the layout is one change. The tests and fuzz targets build malformed
//   files by hand on purpose and are left out.
// - The HotSync administration library (platform/hotsync_admin) includes
//   nothing from the folders drawn above it: the runner, the Suite over the
//   handheld, the simulator and its Sync Manager.
// - The helpers of the tests and benchmarks (platform/base/testing, built
//   into libfl_base_testing) stay out of the product: no source of it
//   includes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = FL_SOURCE_DIR;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsSourceFile(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cc" || ext == ".h";
}

// Every C++ source file under `folder` of the tree (relative paths), the
// build trees left out.
std::vector<fs::path> SourcesUnder(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(kSource / folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSourceFile(it->path())) out.push_back(fs::relative(it->path(), kSource));
  }
  return out;
}

bool InTestsOrFuzz(const fs::path& rel) {
  for (const auto& part : rel) {
    if (part == "tests" || part == "fuzz" || part == "testing") return true;
  }
  return false;
}

// The lines of `text` that match `re`, with their numbers.
std::vector<std::string> Matches(const std::string& text, const std::regex& re) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (std::regex_search(line, re)) out.push_back(std::to_string(n) + ": " + line);
  }
  return out;
}

// A size of the layout as a term of a sum or a product.
const std::regex kLayoutArithmetic(
    R"((k(PdbHeader|PdbRecordEntry|PrcResourceEntry)Size\s*[-+*])|([-+*]\s*(pdb::)?k(PdbHeader|PdbRecordEntry|PrcResourceEntry)Size\b))");

TEST(SourceLayersTest, TheRuleFindsOffsetArithmetic) {
  for (const char* line : {"const size_t at = pdb::kPdbHeaderSize + pdb::kPdbRecordEntrySize * i;",
                           "uint64_t end = kPdbHeaderSize + 2;", "x = 8 + 2 * pdb::kPrcResourceEntrySize;",
                           "n * pdb::kPdbRecordEntrySize"}) {
    EXPECT_TRUE(std::regex_search(std::string(line), kLayoutArithmetic)) << line;
  }
  for (const char* line : {"uint8_t header[pdb::kPdbHeaderSize];", "file.Read(0, pdb::kPdbHeaderSize)",
                           "if (bytes.size() < kPdbHeaderSize) return false;",
                           "file.Read(pdb::PdbRecordEntryAt(i), pdb::kPdbRecordEntrySize)"}) {
    EXPECT_FALSE(std::regex_search(std::string(line), kLayoutArithmetic)) << line;
  }
}

TEST(SourceLayersTest, NoPdbOffsetsOutsidePlatformPdb) {
  size_t read = 0;
  for (const fs::path& rel : SourcesUnder(".")) {
    if (rel.string().starts_with("platform/pdb/") || InTestsOrFuzz(rel)) continue;
    ++read;
    const std::vector<std::string> found = Matches(Read(kSource / rel), kLayoutArithmetic);
    EXPECT_TRUE(found.empty()) << rel << " works out a PDB offset itself (use platform/pdb/pdb_layout.h):\n"
                               << ::testing::PrintToString(found);
  }
  // The walk found the tree.
  EXPECT_GT(read, 0u);
}

TEST(SourceLayersTest, HotSyncAdministrationIncludesNothingDrawnAboveIt) {
  const std::regex above(R"(#include\s+"platform/(hotsync|syncsuite|handheld|syncmgr)/)");
  const std::vector<fs::path> files = SourcesUnder("platform/hotsync_admin");
  ASSERT_FALSE(files.empty());
  for (const fs::path& rel : files) {
    const std::vector<std::string> found = Matches(Read(kSource / rel), above);
    EXPECT_TRUE(found.empty()) << rel << " includes a header drawn above the library:\n"
                               << ::testing::PrintToString(found);
  }
}

TEST(SourceLayersTest, ProductIncludesNoTestHelper) {
  const std::regex helper(R"(#include\s+"platform/base/testing/)");
  size_t read = 0;
  for (const fs::path& rel : SourcesUnder(".")) {
    if (InTestsOrFuzz(rel) || rel.string().starts_with("bench/")) continue;
    ++read;
    const std::vector<std::string> found = Matches(Read(kSource / rel), helper);
    EXPECT_TRUE(found.empty()) << rel << " includes a helper of the tests:\n" << ::testing::PrintToString(found);
  }
  EXPECT_GT(read, 0u);
}

}  // namespace
