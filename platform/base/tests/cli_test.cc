// The shared pieces of the programs' front: numbers from the command line
// and the words a failure is reported in. The programs themselves are run in
// tools/tests/front_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace {

// The UsageError text of a call, or "" when it returned.
template <typename F>
std::string UsageText(F&& f) {
  // Only UsageError is caught; any other exception passes on to the test framework and fails the
  // test.
  try {
    f();
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

// Accepted: an optional leading '-', then decimal digits or 0x/0X hexadecimal digits. Refused as
// not a number: empty text, leading or trailing spaces, '+', a doubled sign, a bare "0x" or a
// fraction. A value past the type's bounds, even past 64 bits, is refused as out of range, and the
// text is quoted as given.
TEST(CliNumbers, WholeNumbersAreReadWholeAndInsideTheirRange) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;  // nullopt: refused with `error`
    const char* error;
  };
  const Case int32Cases[] = {
      {"0", 0, ""},
      {"42", 42, ""},
      {"-7", -7, ""},
      {"2147483647", 2147483647, ""},
      {"-2147483648", -2147483648LL, ""},
      {"0x10", 16, ""},
      {"0X7fffffff", 2147483647, ""},
      {"-0x10", -16, ""},
      {"2147483648", std::nullopt, "--id: out of range (-2147483648 to 2147483647): 2147483648"},
      {"-2147483649", std::nullopt, "--id: out of range (-2147483648 to 2147483647): -2147483649"},
      {"99999999999999999999999", std::nullopt,
       "--id: out of range (-2147483648 to 2147483647): 99999999999999999999999"},
      {"abc", std::nullopt, "--id: not a number: abc"},
      {"", std::nullopt, "--id: not a number: "},
      {"12a", std::nullopt, "--id: not a number: 12a"},
      {" 1", std::nullopt, "--id: not a number:  1"},
      {"1 ", std::nullopt, "--id: not a number: 1 "},
      {"+1", std::nullopt, "--id: not a number: +1"},
      {"--1", std::nullopt, "--id: not a number: --1"},
      {"0x", std::nullopt, "--id: not a number: 0x"},
      {"1.5", std::nullopt, "--id: not a number: 1.5"},
  };
  for (const Case& c : int32Cases) {
    if (c.value) {
      EXPECT_EQ(ParseNumber<int32_t>("--id", c.text), *c.value) << c.text;
    } else {
      EXPECT_EQ(UsageText([&] { ParseNumber<int32_t>("--id", c.text); }), c.error) << c.text;
    }
  }
}

// For unsigned types a leading '-' is read, so "-1" is out of range rather than not a number, and
// "-0" is 0.
TEST(CliNumbers, UnsignedAndNarrowRangesRefuseWhatDoesNotFit) {
  EXPECT_EQ(ParseNumber<uint32_t>("--user-id", "4294967295"), 4294967295u);
  EXPECT_EQ(UsageText([] { ParseNumber<uint32_t>("--user-id", "4294967296"); }),
            "--user-id: out of range (0 to 4294967295): 4294967296");
  EXPECT_EQ(UsageText([] { ParseNumber<uint32_t>("--user-id", "-1"); }),
            "--user-id: out of range (0 to 4294967295): -1");
  EXPECT_EQ(ParseNumber<uint32_t>("--user-id", "-0"), 0u);
  EXPECT_EQ(ParseNumber<uint64_t>("QWORD data", "18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(UsageText([] { ParseNumber<uint64_t>("QWORD data", "18446744073709551616"); }),
            "QWORD data: out of range (0 to 18446744073709551615): 18446744073709551616");
  EXPECT_EQ(ParseNumber<int64_t>("n", "-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(UsageText([] { ParseNumber<int64_t>("n", "9223372036854775808"); }),
            "n: out of range (-9223372036854775808 to 9223372036854775807): 9223372036854775808");
  // Optional bounds narrow the range, and the message states those bounds instead of the type's.
  EXPECT_EQ(ParseNumber<int32_t>("--sync-type", "2", 0, 2), 2);
  EXPECT_EQ(UsageText([] { ParseNumber<int32_t>("--sync-type", "3", 0, 2); }),
            "--sync-type: out of range (0 to 2): 3");
  EXPECT_EQ(UsageText([] { ParseNumber<uint32_t>("--major", "0", 1, 255); }),
            "--major: out of range (1 to 255): 0");
}

// Decimal fractions and exponents are accepted, and the limit itself is allowed. inf, nan and
// hexadecimal are not numbers; "1e400" reads as a number too large, so it is reported as out of
// range.
TEST(CliNumbers, SecondsAreFiniteAndFromZeroToTheLimit) {
  EXPECT_EQ(ParseSeconds("--timeout", "0", 1e9), 0.0);
  EXPECT_EQ(ParseSeconds("--timeout", "1.5", 1e9), 1.5);
  EXPECT_EQ(ParseSeconds("--timeout", "2e3", 1e9), 2000.0);
  EXPECT_EQ(ParseSeconds("--timeout", "1000000000", 1e9), 1e9);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"abc", "--timeout: not a number: abc"},
      {"", "--timeout: not a number: "},
      {"5s", "--timeout: not a number: 5s"},
      {"inf", "--timeout: not a number: inf"},
      {"nan", "--timeout: not a number: nan"},
      {"0x10", "--timeout: not a number: 0x10"},
      {"-1", "--timeout: out of range (0 to 1000000000): -1"},
      {"1000000000.5", "--timeout: out of range (0 to 1000000000): 1000000000.5"},
      {"1e400", "--timeout: out of range (0 to 1000000000): 1e400"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(UsageText([&] { ParseSeconds("--timeout", r.text, 1e9); }), r.error) << r.text;
  }
}

TEST(CliFailures, AFileFailureNamesThePathAndTheCauseInPosixWords) {
  ScopedTempDir dir;
  // The missing parent folder makes the read fail with ENOENT.
  const std::filesystem::path missing = dir.Path() / "none" / "x.pdb";
  try {
    ReadWholeFile(missing);
    FAIL() << "read a missing file";
  } catch (const std::exception& e) {
    // A failure that carries a path is reported as the path followed by the POSIX error text.
    EXPECT_EQ(FailureText(e), missing.string() + ": No such file or directory");
  }
  try {
    ReadWholeFile(dir.Path());
    FAIL() << "read a folder";
  } catch (const std::exception& e) {
    EXPECT_EQ(FailureText(e), dir.Path().string() + ": Is a directory");
  }
  // A SystemError with no path keeps its own message before the error text.
  EXPECT_EQ(FailureText(SystemError(EINVAL, "cannot start a program without a name")),
            "cannot start a program without a name: Invalid argument");
  // The message of a filesystem_error is dropped and its first path is shown instead.
  EXPECT_EQ(FailureText(std::filesystem::filesystem_error(
                "cannot copy", "/a/b", std::make_error_code(std::errc::permission_denied))),
            "/a/b: Permission denied");
  // A plain runtime_error is shown as it is, and bad_alloc gets fixed words.
  EXPECT_EQ(FailureText(std::runtime_error("the root folder /r is not yours")),
            "the root folder /r is not yours");
  EXPECT_EQ(FailureText(std::bad_alloc()), "out of memory");
}

}  // namespace
}  // namespace fl::base
