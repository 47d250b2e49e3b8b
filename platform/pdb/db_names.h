// The forms engine's one naming rule for the databases it puts on the
// handheld and for the PDB and PRC files that stand for them on the desktop.
// Every route that names such a database derives both names here: the
// conduit's install, upload and file writers, the table converter, the sync
// control's table fetch, the table directory of an application and the tool
// qlapp. So a table sent under a desktop name is always fetched back under
// the same one.
//
// "E", the creator's four characters, the major and minor number as two
// digits each (three above 99), a separator ("$" the forms database, "#" the
// resource database, "_" a table) and the base name (the file name without
// its folder and last extension) with blanks as "_", upper case for ASCII
// letters only: creator LBQL, version 4.1 and "/data/My Orders.mdb" give
// ELBQL0401_MY_ORDERS on the handheld and /data/ELBQL0401_MY_ORDERS.PDB on
// the desktop.
//
// Both names are UTF-8 text and nothing here converts them. The handheld
// name holds at most 31 characters: a base name that would make it longer
// is cut to 21 characters. Each of its characters is one the code page
// holds, else the file has no names and the caller refuses the operation
// before it writes anything; the name turns into code-page bytes only where
// it is stored (platform/pdb's EncodePdbName). The desktop name is a path:
// the path's folder and the uncut name, ".PRC" for "#" else ".PDB"; its
// characters are the path's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace fl::qlapp {

inline constexpr char kFormsSeparator = '$';
inline constexpr char kResourceSeparator = '#';
inline constexpr char kTableSeparator = '_';

struct DbNames {
  std::string handheld;  // the database on the handheld
  std::string desktop;   // the PDB or PRC file that stands for it
};

enum class NameError {
  kNone,
  kOutsideCodePage,  // the handheld name has a character the code page cannot hold
};
using DbNamesResult = base::Result<DbNames, NameError>;

// The names of the databases of the file at `path` (UTF-8). The error says
// which character of the handheld name the code page cannot hold.
DbNamesResult NamesOf(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor, char separator);

// The handheld name of a table named in an application file, where both
// stand in code-page bytes: the table's name read from the file, named by
// NamesOf, written back. Every code-page name has one.
std::string TableDbNameInCodePage(std::string_view codePageName, uint32_t creator, uint32_t major, uint32_t minor);

// A creator given as text: four characters of the code page, the first in
// the high byte; nothing otherwise.
std::optional<uint32_t> CreatorFromText(std::string_view utf8);
// The creator's four characters as UTF-8 text.
std::string CreatorText(uint32_t creator);

}  // namespace fl::qlapp
