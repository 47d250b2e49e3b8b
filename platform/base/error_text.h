// The one way the forms engine's libraries frame the texts of their error
// boxes and dialogs, and the frames they use. Each library keeps its own
// texts (a numbered text is four characters of code, then the message:
// "1030Could not create file on handheld - "); how a text and its detail
// are shown is said once, here.
//
// Framing only builds a string: it shows nothing and never formats outside
// text (a path or a name is only ever the detail).
#pragma once

#include <string>
#include <string_view>

namespace fl::base {

struct ErrorFrame {
  // Written before the code of a numbered text: "Quillet DLL Error ".
  std::string_view numberPrefix;
  // true: only a text that begins with four digits is numbered, any other
  // is shown whole; false: the first four characters are the code,
  // whatever they are. Without a prefix no text is numbered.
  bool digitsOnly = false;
  // Between the message and the detail: "\n".
  std::string_view detailSeparator;
  // true: the separator stands even when the detail is empty.
  bool separatorAlways = false;
};

// The utility library's error box:
// "Quillet DLL Error 1010: Unknown command type ..." and, when a detail is
// given, a line break and the detail.
inline constexpr ErrorFrame kDllErrorFrame{"Quillet DLL Error ", false, "\n", false};
// The desktop-database plug-ins' error box: as the utility library's for a
// numbered text; a text without four digits in front ("Unknown type in
// CTabrelDBF::AddValue") is shown whole rather than cut into a code.
inline constexpr ErrorFrame kPluginErrorFrame{"Quillet DLL Error ", true, "\n", false};
// The conduit's error dialog: "Error 1030: Could not create file on
// handheld - " with the detail appended directly; a text without four
// digits in front is shown whole.
inline constexpr ErrorFrame kConduitErrorFrame{"Error ", true, "", false};
// The device-data plug-in's box: the message, a blank line and
// "Path: " with the table file's path.
inline constexpr ErrorFrame kQddiErrorFrame{"", false, "\n\nPath: ", true};

// numberPrefix + code + ": " + message (or the text whole), then the
// separator and the detail.
std::string FramedErrorText(const ErrorFrame& frame, std::string_view text, std::string_view detail = {});

}  // namespace fl::base
