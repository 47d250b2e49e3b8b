// C_SendFileToPalm: the checks, the work copy (less the sort-info block of a
// record database) and the TO_PALM text with the flags of QuickSend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/com/property_bag.h"
#include "platform/pdb/be_codec.h"
#include "platform/base/root.h"
#include "synccontrol/tests/fake_agent.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;

// A record database: AppInfo of 10 bytes, sort-info of `sort` bytes and
// `records` records of 3 bytes each.
std::vector<uint8_t> Db(std::string_view name, uint32_t sort, size_t records, uint8_t attrLo = 0) {
  // The header takes 78 bytes and each record-list entry 8, so with 3 records the list ends at
  // 102; two zero bytes follow, which puts AppInfo at 104.
  const size_t list = 78 + 8 * records;
  std::vector<uint8_t> f(list + 2, 0);
  std::copy(name.begin(), name.end(), f.begin());
  // Byte 33 holds the low attribute byte; the cases below set it to 0x01 to make a resource
  // database.
  f[33] = attrLo;
  f[76] = 0;
  // The record count is big-endian in bytes 76–77, but only its low byte is written, so this
  // helper serves at most 255 records.
  f[77] = static_cast<uint8_t>(records);
  // AppInfo starts right after the two padding bytes; its offset goes at 52, and the sort-info
  // offset, when there is one, goes at 56, 10 bytes further on.
  const uint32_t a = static_cast<uint32_t>(list + 2);
  pdb::be::Put32(f.data() + 52, a);
  f.insert(f.end(), 10, 'A');
  // With sort = 0 the offset at 56 stays 0 and the file has no sort-info block.
  if (sort) {
    pdb::be::Put32(f.data() + 56, a + 10);
    f.insert(f.end(), sort, 'S');
  }
  // Each record's offset is the file size at that moment, so the records follow the sort-info
  // block: for Db("Addr", 40, 3) they sit at 154, 157 and 160 in a 163-byte file.
  for (size_t i = 0; i < records; ++i) {
    pdb::be::Put32(f.data() + 78 + 8 * i, static_cast<uint32_t>(f.size()));
    // The 0x40 at entry byte 4 and i + 1 at byte 7 let the tests check each entry's attribute and
    // id in the copy.
    f[78 + 8 * i + 4] = 0x40;
    f[78 + 8 * i + 7] = static_cast<uint8_t>(i + 1);
    f.insert(f.end(), 3, static_cast<uint8_t>('0' + i));
  }
  return f;
}

// Each test gets a fresh Ferrolink on a simulated host process and a work folder; seq0_ keeps the
// sequence number before any command, so names can be written as N(k).
class SendFileTest : public ::testing::Test {
 protected:
  SendFileTest() {
    fs::create_directories(base::SystemFolder());
    // The compressing values of QuickSend need the compression library.
    for (const char* lib : {"BrisselX.dll", "libfl_pdb.so", "libfl_base.so"}) {
      // Only the libraries present in the build folder are copied, so the loop goes on when one of
      // them is absent.
      if (fs::exists(fs::path(FL_BIN_DIR) / lib)) {
        fs::copy_file(fs::path(FL_BIN_DIR) / lib, base::SystemFolder() / lib);
      }
    }
    FerrolinkOptions o;
    o.desktop = &process_;
    control_ = std::make_unique<Ferrolink>(o);
    com::PropertyBag bag;
    control_->ReadProperties(bag);  // placed as a host places it: finds the compression library
    control_->Z_Cdebug(kDebugLock);
    fs::create_directories(control_->WorkFolder());
    seq0_ = control_->SequenceNumber();
  }
  // Ends the control first, while the process it was given still exists.
  ~SendFileTest() override { control_.reset(); }

  std::string Put(const std::string& file, const std::vector<uint8_t>& bytes) {
    const std::string path = root_.Path().string() + "/" + file;
    base::WriteFileAtomic(path, bytes);
    return path;
  }
  std::vector<uint8_t> Copy(const std::string& name) {
    return base::ReadWholeFile(control_->WorkFolder() + name);
  }

  // The sequence number k calls from now.
  std::string N(int k) const { return std::to_string(seq0_ + k); }

