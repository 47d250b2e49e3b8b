/*
 * Turns an AppMessage into text. NumberedText puts the code's decimal value in front of its fixed
 * message, and DialogText hands that text and the detail to base::FramedErrorText in the conduit's
 * error frame.
 */
#include "conduit/app/app_report.h"

#include "platform/base/error_text.h"

namespace fl::qlapp {

std::string NumberedText(AppMessage code) {
  std::string_view text;
  switch (code) {
    case AppMessage::kCannotOpen: text = "Could not open specified application file - "; break;
    case AppMessage::kNotAnApplication: text = "Not an application file (.DUD) or file corrupted - "; break;
    case AppMessage::kIncompatibleVersion: text = "Application file (.DUD) version is incompatible - "; break;
    case AppMessage::kCannotCreate: text = "Could not create file on handheld - "; break;
    // These four codes share one text and differ only in their number.
    case AppMessage::kCorrupted:
    case AppMessage::kMenuBarCorrupted:
    case AppMessage::kMenuCorrupted:
    case AppMessage::kMenuItemCorrupted: text = "Application file (.DUD) corrupted."; break;
    case AppMessage::kStringTooBig: text = "String in application (.DUD) file is too big."; break;
    case AppMessage::kCannotWriteAppInfo: text = "Could not write application info block to handheld."; break;
    case AppMessage::kFormCopyFailed: text = "Error occurred while copying form to handheld."; break;
    case AppMessage::kWrongScriptSignature: text = "Wrong signature when reading script!"; break;
    case AppMessage::kCannotClose: text = "Error occurred when closing file "; break;
  }
  // A code with no case gets only its number.
  return std::to_string(static_cast<unsigned>(code)) + std::string(text);
}

std::string DialogText(AppMessage code, std::string_view detail) {
  return base::FramedErrorText(base::kConduitErrorFrame, NumberedText(code), detail);
}

}  // namespace fl::qlapp
