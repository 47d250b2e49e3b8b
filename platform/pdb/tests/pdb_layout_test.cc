// Where the parts of a database file lie, as the writers and readers outside
// this library take them: the same places the image serializer puts them,
// for record and resource databases of any size, and an edit of the header's
// attributes that changes those bits alone.
#include "platform/pdb/pdb_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/pdb/pdb_image.h"

namespace fl::pdb {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PdbLayout, OffsetsAreWhereTheSerializerPutsThem) {
  for (const bool resource : {false, true}) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{700}}) {
      PdbImage image;
      image.header.name = "Layout";
      image.isResource = resource;
      image.appInfo = {7, 7, 7};
      for (size_t i = 0; i < count; ++i) {
        const Bytes data(i % 5, static_cast<uint8_t>(i));
        if (resource) {
          image.resources.push_back(PrcResource{FourCC::FromText("tSTR"), static_cast<uint16_t>(i), data});
        } else {
          image.records.push_back(PdbRecord{0, static_cast<uint32_t>(i + 1), data});
        }
      }
      const auto bytes = SerializePdbImage(image);
      ASSERT_TRUE(bytes);
      const auto parsed = DecodePdbHeader(*bytes);
      ASSERT_TRUE(parsed);
      // The app-info block follows the list and the filler.
      EXPECT_EQ(parsed->appInfoOffset, resource ? PrcResourceDataStart(count) : PdbRecordDataStart(count))
          << resource << " " << count;
      EXPECT_EQ(be::Get16(bytes->data() + kPdbRecordCountAt), count);
      EXPECT_EQ(be::Get16(bytes->data() + kPdbAttributesAt), parsed->attributes);
      if (!resource && count > 0) {
        // Each entry read where the layout says is the entry the image holds.
        uint64_t at = PdbRecordDataStart(count) + image.appInfo.size();
        for (size_t i = 0; i < count; ++i) {
          const auto entry = PdbRecordEntryIn(*bytes, i);
          ASSERT_TRUE(entry);
          EXPECT_EQ(entry->offset, at);
          EXPECT_EQ(entry->uniqueId, i + 1);
          at += image.records[i].data.size();
        }
        EXPECT_EQ(PdbRecordListEnd(count), PdbRecordEntryAt(count));
      }
      if (resource && count > 0) {
        const auto last = DecodePrcResourceEntry(std::span<const uint8_t>(*bytes).subspan(PrcResourceEntryAt(count - 1)));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->id, count - 1);
      }
    }
  }
}

TEST(PdbLayout, EntriesOutsideTheBytesAreRefused) {
  Bytes image(PdbRecordListEnd(2) - 1, 0);  // the second entry is one byte short
  EXPECT_TRUE(PdbRecordEntryIn(image, 0));
  EXPECT_FALSE(PdbRecordEntryIn(image, 1));
  EXPECT_FALSE(PdbRecordEntryIn(image, 1u << 30));
  EXPECT_TRUE(PutPdbRecordEntry(image, 0, {0x01020304, kRecAttrDirty, 0x00ABCDEF}));
  EXPECT_FALSE(PutPdbRecordEntry(image, 1, {1, 0, 0}));
  EXPECT_EQ(*PdbRecordEntryIn(image, 0), (PdbRecordEntry{0x01020304, kRecAttrDirty, 0x00ABCDEF}));
  // Nothing was written behind the first entry.
  for (size_t i = PdbRecordEntryAt(1); i < image.size(); ++i) EXPECT_EQ(image[i], 0) << i;
}

Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(PdbLayout, ClearingAttributesChangesThoseBitsAlone) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / ("pdb_layout_" + std::to_string(::getpid()) + ".pdb");
  PdbImage image;
  image.header.name = "Backed";
  image.header.attributes = kDbAttrBackup | kDbAttrHidden | kDbAttrReadOnly;
  image.records.push_back(PdbRecord{0, 1, {1, 2, 3}});
  const Bytes before = *SerializePdbImage(image);
  WriteAll(path, before);
  ASSERT_TRUE(ClearPdbFileAttributes(path, kDbAttrBackup));
  const Bytes after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i != kPdbAttributesAt + 1) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(DecodePdbHeader(after)->attributes, kDbAttrHidden | kDbAttrReadOnly);

  // A file shorter than the header is left as it is.
  const Bytes shortFile(kPdbHeaderSize - 1, 0xFF);
  WriteAll(path, shortFile);
  EXPECT_FALSE(ClearPdbFileAttributes(path, kDbAttrBackup));
  EXPECT_EQ(ReadAll(path), shortFile);
  std::filesystem::remove(path);
  EXPECT_FALSE(ClearPdbFileAttributes(path, kDbAttrBackup));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace fl::pdb
