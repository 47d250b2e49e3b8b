// The check that tells our Access files from Access's own and from anything
// else, on headers built byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/jet/file_kind.h"

namespace fl::jet {
namespace {

std::vector<uint8_t> Sqlite(uint32_t userVersion, uint32_t applicationId) {
  std::vector<uint8_t> h(kHeaderBytes, 0);
  std::memcpy(h.data(), "SQLite format 3", 16);
  for (int i = 0; i < 4; ++i) {
    h[60 + i] = static_cast<uint8_t>(userVersion >> (24 - 8 * i));
    h[68 + i] = static_cast<uint8_t>(applicationId >> (24 - 8 * i));
  }
  return h;
}

std::vector<uint8_t> Jet(uint8_t version) {
  std::vector<uint8_t> h(kHeaderBytes, 0);
  h[1] = 1;
  std::memcpy(h.data() + 4, "Standard Jet DB", 16);
  h[0x14] = version;
  return h;
}

TEST(FileKindTest, Cases) {
  std::vector<uint8_t> cut = Sqlite(1, kMarkerJet4);
  cut.pop_back();
  struct Case {
    std::vector<uint8_t> header;
    FileKind want;
  } cases[] = {
      {Sqlite(1, kMarkerJet3), FileKind::kOurJet3},
      {Sqlite(1, kMarkerJet4), FileKind::kOurJet4},
      {Sqlite(2, kMarkerJet4), FileKind::kOther},  // a later layout
      {Sqlite(1, 0), FileKind::kOther},            // somebody else's SQLite file
      {Jet(0), FileKind::kRealJet3},
      {Jet(1), FileKind::kRealJet4},
      {Jet(2), FileKind::kOther},  // an ACE file
      {std::vector<uint8_t>(kHeaderBytes, 0), FileKind::kOther},
      {cut, FileKind::kOther},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ClassifyHeader(cases[i].header), cases[i].want) << "case " << i;
  }
}

// A Jet page 0 with this system's mark is one of our files; the mark
// alone, or a page too short to hold it, is not.
TEST(FileKindTest, TheWritersMarkOnAJetPage) {
  auto page = [](uint8_t version, bool mark, size_t size = 4096) {
    std::vector<uint8_t> p = Jet(version);
    p.resize(size, 0);
    if (mark && size >= kWriterMarkAt + 16) std::memcpy(p.data() + kWriterMarkAt, kWriterMark, 16);
    return p;
  };
  std::vector<uint8_t> markOnly(kWriterMarkAt + 16, 0);
  std::memcpy(markOnly.data() + kWriterMarkAt, kWriterMark, 16);
  std::vector<uint8_t> otherMark = page(1, true);
  otherMark[kWriterMarkAt + 15] ^= 1;
  struct Case {
    std::vector<uint8_t> page;
    FileKind want;
  } cases[] = {
      {page(0, true), FileKind::kWrittenJet3}, {page(1, true), FileKind::kWrittenJet4},
      {page(0, false), FileKind::kRealJet3},   {page(1, false), FileKind::kRealJet4},
      {page(1, true, kWriterMarkAt + 15), FileKind::kRealJet4}, {otherMark, FileKind::kRealJet4},
      {markOnly, FileKind::kOther},            {page(2, true), FileKind::kOther},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ClassifyPage(cases[i].page), cases[i].want) << "case " << i;
    EXPECT_EQ(ClassifyHeader(cases[i].page) == FileKind::kRealJet3 ||
                  ClassifyHeader(cases[i].page) == FileKind::kRealJet4,
              cases[i].want != FileKind::kOther)
        << "case " << i;
  }
}

}  // namespace
}  // namespace fl::jet
