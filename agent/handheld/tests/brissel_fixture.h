// A simulated handheld with Brissel and "ZLib" installed, and the desktop's
// side of the parameter database and of transfer databases.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "agent/handheld/brissel.h"
#include "agent/handheld/brissel_support.h"
#include "platform/base/atomic_file.h"
#include "platform/handheld/tests/handheld_test_support.h"

namespace fl::agent::brissel::testing {

using namespace fl::handheld;
using namespace fl::handheld::testing;
namespace fs = std::filesystem;

// Name of the parameter database that Request writes and that Records and Result read back; record
// 0 holds the request and its answer, and any later records hold the result.
inline constexpr char kParamName[] = "TavlinGenericPdbTransfer";

// Noise that does not compress.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  // Each step is a linear congruential update, and the byte taken is bits 16 to 23 of the new
  // seed, because the low bits of such a generator repeat with short periods; the same seed always
  // yields the same bytes.
  std::vector<uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in) {
  z_stream z{};
  // Window bits of -15 give a raw deflate stream with no zlib header or checksum, at level 6 with
  // memory level 8.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is deflateBound plus a margin, so one Z_FINISH call can finish the stream, which
  // the expectation checks by requiring Z_STREAM_END.
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class BrisselTest : public HandheldDeviceTest {
 protected:
  // Installs Brissel with its own logo resource, and a "ZLib" library database whose mark names
  // "Z.lib", the library the compressed paths bind; a test can delete it to make inflating or
  // deflating fail.
  void SetUp() override {
    HandheldDeviceTest::SetUp();
    pdb::PdbImage app = AppImage("Brissel", "TAVZ", true, kVersion);
    app.resources[2].data = Bytes("own logo");
    Import(app);
    pdb::PdbImage zlib;
    zlib.header.name = "ZLib";
    zlib.header.type = pdb::FourCC::FromText("libr");
    zlib.header.creator = pdb::FourCC::FromText("ZLib");
    zlib.header.version = 2;
    zlib.isResource = true;
    zlib.resources.push_back({pdb::FourCC::FromText("libr"), 0, MakeLibraryMark("Z.lib")});
    Import(zlib);
  }

  fs::path Path(const std::string& name) const { return root_->Path() / name; }

  // The parameter database with one request, as the agent writes it.
  void Request(const std::string& text, char mode, const char* tag = "YAP12") {
    // The 40-byte request: up to 32 bytes of name, NUL-terminated when shorter, the space-padded
    // rest, 6 tag bytes at 32, the mode at 38 and a zero at 39; "Small" fills bytes 0 to 4, a zero
    // at 5 and spaces from 6 to 31.
    std::vector<uint8_t> rec(40, ' ');
    const size_t n = std::min<size_t>(text.size(), 32);
    std::copy_n(text.begin(), n, rec.begin());
    if (n < 32) rec[n] = 0;
    std::copy_n(tag, 6, rec.begin() + 32);
    rec[38] = static_cast<uint8_t>(mode);
    rec[39] = 0;
    // An earlier parameter database is deleted first, so each call leaves exactly one record and
    // no results from an earlier launch.
    if (LocalID old = dev_->FindDatabase(kParamName)) { ASSERT_EQ(dev_->DeleteDatabase(old), kErrNone); }
    LocalID id = 0;
    ASSERT_EQ(dev_->CreateDatabase(kParamName, FourCC("RU18"), FourCC("DATA"), false, &id), kErrNone);
    OpenId ref = 0;
    ASSERT_EQ(dev_->OpenDatabase(id, kModeReadWrite, &ref), kErrNone);
    uint16_t at = kMaxRecordIndex;
    ASSERT_EQ(dev_->AddRecord(ref, &at, rec, 0, 0, nullptr), kErrNone);
    dev_->CloseDatabase(ref);
  }

  uint32_t Launch(uint16_t cmd) {
    // Starts at 99 so that a launch which never sets its result shows up; any fatal event during
    // the launch fails the test.
    uint32_t result = 99;
    EXPECT_EQ(dev_->Launch(kCreator, cmd, nullptr, 0, &result), kErrNone);
    for (const auto& e : dev_->Events())
      EXPECT_NE(e.kind, DeviceEvent::Kind::kFatal) << e.text;
    return result;
  }

  // The records of a database, in order.
  std::vector<std::vector<uint8_t>> Records(const std::string& name) {
    std::vector<std::vector<uint8_t>> out;
    const LocalID id = dev_->FindDatabase(name);
    // A missing database yields no records rather than a failure.
    if (!id) return out;
    OpenId ref = 0;
    EXPECT_EQ(dev_->OpenDatabase(id, kModeReadOnly, &ref), kErrNone);
    uint16_t n = 0;
    dev_->NumRecords(ref, &n);
    for (uint16_t i = 0; i < n; ++i) {
      LocalID c = 0;
      dev_->RecordInfo(ref, i, nullptr, nullptr, &c);
      out.push_back(dev_->ChunkBytes(c));
    }
    dev_->CloseDatabase(ref);
    return out;
  }

  // Records 1, 2, ... of the parameter database joined.
  std::vector<uint8_t> Result() {
    std::vector<uint8_t> out;
    auto recs = Records(kParamName);
    // Record 0 is the answer record, so joining starts at record 1.
    for (size_t i = 1; i < recs.size(); ++i) out.insert(out.end(), recs[i].begin(), recs[i].end());
    return out;
  }

  std::vector<uint8_t> Export(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(dev_->ExportImage(dev_->FindDatabase(name), bytes), kErrNone);
    return bytes;
  }

  // The independent reference in the test tree.
  std::vector<uint8_t> Reference(const std::string& cmd, const std::vector<uint8_t>& in,
                                 const std::string& extra = "") {
    base::WriteFileAtomic(Path("ref.in"), std::span<const uint8_t>(in));
    // The old output is removed first so that a script that fails cannot pass on a stale file;
    // with no output the result is empty.
    fs::remove(Path("ref.out"));
    const std::string line = "python3 " + std::string(FL_SOURCE_DIR) +
                             "/agent/handheld/tests/image_ref.py " + cmd + " " +
                             Path("ref.in").string() + " " + Path("ref.out").string() + " " + extra;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return fs::exists(Path("ref.out")) ? base::ReadWholeFile(Path("ref.out")) : std::vector<uint8_t>{};
  }

  // A transfer database as the agent writes it: the content in records of
  // 64000 bytes, then the end marker.
  void Transfer(const std::string& name, const std::vector<uint8_t>& content, uint16_t version,
                const std::vector<uint8_t>& marker = Bytes(std::string("OLDUV\0", 6))) {
    pdb::PdbImage img = RecordImage(name, "DATY", "TAVZ");
    img.header.version = version;
    // Content of 150000 bytes gives records of 64000, 64000 and 22000 bytes, whose unique ids are
    // their end offsets masked to 24 bits: 64000, 128000 and 150000; empty content gives no
    // content records.
    for (size_t at = 0; at < content.size(); at += 64000) {
      const size_t n = std::min<size_t>(64000, content.size() - at);
      img.records.push_back({0, static_cast<uint32_t>(at + n) & 0xFFFFFF,
                             std::vector<uint8_t>(content.begin() + at, content.begin() + at + n)});
    }
    // An empty marker leaves the end marker out, so a test can build a transfer database without
    // one.
    if (!marker.empty()) img.records.push_back({0, 0xFFFFFF, marker});
    Import(img);
  }

  int Sounds() const {
    int n = 0;
    // Counts the sound events of the launch; Notes gives each one's first value in order.
    for (const auto& e : dev_->Events()) n += e.kind == DeviceEvent::Kind::kSound;
    return n;
  }
  std::vector<uint32_t> Notes() const {
    std::vector<uint32_t> out;
    for (const auto& e : dev_->Events())
      if (e.kind == DeviceEvent::Kind::kSound) out.push_back(e.a);
    return out;
  }
  bool Drew(const std::string& text) {
    for (const auto& d : dev_->DrawLog())
      if (d.text == text) return true;
    return false;
  }

  // Registers MakeBrissel under kCreator, so the device's launches run Brissel.
  AppRegistration reg_{kCreator, [] { return MakeBrissel(); }};
};

}  // namespace fl::agent::brissel::testing
