// The library's error box and its numbered texts: the first four characters
// of a numbered text are its code.
#pragma once

#include <string_view>

namespace fl::qlutil {

inline constexpr const char kErrUnknownType[] = "1010Unknown command type given to QL_AddToCommandQueue!";
inline constexpr const char kErrBadFilename[] = "1020Bad filename passed to QL_AddToCommandQueue!";
inline constexpr const char kErrRegisterMessage[] =
    "1030Couldn't register message to communicate with conduit!";
inline constexpr const char kErrBadCreator[] = "1040Bad Creator ID specified.";
inline constexpr const char kErrInstallCopy[] = "1050Couldn't copy file to install directory.";
// The block shared with the conduit could not be had (with the cause as the
// detail): no command can be queued.
inline constexpr const char kErrSharedQueue[] = "1060Couldn't share the command queue with the conduit!";

inline constexpr const char kErrorBoxTitle[] = "Quillet DLL Error";

// Shows the box (one OK button) in the frame base::kDllErrorFrame: "Quillet
// DLL Error 1010: Unknown command type ..." and, when a detail is given, a
// line break and the detail.
void ShowDllError(std::string_view numbered, std::string_view detail = {});

}  // namespace fl::qlutil
