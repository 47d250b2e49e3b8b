/*
 * Derives the handheld and desktop names of a database from a file path, a creator, a version and
 * a separator, and converts creators between values and text through FourCC. NamesOf takes the
 * base name from the path and builds the handheld name, cut when too long. It refuses a name the
 * code page cannot hold before building the desktop file name from the uncut base.
 * TableDbNameInCodePage wraps NamesOf for names that arrive and leave as code-page bytes.
 */
#include "platform/pdb/db_names.h"

#include <cstdio>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"
#include "platform/pdb/pdb_header.h"

namespace fl::qlapp {
namespace {

using base::AnsiCodec;

constexpr size_t kNameMax = 31;
constexpr size_t kPrefixLength = 10;  // "E", creator, two numbers, separator
// kNameMax minus kPrefixLength: 31 - 10 leaves 21 characters for the base.
constexpr size_t kCutBase = 21;

std::string Blanks(std::string text) {
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

std::string NameFrom(std::string_view base, uint32_t creator, uint32_t major, uint32_t minor, char separator) {
  char numbers[16];
  // Each number is masked to its low byte and printed with at least two digits: 4 and 1 give
  // "0401", and 120 gives "120". The buffer holds the longest case, "255255".
  std::snprintf(numbers, sizeof numbers, "%02u%02u", major & 0xFF, minor & 0xFF);
  return "E" + CreatorText(creator) + numbers + separator + base::ToUpperAscii(Blanks(std::string(base)));
}

}  // namespace

std::string CreatorText(uint32_t creator) { return pdb::FourCC::FromValue(creator).Text(); }

std::optional<uint32_t> CreatorFromText(std::string_view utf8) {
  const std::optional<pdb::FourCC> code = pdb::FourCC::FromExactText(utf8);
  if (!code) return std::nullopt;
  return code->Value();
}

DbNamesResult NamesOf(std::string_view path, uint32_t creator, uint32_t major, uint32_t minor, char separator) {
  const std::string base = base::StripExtension(base::FileNameOf(path));
  // Characters, never bytes: a cut never falls inside a character.
  DbNames names;
  // The cut assumes the two-digit prefix. A base of 25 characters gives 10 + 25 = 35 > 31, so it
  // is cut to 21 and the name has 31 characters; a base of 21 is kept whole.
  names.handheld = NameFrom(kPrefixLength + base::CharCount(base) > kNameMax ? base::FirstChars(base, kCutBase) : base,
                            creator, major, minor, separator);
  // Only the handheld name is checked. The error carries RefusedName's account of the character
  // that failed.
  if (!AnsiCodec::FromUtf8Exact(names.handheld)) {
    return DbNamesResult::Fail(NameError::kOutsideCodePage,
                               "the handheld database name " + AnsiCodec::RefusedName(names.handheld));
  }
  // The desktop name uses the uncut base.
  const std::string file = NameFrom(base, creator, major, minor, separator) +
                           (separator == kResourceSeparator ? ".PRC" : ".PDB");
  const std::string folder = base::FolderOf(path);
  // A path without a folder yields the bare file name.
  names.desktop = folder.empty() ? file : base::JoinPath(folder, file);
  return names;
}

std::string TableDbNameInCodePage(std::string_view codePageName, uint32_t creator, uint32_t major,
                                  uint32_t minor) {
  // The code-page name goes through NamesOf as if it were a path; a refusal gives an empty string.
  const DbNamesResult names = NamesOf(AnsiCodec::ToUtf8(codePageName), creator, major, minor, kTableSeparator);
  // Every character of a code-page name has its byte, so both conversions
  // are exact.
  return names ? AnsiCodec::FromUtf8(names->handheld) : std::string();
}

}  // namespace fl::qlapp
