/*
 * Checks the session file that hotsync writes for conduit programs. Every field must survive a
 * write and read, and any damaged or oversized text must read as no session. CurrentSession and
 * IsHotSyncCancelling follow kSessionEnv and the cancel marker that sits next to the file.
 */
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
#include "platform/hotsync/session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;

class SessionTest : public ::testing::Test {
 protected:
  fl::base::ScopedRoot root_;
};

Session Sample() {
  Session s;
  // The user name holds '%', '=' and a newline, so writing and reading the file must escape and
  // restore them.
  s.userName = "Ann % Smith=1\nline";
  s.userId = 42;
  s.userFolder = "/r/hotsync/Ann";
  s.dataRoot = "/r/hotsync";
  s.deviceFolder = "/r/handheld/dev 1";
  s.installQueue = "/r/hotsync/Ann/Install";
  s.syncType = 2;
  s.hotsyncPid = 1234;
  s.progressWindow = 77;
  return s;
}

TEST_F(SessionTest, FileRoundTripsEveryField) {
  const fs::path file = SessionFileFor(1234);
  EXPECT_EQ(file.parent_path(), SessionFolder());
  WriteSessionFile(file, Sample());
  auto read = ReadSessionFile(file);
  ASSERT_TRUE(read);
  Session expected = Sample();
  // sessionFile is not among the written fields; reading fills it in from the path that was read.
  expected.sessionFile = file;
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(CancelMarkerFor(file), SessionFolder() / "session-1234.cancel");
}

TEST_F(SessionTest, BrokenFilesAreNoSession) {
  const fs::path file = SessionFolder() / "s.txt";
  WriteSessionFile(file, Sample());
  const std::string whole = fl::base::ReadWholeText(file);
  // Each text below must make ReadSessionFile return nothing, from an empty file to a value that
  // cannot be parsed, such as "12x".
  const std::string cases[] = {
      "",
      whole.substr(0, whole.size() - 1),                      // cut inside the last line
      "other header\n" + whole.substr(whole.find('\n') + 1),  // wrong header
      whole + "junk\n",                                       // a line without "="
      whole.substr(0, whole.find("userId=")) + "userId=12x\n" +
          whole.substr(whole.find('\n', whole.find("userId=")) + 1),
      whole + "x=%4\n",                                       // a cut escape
      whole + std::string(70000, 'x') + "=1\n",               // too large
  };
  for (const auto& text : cases) {
    fl::base::WriteFileAtomic(file, text);
    EXPECT_FALSE(ReadSessionFile(file)) << text.substr(0, 40);
  }
  EXPECT_FALSE(ReadSessionFile(SessionFolder() / "missing.txt"));
}

TEST_F(SessionTest, CurrentSessionAndCancelFollowTheEnvironment) {
  {
    // std::nullopt removes the variable, so no session and no cancel can be found.
    fl::base::ScopedEnv none(kSessionEnv, std::nullopt);
    EXPECT_FALSE(CurrentSession());
    EXPECT_FALSE(IsHotSyncCancelling());
  }
  const fs::path file = SessionFileFor(99);
  WriteSessionFile(file, Sample());
  fl::base::ScopedEnv env(kSessionEnv, file.string());
  ASSERT_TRUE(CurrentSession());
  EXPECT_EQ(CurrentSession()->userId, 42);
  EXPECT_FALSE(IsHotSyncCancelling());
  // The marker only has to exist; its content does not matter.
  std::ofstream(CancelMarkerFor(file)).put('\n');
  EXPECT_TRUE(IsHotSyncCancelling());
}

}  // namespace
}  // namespace fl::hotsync
