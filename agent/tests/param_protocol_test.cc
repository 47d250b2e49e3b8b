// The parameter record, the companion's answer and the polling loop.
#include "agent/param_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace fl::agent {
namespace {

// Copies each char of the string as one byte, with no change of encoding, so expected records can
// be written as string literals holding NULs.
std::vector<uint8_t> TextBytes(std::string_view s) { return {s.begin(), s.end()}; }

// The record is 40 bytes: the text cut to 32 bytes, a NUL behind it when it is shorter than 32,
// spaces up to byte 32, the 6-byte tag at 32, the mode letter at 38 and a NUL at 39. Empty text
// gives a NUL and 31 spaces, 31 characters leave room for the NUL only, and 40 are cut to 32. The
// UTF-8 "été" is five bytes but three code-page characters, so 28 spaces follow its NUL.
TEST(ParameterRecord, LayoutForTextLengthsAndModes) {
  struct Case {
    std::string text;
    ParamMode mode;
    std::string expected;  // 40 bytes
  };
  // The length is given so that the trailing NUL belongs to the tag; built from the literal alone,
  // the string would stop at 5 bytes.
  const std::string tag("YAP12\0", 6);
  const Case cases[] = {
      {"", ParamMode::kQuickFlat, std::string(1, '\0') + std::string(31, ' ') + tag + "N" + '\0'},
      {"Memo", ParamMode::kQuickCompressed,
       "Memo" + std::string(1, '\0') + std::string(27, ' ') + tag + "R" + '\0'},
      {std::string(31, 'a'), ParamMode::kUnpackNow, std::string(31, 'a') + '\0' + tag + "S" + '\0'},
      {std::string(32, 'b'), ParamMode::kSetTime, std::string(32, 'b') + tag + "T" + '\0'},
      {std::string(40, 'c'), ParamMode::kQuickDir, std::string(32, 'c') + tag + "U" + '\0'},
      // One character of the code page is one byte.
      {"\xC3\xA9t\xC3\xA9", ParamMode::kQuickFlat,
       "\xE9t\xE9" + std::string(1, '\0') + std::string(28, ' ') + tag + "N" + '\0'},
  };
  for (const Case& c : cases) {
    // Checks the table itself, so a mistyped expectation fails here rather than as a layout
    // mismatch.
    ASSERT_EQ(c.expected.size(), 40u);
    EXPECT_EQ(BuildParameterRecord(c.text, c.mode), TextBytes(c.expected)) << c.text;
  }
}

// Builds an answer record: "OlduValla" at 0, the size digits from 12 and the status from 32, with
// every other byte NUL. With size 35, replacing 4 status bytes where only 3 remain grows the
// string to 36, so the final substr is what cuts it back to 35.
std::string AnswerText(std::string_view status, std::string_view number = {}, size_t size = 40) {
  std::string r(size, '\0');
  r.replace(0, 9, "OlduValla");
  r.replace(12, number.size(), number);
  r.replace(32, status.size(), status);
  return r.substr(0, size);
}

// The size is read from the digits at 12, with byte 19 as an eighth digit when it is not zero, and
// stops at the first non-digit, so "12a4567" reads 12. It is capped at 20,000,000 and raised to
// 3,000,000 when lower or missing. OK needs the status to reach byte 36, and ERRR decides
// regardless of the rest.
TEST(ParameterAnswer, ParsesStatusAndSizeLimit) {
  struct Case {
    std::string record;
    ParameterAnswer::Kind kind;
    int32_t size;
  };
  std::string junkErr(40, 'x');
  junkErr.replace(32, 4, "ERRR");
  // "2500000" fills bytes 12 to 18; with byte 19 set to '1' the number reads 25000001.
  std::string byte19 = AnswerText("OPOK0", "2500000");
  byte19[19] = '1';  // eighth digit counts when byte 19 is not zero
  // A record shaped like an outgoing request, with the tag at 32 and a mode letter at 38 but no
  // status, which must parse as no answer.
  std::string request(40, ' ');
  request.replace(0, 4, std::string("Memo\0", 5));
  request.replace(32, 6, std::string("YAP12\0", 6));
  request[38] = 'N';
  const Case cases[] = {
      {AnswerText("OPOK0", std::string("2500000\0", 8)), ParameterAnswer::kOk, 2500000},
      {byte19, ParameterAnswer::kOk, 20000000},        // 25000001 is capped
      {AnswerText("OPOK0", "1234567" "8"), ParameterAnswer::kOk, 12345678},
      {AnswerText("OPOK0"), ParameterAnswer::kOk, 3000000},  // no digits
      {AnswerText("OPOK0", "0999999"), ParameterAnswer::kOk, 3000000},
      {AnswerText("OPOK0", "12a4567"), ParameterAnswer::kOk, 3000000},  // 12 < floor
      {AnswerText("OPOK", {}, 36), ParameterAnswer::kOk, 3000000},
      {AnswerText("OPOK", {}, 35), ParameterAnswer::kNone, 0},   // too short
      {AnswerText("ERRR0"), ParameterAnswer::kError, 0},
      {junkErr, ParameterAnswer::kError, 0},                 // ERRR alone decides
      {AnswerText("PARA"), ParameterAnswer::kNone, 0},
      {request, ParameterAnswer::kNone, 0},                  // not answered yet
      {std::string(), ParameterAnswer::kNone, 0},
  };
  for (const Case& c : cases) {
    const ParameterAnswer a = ParseParameterAnswer(TextBytes(c.record));
    EXPECT_EQ(a.kind, c.kind) << c.record.size();
    EXPECT_EQ(a.maxTransferSize, c.size) << c.record.size();
  }
}

// Drives the polling loop on a virtual clock: the sleep callback advances the clock, so waits cost
// no real time. Odd reads give no record and even reads give 40 bytes of 'j', neither of which is
// an answer, except read number answerOn, which returns an OK answer.
struct Poller {
  base::VirtualClock clock;
  int reads = 0;
  int answerOn = 0;  // 0: never

  ParameterAnswer Run() {
    return PollParameterAnswer(
        clock, [this](base::Duration d) { clock.Advance(d); },
        [this]() -> std::optional<std::vector<uint8_t>> {
          ++reads;
          if (reads == answerOn) return TextBytes(AnswerText("OPOK0"));
          if (reads % 2) return std::nullopt;  // an unreadable record is no answer
          return TextBytes(std::string(40, 'j'));
        });
  }
};

// With no answer ever, the loop stops after exactly ten reads, counting unreadable and unanswered
// reads alike, and reports no answer.
TEST(ParameterPolling, GivesUpAfterTenReads) {
  Poller p;
  EXPECT_EQ(p.Run().kind, ParameterAnswer::kNone);
  EXPECT_EQ(p.reads, 10);
}

// The third read comes after one unreadable and one junk record, so neither kind ends the loop
// early.
TEST(ParameterPolling, StopsAtTheFirstAnswer) {
  Poller first;
  first.answerOn = 1;
  EXPECT_EQ(first.Run().kind, ParameterAnswer::kOk);
  EXPECT_EQ(first.reads, 1);
  Poller third;
  third.answerOn = 3;
  EXPECT_EQ(third.Run().kind, ParameterAnswer::kOk);
  EXPECT_EQ(third.reads, 3);
}

}  // namespace
}  // namespace fl::agent
