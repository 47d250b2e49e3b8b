/*
 * Loads BrisselX.dll by its path in the build directory and resolves its three exports. It calls
 * them on files inside a temporary root, as the real callers do. Packed output is taken apart
 * record by record, and the reassembled stream is inflated with Python's zlib. UZipit is fed
 * streams that Python deflated. Each failure case also checks that no output file was left behind.
 */
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
// BrisselX.dll through the loader, as the agent and the control use it. The
// packed layout is checked by hand and the stream with Python's zlib.
#include "platform/outside/brisselx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pdb/pdb_image.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"

namespace fl::outside {
namespace {

namespace fs = std::filesystem;

using ZinitFn = int32_t(int32_t);
using ZipitFn = int16_t(const char*, const char*, const char*);
using UZipitFn = int16_t(const char*, const char*, int32_t);

class BrisselX : public ::testing::Test {
 protected:
  // Resolves every export up front, so each test calls through plain function pointers.
  BrisselX() : lib_(fs::path(FL_BIN_DIR) / "BrisselX.dll") {
    zinit_ = lib_.RequireFunction<ZinitFn>("Zinit");
    zipit_ = lib_.RequireFunction<ZipitFn>("Zipit");
    uzipit_ = lib_.RequireFunction<UZipitFn>("UZipit");
  }

  fs::path Path(const char* name) const { return root_.Path() / name; }

  // Python's zlib as an independent inflater / deflater of raw streams.
  std::vector<uint8_t> Python(const char* code, const std::vector<uint8_t>& in) {
    const fs::path src = Path("py.in"), dst = Path("py.out");
    base::WriteFileAtomic(src, std::span<const uint8_t>(in));
    // `code` runs with the input bytes in `d` and must write its result to sys.argv[2].
    const std::string cmd = std::string("python3 -c \"import sys,zlib;d=open(sys.argv[1],'rb').read();") +
                            code + "\" " + src.string() + " " + dst.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return base::ReadWholeFile(dst);
  }

  base::ScopedRoot root_;
  base::Library lib_;
  ZinitFn* zinit_;
  ZipitFn* zipit_;
  UZipitFn* uzipit_;
};

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(BrisselX, ZinitAnswersItsProbe) { EXPECT_EQ(zinit_(kZinitReady), kZinitReady); }

TEST_F(BrisselX, ZipitPacksTheSequentialImageInPiecesOf4096Bytes) {
  pdb::PdbImage db;
  db.header.name = "DATA";
  db.header.type = pdb::FourCC::FromText("DATA");
  db.header.creator = pdb::FourCC::FromText("abcd");
  db.appInfo = Bytes("app");
  // Noise, so that the stream needs several pieces.
  std::vector<uint8_t> big(20000);
  // A fixed linear congruential sequence. The bytes repeat across runs but compress poorly, so the
  // 20,000 of them need at least four 4096-byte pieces.
  uint32_t seed = 12345;
  for (auto& b : big) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  db.records.push_back({0x40, 0x010203, Bytes("first")});
  db.records.push_back({0x00, 0x000004, big});
  db.records.push_back({0x00, 0x000005, {}});
  ASSERT_TRUE(pdb::WritePdbFile(Path("DATA.pdb"), db).ok());
  const std::vector<uint8_t> source = base::ReadWholeFile(Path("DATA.pdb"));

  ASSERT_EQ(zipit_(Path("DATA.pdb").c_str(), Path("DATA.P.pdb").c_str(), "DATA.P"), 0);
  auto packed = pdb::ReadPdbFile(Path("DATA.P.pdb"));
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed.value().header.name, "DATA.P");
  EXPECT_EQ(packed.value().header.type.Text(), "BRSX");
  EXPECT_EQ(packed.value().header.creator.Text(), "TAVZ");
  std::vector<uint8_t> stream;
  ASSERT_GE(packed.value().records.size(), 4u);
  const auto& records = packed.value().records;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& d = records[i].data;
    ASSERT_GE(d.size(), 8u);
    const uint32_t index = pdb::be::Get32(d.data());
    const uint32_t length = pdb::be::Get32(d.data() + 4);
    // Each record carries its own position as index and the exact size of its payload. All but the
    // last are full 4096-byte pieces.
    EXPECT_EQ(index, i);
    EXPECT_EQ(length, d.size() - 8);
    if (i + 1 < records.size()) {
      EXPECT_EQ(length, kPackedPieceSize);
    }
    stream.insert(stream.end(), d.begin() + 8, d.end());
  }