  int32_t seq0_ = 0;
  TempRoot root_;
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  desktop::SimProcess& process_ = world_.Spawn("host", nullptr);
  std::unique_ptr<Ferrolink> control_;
};

TEST_F(SendFileTest, FlagsFollowQuickSend) {
  const std::string src = Put("Memo.pdb", Db("Memo", 0, 1));
  // Row q belongs to QuickSend value q. Each send names its work copy with the current number and
  // its TO_PALM command with the next, so q = 0 gives copy N(0) and command number N(1).
  const char* flags[] = {"1|1|", "1|1|", "0|1|", "0|0|"};
  const char* later[] = {"1", "0", "1", "1"};
  for (int q = 0; q < 4; ++q) {
    control_->SetQuickSend(q);
    ASSERT_EQ(control_->C_SendFileToPalm(src), 0);
    EXPECT_EQ(control_->QueuedCommands().back(),
              "TO_PALM|" + N(q + 1) + "|" + control_->WorkFolder() + N(q) + "Memo.pdb|" +
                  flags[q] + src + "|" + later[q] + "|00|");
  }
}

TEST_F(SendFileTest, ARecordDatabaseLosesItsSortInfoBlock) {
  const auto src = Db("Addr", 40, 3);
  ASSERT_EQ(control_->C_SendFileToPalm(Put("a.PDB", src)), 0);
  // The work copy is named with the sequence number, the database name and the source file's
  // extension in its own case.
  const auto copy = Copy(N(0) + "Addr.PDB");  // the extension as written
  ASSERT_EQ(copy.size(), src.size() - 40);
  EXPECT_EQ(pdb::be::Get32(copy.data() + 56), 0u);
  // b is the sort-info offset in the source, 114 here; once the block is removed, the copy's
  // records begin at b.
  const uint32_t b = pdb::be::Get32(src.data() + 56);
  for (int i = 0; i < 3; ++i) {
    // Every record offset moves down by exactly the 40 removed bytes.
    EXPECT_EQ(pdb::be::Get32(copy.data() + 78 + 8 * i), pdb::be::Get32(src.data() + 78 + 8 * i) - 40);
    EXPECT_EQ(copy[78 + 8 * i + 4], 0x40);
    EXPECT_EQ(copy[78 + 8 * i + 7], i + 1);
  }
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + pdb::be::Get32(src.data() + 52), copy.begin() + b),
            std::vector<uint8_t>(10, 'A'));
  EXPECT_EQ(std::vector<uint8_t>(copy.begin() + b, copy.end()),
            std::vector<uint8_t>(src.end() - 9, src.end()));

  // No records: header and AppInfo only.
  const auto empty = Db("E", 40, 0);
  ASSERT_EQ(control_->C_SendFileToPalm(Put("e.pdb", empty)), 0);
  // Even with no records the block is dropped: 130 source bytes give a 90-byte copy.
  EXPECT_EQ(Copy(N(1) + "E.pdb").size(), empty.size() - 40);
}

