#include "conduit/app/app_report.h"

#include <algorithm>

namespace fl::qlapp {

std::string NumberedText(AppMessage code) {
  std::string_view text;
  switch (code) {
    case AppMessage::kCannotOpen: text = "Could not open specified application file - "; break;
    case AppMessage::kNotAnApplication: text = "Not an application file (.DUD) or file corrupted - "; break;
    case AppMessage::kIncompatibleVersion: text = "Application file (.DUD) version is incompatible - "; break;
    case AppMessage::kCannotCreate: text = "Could not create file on handheld - "; break;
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
  return std::to_string(static_cast<unsigned>(code)) + std::string(text);
}

namespace {

// Four digits in front: a numbered text.
bool IsNumbered(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return text.size() >= 4 && std::all_of(text.begin(), text.begin() + 4, digit);
}

}  // namespace

std::string DialogText(std::string_view text, std::string_view detail) {
  std::string out;
  if (IsNumbered(text)) {
    out = "Error " + std::string(text.substr(0, 4)) + ": " + std::string(text.substr(4));
  } else {
    out = std::string(text);
  }
  out += detail;
  return out;
}

std::string DialogText(AppMessage code, std::string_view detail) {
  return DialogText(NumberedText(code), detail);
}

}  // namespace fl::qlapp
