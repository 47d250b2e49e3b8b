// The common front of every program a user gets (hotsync, FerrolinkExe.exe,
// ferrohost, palmdev, flreg, pdbtool):
//   - "--help" prints the program's help on standard output, exit 0;
//   - "--version" prints one line, "<tool> (Ferrolink) <version>", exit 0;
//   - a bad command line prints "<tool>: <what>" naming the option or word,
//     and a pointer to --help, on standard error, exit 2;
//   - a failure prints "<tool>: <path>: <cause>" (the cause in the words of
//     strerror) or "<tool>: <what>", exit 1; no exception ends a program as
//     an abort;
//   - a number on the command line is read whole and inside its range: one
//     that overflows is refused, never wrapped.
// Programs may add exit codes of their own (3 and up) and list them in their
// help. The product's version is set once, in the top CMakeLists.txt.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fl::base {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The product's version ("1.60.28"), the one the agent announces.
inline constexpr std::string_view kProductVersion = FL_PRODUCT_VERSION;

// "hotsync (Ferrolink) 1.60.28"
std::string VersionLine(std::string_view tool);

// A bad command line. what() is the text after "<tool>: " and names the
// option or word at fault ("--timeout: not a number: abc").
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a program is called and what its --help prints (ending in "\n").
struct ToolInfo {
  std::string_view name;
  std::string_view help;
};

// Thrown by a program's own option parser when it meets "--help"/"-h" or
// "--version" after other words (RunTool answers it as at the front).
struct InfoRequest {
  bool version = false;
};
// Throws InfoRequest when `word` is "--help", "-h" or "--version".
void CheckInfoOption(std::string_view word);
// The usage error for a word where a command was expected: "<word>: unknown
// option" when it starts with "-", else "<word>: unknown command".
UsageError UnknownCommand(std::string_view word);

// Runs a program's work on its arguments (argv[1..]) behind the common front.
// "--help", "-h" or "--version" as the first argument is answered without
// running the work. UsageError gives exit 2, every other exception exit 1,
// each reported on standard error as above; a failure to write standard
// output at the end is a failure too. Returns the exit code.
int RunTool(const ToolInfo& tool, int argc, char** argv,
            const std::function<int(const std::vector<std::string>&)>& work);

// The text of a failure for "<tool>: <text>": "<path>: <strerror text>" for a
// SystemError or filesystem error that names a path ("<context>: <strerror
// text>" for one that names none), else what().
std::string FailureText(const std::exception& e);
// "<path>: <strerror text of errnum>".
std::string PathFailureText(std::string_view path, int errnum);
// Prints "<tool>: <text>" on standard error.
void PrintError(std::string_view tool, std::string_view text);
// Prints "<tool>: " + FailureText(e) on standard error; returns kExitFailure.
int ReportFailure(std::string_view tool, const std::exception& e);

// --- numbers on the command line ---
// A whole number, decimal or hexadecimal after "0x", with an optional "-"
// for a negative one; nothing else (no blanks, no "+"). `what` names the
// option in the UsageError: "--id: not a number: 12a",
// "--id: out of range (0 to 4294967295): 4294967296".
int64_t ParseInteger(std::string_view what, std::string_view text, int64_t min, int64_t max);
uint64_t ParseUnsigned(std::string_view what, std::string_view text, uint64_t min, uint64_t max);

template <std::integral T>
T ParseNumber(std::string_view what, std::string_view text, T min = std::numeric_limits<T>::min(),
              T max = std::numeric_limits<T>::max()) {
  if constexpr (std::is_unsigned_v<T>) {
    return static_cast<T>(ParseUnsigned(what, text, min, max));
  } else {
    return static_cast<T>(ParseInteger(what, text, min, max));
  }
}

// A number of seconds: decimal, with a fraction or an exponent ("1.5",
// "2e3"), from 0 to `max`; "inf" and "nan" are refused.
double ParseSeconds(std::string_view what, std::string_view text, double max);

}  // namespace fl::base
