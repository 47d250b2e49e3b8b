/*
 * Tests message boxes shown under a ScopedMessageBoxSink, which answers ShowMessageBox without any
 * window. Answers come from the sink's queue, from a callback when the queue is empty, or from the
 * default button named by the style. The innermost live sink takes each box. Each box is recorded
 * with title, text, style and answer, both per sink and in a global list that marks index into.
 * The environment can log boxes to stderr or script answers for a whole program.
 */
#include "platform/base/msgbox.h"

#include <gtest/gtest.h>

#include "platform/base/process.h"
#include "platform/base/testing/temp.h"

namespace fl::base {
namespace {

TEST(MessageBox, DefaultAnswerIsTheDefaultButton) {
  struct Case {
    uint32_t style;
    int32_t answer;
  };
  // A default button the set does not have falls back to the first button, and the unknown set 0xE
  // is treated as a lone OK.
  const Case cases[] = {
      {kMbOk, kIdOk},
      {kMbOkCancel, kIdOk},
      {kMbOkCancel | kMbDefButton2, kIdCancel},
      {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
      {kMbYesNoCancel, kIdYes},
      {kMbYesNoCancel | kMbDefButton3 | kMbIconQuestion, kIdCancel},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNo | kMbDefButton3, kIdYes},  // no third button: the first
      {kMbRetryCancel, kIdRetry},
      {0xE, kIdOk},  // unknown buttons count as OK
  };
  ScopedMessageBoxSink sink;
  for (const auto& c : cases) EXPECT_EQ(ShowMessageBox("T", "x", c.style), c.answer) << c.style;
  EXPECT_EQ(sink.Shown().size(), std::size(cases));
}

TEST(MessageBox, ScriptedAnswersAndRecord) {
  // Empties the global record, so the count at the end sees only this test's five boxes.
  ClearShownMessageBoxes();
  ScopedMessageBoxSink sink({kIdNo, kIdRetry, kIdCancel});
  EXPECT_EQ(ShowMessageBox("Agent", "Delete?", kMbYesNo), kIdNo);
  // A scripted answer the box does not offer gives the default button.
  EXPECT_EQ(ShowMessageBox("Agent", "Really?", kMbYesNo | kMbDefButton2), kIdNo);
  // A refused answer is still used up: kIdRetry went to the previous box, so this one gets
  // kIdCancel.
  EXPECT_EQ(ShowMessageBox("Agent", "Z_KILL_PDB\r\nMemoDB\r\nerr", kMbOkCancel), kIdCancel);
  sink.PushAnswer(kIdIgnore);
  EXPECT_EQ(ShowMessageBox("Agent", "Disk", kMbAbortRetryIgnore), kIdIgnore);
  EXPECT_EQ(ShowMessageBox("Agent", "Done", kMbOk), kIdOk);  // queue empty

  auto shown = sink.Shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].title, "Agent");
  EXPECT_EQ(shown[0].text, "Delete?");
  EXPECT_EQ(shown[0].style, kMbYesNo);
  EXPECT_EQ(shown[0].answer, kIdNo);
  EXPECT_EQ(shown[2].text, "Z_KILL_PDB\r\nMemoDB\r\nerr");
  EXPECT_EQ(ShownMessageBoxes().size(), 5u);
}

TEST(MessageBox, NestedSinksAndFallback) {
  ScopedMessageBoxSink outer({}, [](const MessageBoxRecord& r) {
    return r.text == "yes please" ? kIdYes : kIdNo;
  });
  EXPECT_EQ(ShowMessageBox("", "yes please", kMbYesNo), kIdYes);
  EXPECT_EQ(ShowMessageBox("", "other", kMbYesNo), kIdNo);
  {
    // While the inner sink lives it takes every box, so outer records only the three shown around
    // it.
    ScopedMessageBoxSink inner({kIdCancel});
    EXPECT_EQ(ShowMessageBox("", "inner", kMbYesNoCancel), kIdCancel);
    EXPECT_EQ(inner.Shown().size(), 1u);
  }
  EXPECT_EQ(ShowMessageBox("", "yes please", kMbYesNo), kIdYes);
  EXPECT_EQ(outer.Shown().size(), 3u);
}

// The boxes of a call are those shown since its mark, even when the list
// was cleared in between, and a mark taken with them misses none after.
TEST(MessageBox, BoxesShownSinceAMark) {
  ScopedMessageBoxSink sink;
  const uint64_t start = MessageBoxMark();
  ShowMessageBox("t", "one");
  ShowMessageBox("t", "two");
  uint64_t next = 0;
  // next receives the mark to use for the following call. Marks keep counting through
  // ClearShownMessageBoxes, so after the clear only "three" lies past either start or next.
  std::vector<MessageBoxRecord> since = MessageBoxesShownSince(start, &next);
  ASSERT_EQ(since.size(), 2u);
  EXPECT_EQ(since[0].text, "one");
  EXPECT_EQ(since[1].text, "two");
  EXPECT_TRUE(MessageBoxesShownSince(next).empty());
  ClearShownMessageBoxes();
  ShowMessageBox("t", "three");
  since = MessageBoxesShownSince(start);
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].text, "three");
  since = MessageBoxesShownSince(next, &next);
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].text, "three");
  EXPECT_TRUE(MessageBoxesShownSince(next).empty());
}

TEST(MessageBox, LogSwitchWritesOneLinePerBox) {
  ScopedMessageBoxSink sink;
  {
    ScopedEnv on("FERROLINK_MSGBOX_LOG", "1");
    ::testing::internal::CaptureStderr();
    ShowMessageBox("Title", "two\r\nlines", kMbYesNo | kMbDefButton2);
    std::string err = ::testing::internal::GetCapturedStderr();
    // 260 is kMbYesNo | kMbDefButton2 as a number, and 7 is the default answer, kIdNo. CR and LF
    // are escaped so each box stays one line.
    EXPECT_EQ(err, "message box [Title] two\\r\\nlines (style 260) -> 7\n");
  }
  ScopedEnv off("FERROLINK_MSGBOX_LOG", std::nullopt);
  ::testing::internal::CaptureStderr();
  ShowMessageBox("Title", "quiet");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Scripted answers from the environment hold for a whole program: this test
// binary runs again as a child with only the probe below.
TEST(MessageBox, EnvironmentAnswersInAChildProgram) {
  // In the child, the two answers from FERROLINK_MSGBOX_ANSWERS go to the first two boxes in
  // order. The third, with the list used up, gets its default OK.
  if (std::getenv("FL_MSGBOX_PROBE")) {
    int a = ShowMessageBox("Probe", "first\nline", kMbYesNo);
    int b = ShowMessageBox("Probe", "second", kMbYesNoCancel);
    int c = ShowMessageBox("Probe", "third", kMbOkCancel);
    std::exit(a == kIdNo && b == kIdCancel && c == kIdOk ? 0 : 1);
  }
  ScopedRoot root;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int32_t pid = StartProgram({self, "--gtest_filter=MessageBox.EnvironmentAnswersInAChildProgram"},
                             {{"FL_MSGBOX_PROBE", "1"}, {"FERROLINK_MSGBOX_ANSWERS", "7,2"}});
  SystemClock clock;
  EXPECT_EQ(WaitForExit(pid, clock, std::chrono::seconds(120)), 0);
}

}  // namespace
}  // namespace fl::base
