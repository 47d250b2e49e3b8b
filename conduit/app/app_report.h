// What the application installer tells its caller: the numbered messages of
// the conduit's error dialog, the one message box, and the log lines. The
// conduit connects these to its self-closing dialog and its current log
// sink; the tool qlapp prints them.
//
// A numbered text is four digits followed by the message
// ("1030Could not create file on handheld - "); a text that ends in " - "
// or a blank expects a detail (a path or a name) appended to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::qlapp {

enum class AppMessage : uint16_t {
  kCannotOpen = 1000,        // with the path
  kNotAnApplication = 1010,  // with the path
  kIncompatibleVersion = 1020,  // with the path
  kCannotCreate = 1030,      // with the database name
  kCorrupted = 1040,
  kStringTooBig = 1050,
  kCannotWriteAppInfo = 1090,
  kFormCopyFailed = 1100,
  kCannotClose = 1300,       // with the path
  kWrongScriptSignature = 1250,
  kMenuBarCorrupted = 1440,
  kMenuCorrupted = 1450,
  kMenuItemCorrupted = 1460,
};

// "1030Could not create file on handheld - "
std::string NumberedText(AppMessage code);
// How the dialog shows it (base::kConduitErrorFrame): "Error 1030: Could
// not create file on handheld - " followed by the detail.
std::string DialogText(AppMessage code, std::string_view detail = {});

// The message box of an application that cannot be laid out (the "\n" are
// line breaks).
inline constexpr std::string_view kUnableToGenerate =
    "Unable to generate QL application PDB. You may have too many objects in your application.\n\n"
    "The combined size of all objects including fields in tables must not exceed 64K.";

// Activity code of a plain log line.
inline constexpr int32_t kLogPlain = -1;

class AppReporter {
 public:
  virtual ~AppReporter() = default;
  // A numbered message of the error dialog; `detail` (UTF-8) is appended.
  virtual void ShowError(AppMessage code, std::string_view detail) = 0;
  // A message box with one OK button.
  virtual void ShowBox(std::string_view text) = 0;
  // A line for the current log sink.
  virtual void Log(std::string_view text, int32_t activity, bool timeStamp) = 0;
};

// Drops everything (fuzzing, benchmarks).
class SilentReporter final : public AppReporter {
 public:
  void ShowError(AppMessage, std::string_view) override {}
  void ShowBox(std::string_view) override {}
  void Log(std::string_view, int32_t, bool) override {}
};

}  // namespace fl::qlapp