TEST_F(SendFileTest, OtherFilesAreCopiedWhole) {
  // A database without sort-info and a resource database (attribute 0x01) are copied byte for
  // byte. For .pqa files ".pqa" is added only when the name does not end in it: "Weather" becomes
  // "Weather.pqa", and so does "Quotepqa" with ".pqa" after it.
  struct Case {
    std::string file, name;
    std::vector<uint8_t> bytes;
    std::string copy;
  } cases[] = {
      {"n.pdb", "N", Db("N", 0, 2), N(0) + "N.pdb"},
      {"app.prc", "App", Db("App", 40, 2, 0x01), N(1) + "App.prc"},
      {"res.pdb", "Res", Db("Res", 40, 2, 0x01), N(2) + "Res.pdb"},   // a resource database
      {"w.pqa", "Weather.pqa", Db("Weather.pqa", 0, 1), N(3) + "Weather.pqa"},
      {"w2.pqa", "Weather", Db("Weather", 0, 1), N(4) + "Weather.pqa"},
      {"q.pqa", "Quotepqa", Db("Quotepqa", 0, 1), N(5) + "Quotepqa.pqa"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(control_->C_SendFileToPalm(Put(c.file, c.bytes)), 0) << c.file;
    EXPECT_EQ(Copy(c.copy), c.bytes) << c.file;
  }
}

TEST_F(SendFileTest, BadFilesQueueNothing) {
  // Queues one command first, which takes the number seq0_ + 1 and gives a known queue length
  // before the refusals.
  control_->C_GetPalmInfo();
  const size_t queued = control_->QueuedCommands().size();
  auto outOfRange = Db("X", 40, 2);
  // Moves the second record's offset to 5000, beyond the 152-byte file.
  pdb::be::Put32(outOfRange.data() + 78 + 8, 5000);
  auto sortAfterRecords = Db("X", 40, 2);
  // Puts the sort-info offset one byte past the first record's start.
  pdb::be::Put32(sortAfterRecords.data() + 56, pdb::be::Get32(sortAfterRecords.data() + 78) + 1);
  struct Case {
    std::string file;
    std::vector<uint8_t> bytes;
    int32_t result, lastError;
  } cases[] = {
      {"a.txt", Db("X", 0, 1), 4, 4},
      {"short.pdb", std::vector<uint8_t>(77, 'x'), 4, 4},
      {"zero.prc", Db("", 0, 1), 4, 4},
      {"blank.prc", Db("    ", 0, 1), 4, 4},
      {"range.pdb", outOfRange, 4, 4},
      {"order.pdb", sortAfterRecords, 4, 4},
      {"slash.pdb", Db("../up", 0, 1), 3, 52},
      {"bar.pdb", Db("a|b", 0, 1), 3, 52},
      {"a|b.pdb", Db("X", 0, 1), 3, 52},  // "|" would split the command text's field
  };
  // Malformed content returns 4 with last error 4; a "/" or "|" in the database or file name
  // returns 3 with 52.
  for (const Case& c : cases) {
    EXPECT_EQ(control_->C_SendFileToPalm(Put(c.file, c.bytes)), c.result) << c.file;
    EXPECT_EQ(control_->LastError(), c.lastError) << c.file;
  }
  EXPECT_EQ(control_->C_SendFileToPalm(root_.Path().string() + "/missing.pdb"), 3);
  EXPECT_EQ(control_->LastError(), 53);
  EXPECT_EQ(control_->QueuedCommands().size(), queued);
  // Refused sends take no sequence number and leave no work copy.
  EXPECT_EQ(control_->SequenceNumber(), seq0_ + 1);
  EXPECT_FALSE(fs::exists(control_->WorkFolder() + "1up.pdb"));
  EXPECT_TRUE(fs::is_empty(control_->WorkFolder()));  // no work copy of a refused file

  // A success leaves the last failure in place.
  EXPECT_EQ(control_->C_SendFileToPalm(Put("ok.pdb", Db("Ok", 0, 1))), 0);
  // A successful send does not reset LastError.
  EXPECT_EQ(control_->LastError(), 53);
}

TEST_F(SendFileTest, AQueuedWorkCopyIsNeverOverwritten) {
  const std::string src = Put("Memo.pdb", Db("Memo", 0, 1));
  // A copy method queued "1Memo.pdb" already (it names copies by the new number).
  control_->QueueCommandText("TO_PALM|1|" + control_->WorkFolder() + N(1) + "Memo.pdb|1|1|x|1|XD|");
  // The queued text already uses N(1) for a work copy, so the second send skips to N(2) rather
  // than overwrite it.
  ASSERT_EQ(control_->C_SendFileToPalm(src), 0);  // number 0: free
  ASSERT_EQ(control_->C_SendFileToPalm(src), 0);  // number 1: taken, so 2
  const auto q = control_->QueuedCommands();
  EXPECT_THAT(q.at(1), ::testing::HasSubstr("|" + control_->WorkFolder() + N(0) + "Memo.pdb|"));
  EXPECT_THAT(q.at(2), ::testing::HasSubstr("|" + control_->WorkFolder() + N(2) + "Memo.pdb|"));
}

}  // namespace
}  // namespace fl::synccontrol::testing
