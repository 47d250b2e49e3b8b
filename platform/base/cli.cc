/*
 * Implements the common front of the programs. RunTool copies the arguments, answers a leading
 * help or version word, runs the work, maps each kind of exception to a message on standard error
 * and an exit code, and finally checks standard output. FailureText puts the path first for
 * SystemError and filesystem errors. The integer parsers share ReadWhole, which splits text into a
 * sign and an unsigned 64-bit size, and then check sign and range themselves, so overflow is
 * reported, never wrapped.
 */
#include "platform/base/cli.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "platform/base/win_error.h"

namespace fl::base {
namespace {

// Gives the strerror-style text of an errno value.
std::string ErrnoText(int errnum) { return std::generic_category().message(errnum); }

[[noreturn]] void NotANumber(std::string_view what, std::string_view text) {
  throw UsageError(std::string(what) + ": not a number: " + std::string(text));
}

[[noreturn]] void OutOfRange(std::string_view what, std::string_view text, const std::string& min,
                             const std::string& max) {
  throw UsageError(std::string(what) + ": out of range (" + min + " to " + max +
                   "): " + std::string(text));
}

// The sign and size of a whole number as written; nullopt when the text is
// not one. `overflow` when the size does not fit in 64 bits.
struct Whole {
  bool negative = false;
  uint64_t size = 0;
  bool overflow = false;
};

std::optional<Whole> ReadWhole(std::string_view text) {
  Whole w;
  size_t i = 0;
  // Only "-" is taken as a sign, and a "0x" prefix may follow it: "-0x10" reads as 16 with
  // negative set.
  if (i < text.size() && text[i] == '-') {
    w.negative = true;
    ++i;
  }
  int base = 10;
  if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it ("-", "0x") is not a number.
  if (i >= text.size()) return std::nullopt;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data() + i, end, w.size, base);
  // from_chars refuses a leading "+", a blank or a second "-"; stop != end catches trailing text
  // such as "12a".
  if (ec == std::errc::invalid_argument || stop != end) return std::nullopt;
  // A number too big for 64 bits still counts as a number, so the caller reports it out of range
  // rather than not a number.
  w.overflow = ec == std::errc::result_out_of_range;
  return w;
}

std::string NumberText(double v) {
  // Whole values below 1e15 print without a fraction (86400.0 as "86400"); others print in the
  // shortest form to_chars gives.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

}  // namespace

std::string VersionLine(std::string_view tool) {
  return std::string(tool) + " (Ferrolink) " + std::string(kProductVersion);
}

void CheckInfoOption(std::string_view word) {
  // Thrown rather than returned, so a program's own parser can raise it from deep in its option
  // loop.
  if (word == "--help" || word == "-h") throw InfoRequest{false};
  if (word == "--version") throw InfoRequest{true};
}

UsageError UnknownCommand(std::string_view word) {
  // An empty word counts as an unknown command.
  const bool option = !word.empty() && word.front() == '-';
  return UsageError(std::string(word) + (option ? ": unknown option" : ": unknown command"));
}

std::string PathFailureText(std::string_view path, int errnum) {
  return std::string(path) + ": " + ErrnoText(errnum);
}

std::string FailureText(const std::exception& e) {
  if (const auto* s = dynamic_cast<const SystemError*>(&e)) {
    // A SystemError without a path uses its context instead: "cannot write x: <strerror text>".
    return PathFailureText(s->Path().empty() ? s->Context() : s->Path().string(), s->Errno());
  }
  if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    if (!f->path1().empty()) return f->path1().string() + ": " + f->code().message();
    return f->code().message();
  }
  // The implementation's what() text for bad_alloc is replaced by fixed words.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

void PrintError(std::string_view tool, std::string_view text) {
  // %.*s prints a string_view, which need not end in a NUL.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(text.size()), text.data());
}

int ReportFailure(std::string_view tool, const std::exception& e) {
  PrintError(tool, FailureText(e));
  return kExitFailure;
}

int RunTool(const ToolInfo& tool, int argc, char** argv,
            const std::function<int(const std::vector<std::string>&)>& work) {
  std::vector<std::string> args;
  // argv[0] is dropped; the work sees only the arguments.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int code = kExitFailure;
  try {
    // Only the first argument is checked here; later help words are left to the work's own parser.
    if (!args.empty()) CheckInfoOption(args[0]);
    code = work(args);
  } catch (const InfoRequest& request) {
    if (request.version) {
      std::printf("%s\n", VersionLine(tool.name).c_str());
    } else {
      std::fwrite(tool.help.data(), 1, tool.help.size(), stdout);
    }
    code = kExitOk;
  } catch (const UsageError& e) {
    PrintError(tool.name, e.what());
    std::fprintf(stderr, "Try '%.*s --help' for more information.\n", static_cast<int>(tool.name.size()),
                 tool.name.data());
    code = kExitUsage;
  } catch (const std::exception& e) {
    code = ReportFailure(tool.name, e);
  } catch (...) {
    PrintError(tool.name, "failed with an unknown exception");
    code = kExitFailure;
  }
  // What the program printed must have reached its standard output.
  int err = 0;
  // Checked after the work, so output still buffered is flushed and a write that failed earlier is
  // caught through ferror. A failure turns exit 0 into 1 but keeps any other code.
  if (std::fflush(stdout) != 0) {
    err = errno;
  } else if (std::ferror(stdout)) {
    err = EIO;
  }
  if (err != 0) {
    PrintError(tool.name, PathFailureText("standard output", err));
    if (code == kExitOk) code = kExitFailure;
  }
  return code;
}

int64_t ParseInteger(std::string_view what, std::string_view text, int64_t min, int64_t max) {
  const auto w = ReadWhole(text);
  if (!w) NotANumber(what, text);
  // 2^63 is reachable only as a negative number: "-9223372036854775808" fits,
  // "9223372036854775808" does not.
  constexpr uint64_t kMinSize = uint64_t{1} << 63;  // the size of INT64_MIN
  bool fits = !w->overflow && (w->negative ? w->size <= kMinSize : w->size < kMinSize);
  int64_t v = 0;
  if (fits) {
    // Negating a size of 2^63 as int64_t would overflow, so INT64_MIN is taken directly.
    v = w->negative ? (w->size == kMinSize ? INT64_MIN : -static_cast<int64_t>(w->size))
                    : static_cast<int64_t>(w->size);
    fits = v >= min && v <= max;
  }
  if (!fits) OutOfRange(what, text, std::to_string(min), std::to_string(max));
  return v;
}

uint64_t ParseUnsigned(std::string_view what, std::string_view text, uint64_t min, uint64_t max) {
  const auto w = ReadWhole(text);
  if (!w) NotANumber(what, text);
  // "-0" is accepted as 0; any other negative number is out of range, whatever min is.
  const bool fits = !w->overflow && (!w->negative || w->size == 0) && w->size >= min && w->size <= max;
  if (!fits) OutOfRange(what, text, std::to_string(min), std::to_string(max));
  return w->size;
}

double ParseSeconds(std::string_view what, std::string_view text, double max) {
  double v = 0;
  const char* end = text.data() + text.size();
  // The general format takes both fixed and exponent forms; a leading "-" is read here and refused
  // by the range check below.
  auto [stop, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (text.empty() || ec == std::errc::invalid_argument || stop != end) NotANumber(what, text);
  // "inf" and "nan" parse as values that are not finite, so they are refused as not a number.
  if (!std::isfinite(v)) NotANumber(what, text);
  // An exponent too large or too small for a double ("1e400", "1e-400") is reported as out of
  // range.
  if (ec == std::errc::result_out_of_range || v < 0 || v > max) OutOfRange(what, text, "0", NumberText(max));
  return v == 0 ? 0 : v;  // "-0" is 0
}

}  // namespace fl::base