  // The sequential image, laid out by hand.
  std::vector<uint8_t> expect(source.begin(), source.begin() + 78);
  auto put16 = [&](size_t v) { pdb::be::Append16(expect, static_cast<uint16_t>(v)); };
  put16(3);
  expect.insert(expect.end(), {'a', 'p', 'p'});
  put16(0);
  expect.insert(expect.end(), {0x40, 0x01, 0x02, 0x03});
  put16(5);
  expect.insert(expect.end(), {'f', 'i', 'r', 's', 't'});
  expect.insert(expect.end(), {0x00, 0x00, 0x00, 0x04});
  put16(big.size());
  expect.insert(expect.end(), big.begin(), big.end());
  expect.insert(expect.end(), {0x00, 0x00, 0x00, 0x05});
  put16(0);
  // wbits -15 makes Python inflate the joined pieces as a raw stream, checking Zipit independently
  // of InflateRaw.
  EXPECT_EQ(Python("open(sys.argv[2],'wb').write(zlib.decompress(d,-15))", stream), expect);
}

TEST_F(BrisselX, ZipitRefusesWhatItCannotPackAndLeavesNoFile) {
  pdb::PdbImage db;
  db.header.name = "Huge";
  // 70,000 bytes exceed the 16-bit length of a piece in the sequential image, so packing must
  // refuse this database.
  db.records.push_back({0, 1, std::vector<uint8_t>(70000, 1)});
  ASSERT_TRUE(pdb::WritePdbFile(Path("Huge.pdb"), db).ok());
  std::ofstream(Path("junk.pdb")) << "not a database";
  const struct {
    const char* src;
  } cases[] = {{"Huge.pdb"}, {"junk.pdb"}, {"missing.pdb"}};
  for (const auto& c : cases) {
    EXPECT_NE(zipit_(Path(c.src).c_str(), Path("out.P.pdb").c_str(), "out.P"), 0) << c.src;
    EXPECT_FALSE(fs::exists(Path("out.P.pdb"))) << c.src;
  }
}

TEST_F(BrisselX, UZipitInflatesWhatPythonDeflated) {
  const std::vector<uint8_t> text = Bytes(std::string(20000, 'x') + "end");
  const std::vector<uint8_t> deflated =
      Python("c=zlib.compressobj(3,zlib.DEFLATED,-13,4);open(sys.argv[2],'wb').write(c.compress(d)+c.flush())",
             text);
  base::WriteFileAtomic(Path("in.z"), std::span<const uint8_t>(deflated));
  // 20,003 is exactly the inflated size, which the limit still admits.
  ASSERT_EQ(uzipit_(Path("in.z").c_str(), Path("out.bin").c_str(), 20003), kUZipOk);
  EXPECT_EQ(base::ReadWholeFile(Path("out.bin")), text);

  // Half the stream lacks its end marker and must be reported as corrupt, not as success with
  // partial output.
  std::vector<uint8_t> cut(deflated.begin(), deflated.begin() + deflated.size() / 2);
  base::WriteFileAtomic(Path("cut.z"), std::span<const uint8_t>(cut));
  // A limit one byte short, a cut stream, a missing input and an output folder that does not
  // exist, each returning its own status.
  const struct {
    const char* in;
    const char* out;
    int32_t limit;
    int16_t status;
  } cases[] = {
      {"in.z", "a.bin", 20002, kUZipLimitReached},
      {"cut.z", "b.bin", 100000, kUZipCorrupt},
      {"missing.z", "c.bin", 100000, kUZipInputUnreadable},
      {"in.z", "no/such/folder/d.bin", 100000, kUZipOutputNotWritable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uzipit_(Path(c.in).c_str(), Path(c.out).c_str(), c.limit), c.status) << c.in;
    EXPECT_FALSE(fs::exists(Path(c.out))) << c.in;
  }
}

}  // namespace
}  // namespace fl::outside
