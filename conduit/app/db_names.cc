/*
 * Builds the names of an application's handheld databases and of their desktop PDB and PRC files.
 * The path entry points take the file name without folder and last extension. HandheldDbName
 * converts it from UTF-8 to the code page before cutting, while HandheldDbNameFromBytes takes
 * code-page bytes as they are. CutBaseName shortens and underscores the base, and
 * MakeHandheldDbName assembles the prefix and the upper-cased base. DesktopPdbName uses the same
 * assembly but never cuts.
 */
#include "conduit/app/db_names.h"

#include <cstdio>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::qlapp {
namespace {

constexpr size_t kNameMax = 31;
constexpr size_t kPrefixLength = 10;  // "E", creator, two numbers, separator
constexpr size_t kCutBase = 21;

std::string BaseOf(std::string_view path) { return base::StripExtension(base::FileNameOf(path)); }

std::string Blanks(std::string text) {
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

// A base name in code-page bytes, cut to fit and with blanks as "_".
std::string CutBaseName(std::string base, uint32_t creator, uint32_t major, uint32_t minor, char separator) {
  // The prefix is "E", four creator bytes, four digits and a separator. A 25-character base gives
  // 10 + 25 = 35 > 31, so it is cut to 21 for a 31-byte name. A base of exactly 21 gives 31 and is
  // kept whole.
  if (kPrefixLength + base.size() > kNameMax) base.resize(kCutBase);
  return MakeHandheldDbName(Blanks(std::move(base)), creator, major, minor, separator);
}

}  // namespace

std::string CreatorText(uint32_t creator) {
  // The most significant byte comes first, so 0x4C42514C gives "LBQL".
  return {static_cast<char>(creator >> 24), static_cast<char>(creator >> 16), static_cast<char>(creator >> 8),
          static_cast<char>(creator)};
}

uint32_t CreatorFromText(std::string_view four) {
  uint32_t v = 0;
  // Missing bytes are padded with 0x20, so "AB" gives 0x41422020. Bytes past the fourth are
  // ignored.
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | (i < four.size() ? static_cast<uint8_t>(four[i]) : 0x20);
  return v;
}

std::string MakeHandheldDbName(std::string_view baseName, uint32_t creator, uint32_t major, uint32_t minor,
                               char separator) {
  char numbers[16];
  // Each number is masked to its low byte, so major 4 and minor 1 print as "0401".
  std::snprintf(numbers, sizeof numbers, "%02u%02u", major & 0xFF, minor & 0xFF);
  // Only the base is upper-cased; the creator's bytes are kept as they are.
  return "E" + CreatorText(creator) + numbers + separator + base::ToUpperAscii(baseName);
}

std::string HandheldDbNameFromBytes(std::string_view codePageName, uint32_t creator, uint32_t major,
                                    uint32_t minor, char separator) {
  return CutBaseName(BaseOf(codePageName), creator, major, minor, separator);
}

std::string HandheldDbName(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor,
                           char separator) {
  // The extension is stripped once, before the conversion.
  return CutBaseName(base::AnsiCodec::FromUtf8(BaseOf(path)), creator, major, minor, separator);
}

std::string DesktopPdbName(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor,
                           char separator) {
  // Blanks become "_" here too, but the base is not cut, so this name can be longer than the
  // handheld one.
  const std::string file = MakeHandheldDbName(Blanks(BaseOf(path)), creator, major, minor, separator) +
                           (separator == kResourceSeparator ? ".PRC" : ".PDB");
  const std::string folder = base::FolderOf(path);
  // A path without a folder gives the bare file name.
  return folder.empty() ? file : base::JoinPath(folder, file);
}

}  // namespace fl::qlapp
