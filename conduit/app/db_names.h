// The names of an application's databases on the handheld and of the PDB
// and PRC files that stand for them on the desktop.
//
// "E", the creator's four characters, the major and minor number as two
// digits each (three above 99), a separator ("$" the forms database, "#" the
// resource database, "_" a table) and the base name in upper case:
// creator LBQL, version 4.1 and "Orders" give ELBQL0401$ORDERS. The conduit
// and the tool qlapp both name their databases and files here.
//
// A handheld name is code-page bytes, at most 31 of them: a base name that
// would make it longer is cut to 21 characters. A desktop name keeps the
// path's own characters and is never cut. Upper case touches ASCII letters
// only, so UTF-8 text stays whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::qlapp {

inline constexpr char kFormsSeparator = '$';
inline constexpr char kResourceSeparator = '#';
inline constexpr char kTableSeparator = '_';

// The database name from a base name taken as it is.
std::string MakeHandheldDbName(std::string_view baseName, uint32_t creator, uint32_t major, uint32_t minor,
                               char separator);
// The handheld name from a path (UTF-8): its file name without folder and
// extension (only the last one: "My.Orders.dud" gives MY.ORDERS), in the
// code page, cut, blanks as "_".
std::string HandheldDbName(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor,
                           char separator);
// The same from a name that is code-page bytes already (a table's name in an
// application file).
std::string HandheldDbNameFromBytes(std::string_view codePageName, uint32_t creator, uint32_t major,
                                    uint32_t minor, char separator);
// The desktop file: the path's folder and the uncut name, ".PRC" for "#",
// else ".PDB".
std::string DesktopPdbName(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor,
                           char separator);

// "LBQL" -> 0x4C42514C; nothing fitting when the text is not four bytes.
uint32_t CreatorFromText(std::string_view fourBytes);
std::string CreatorText(uint32_t creator);

}  // namespace fl::qlapp
