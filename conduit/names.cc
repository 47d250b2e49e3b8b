/*
 * Builds the names of handheld databases and of their desktop PDB and PRC files from a file path,
 * a creator and a version pair. BaseOf strips folder and extension, and MakeHandheldDbName puts
 * the fixed prefix in front. HandheldDbName adds the code-page conversion and the 31-byte limit.
 * DesktopPdbName keeps the path's own characters, and adds the folder and the extension.
 */
#include "conduit/names.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::conduit {

namespace {

// The file name without folder and extension, blanks turned into "_".
std::string BaseOf(std::string_view path) {
  std::string base = base::StripExtension(base::FileNameOf(path));
  std::replace(base.begin(), base.end(), ' ', '_');
  return base;
}

}  // namespace

std::string CreatorChars(uint32_t creator) {
  std::string out(4, '\0');
  // Byte i comes from bits 31-24 down to 7-0, so 0x41424344 gives "ABCD".
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((creator >> (24 - 8 * i)) & 0xFF);
  return out;
}

std::string MakeHandheldDbName(std::string_view baseName, uint32_t creator, int32_t major, int32_t minor,
                               char separator) {
  char digits[16];
  // Only the low bytes are printed: major 5 and minor 12 give "0512", major 0x105 prints "05", and
  // 150 prints "150", which makes the prefix longer than ten.
  std::snprintf(digits, sizeof digits, "%02d%02d", major & 0xFF, minor & 0xFF);
  return "E" + CreatorChars(creator) + digits + separator + base::ToUpperAscii(baseName);
}

std::string HandheldDbName(std::string_view filePath, uint32_t creator, int32_t major, int32_t minor,
                           char separator) {
  std::string base = base::AnsiCodec::FromUtf8(BaseOf(filePath));
  constexpr size_t kPrefix = 10;  // "E", creator, two numbers, separator
  constexpr size_t kLongest = 31;
  // The cut counts code-page bytes. A 25-byte base gives 10+25=35, which is above 31, so it is cut
  // to 21 bytes. The ten assumes two-digit numbers.
  if (kPrefix + base.size() > kLongest) base.resize(kLongest - kPrefix);
  return MakeHandheldDbName(base, creator, major, minor, separator);
}

std::string DesktopPdbName(std::string_view filePath, uint32_t creator, int32_t major, int32_t minor,
                           char separator) {
  // For "dir/my form.qlf" with the table separator, the result is "dir/E" + creator +
  // "0512_MY_FORM.PDB".
  const std::string name = MakeHandheldDbName(BaseOf(filePath), creator, major, minor, separator) +
                           (separator == kResourceSeparator ? ".PRC" : ".PDB");
  const std::string folder = base::FolderOf(filePath);
  return folder.empty() ? name : base::JoinPath(folder, name);
}

}  // namespace fl::conduit
