// The names of the forms engine's handheld databases and of the PDB and PRC
// files that stand for them on the desktop: "E", the creator's four
// characters, major and minor as two digits each (three above 99), a
// separator ("$" an application's forms, "#" its resources, "_" a table)
// and the base name in upper case (ASCII letters only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::conduit {

inline constexpr char kFormsSeparator = '$';
inline constexpr char kResourceSeparator = '#';
inline constexpr char kTableSeparator = '_';

// The creator's four characters, the first from the high byte.
std::string CreatorChars(uint32_t creator);
// "%c%s%02d%02d%c%s" of 'E', the creator, the low bytes of major and minor,
// the separator and the upper-cased base name.
std::string MakeHandheldDbName(std::string_view baseName, uint32_t creator, int32_t major, int32_t minor,
                               char separator);
// The handheld database of a file: its name without folder and extension in
// the code page, cut to 21 characters when the whole name would pass 31,
// blanks turned into "_". Code-page bytes.
std::string HandheldDbName(std::string_view filePath, uint32_t creator, int32_t major, int32_t minor,
                           char separator);
// The desktop file beside `filePath`: its folder, the name as above but
// never cut and in the path's own characters, and ".PRC" for the resource
// separator, else ".PDB".
std::string DesktopPdbName(std::string_view filePath, uint32_t creator, int32_t major, int32_t minor,
                           char separator);

}  // namespace fl::conduit
