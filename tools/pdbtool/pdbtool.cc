// pdbtool: looks into Palm database files and makes small ones.
//   pdbtool info FILE
//   pdbtool make OUT NAME TYPE CREATOR [record-text...]
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "platform/base/cli.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"

namespace {

using namespace fl::pdb;
using fl::base::AnsiCodec;
using fl::base::UsageError;

// Inspects Palm database files and builds small record databases, with main handing the first
// argument to Info or Make through RunTool, which turns a UsageError into exit status 2. Info
// reads the whole file and checks whether its first bytes look like a database header. If they
// don't, it names another kind of file where it can; otherwise it parses the bytes into a view and
// prints the header and one row per record or resource. Make takes an optional application-info
// block, checks TYPE and CREATOR, fills a PdbImage with one record per text, serializes it and
// writes the file atomically.
constexpr std::string_view kHelp =
    "usage: pdbtool info FILE\n"
    "       pdbtool make OUT NAME TYPE CREATOR [--app-info HEX] [record-text...]\n"
    "       pdbtool --help | --version\n"
    "\n"
    "  info prints the header and the record or resource list of a PDB/PRC file.\n"
    "  make writes a record database: one record per text, stored in the\n"
    "  Windows-1252 code page without a terminator; TYPE and CREATOR have four\n"
    "  characters; NAME keeps at most 31. --app-info HEX gives the database an\n"
    "  application-info block of those bytes.\n"
    "\n"
    "Exit status: 0 done; 1 failed (reported); 2 bad command line.\n";

// A zero stamp prints as "0 (never)"; any other value prints as its ISO text followed by the raw
// number in parentheses.
std::string DateText(uint32_t palm) {
  if (palm == 0) return "0 (never)";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (%u)", fl::base::ToIsoText(PalmDate(palm)).c_str(), palm);
  return buf;
}

// Joins the names of the set bits in table order with commas, e.g. read-only plus backup gives
// "read-only,backup". Bits missing from the table are not named, though Info still prints the
// whole value in hex, and a value with no named bit gives "-".
std::string AttributeNames(uint16_t a) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kBits[] = {{kDbAttrResource, "resource"},         {kDbAttrReadOnly, "read-only"},
               {kDbAttrAppInfoDirty, "app-info-dirty"}, {kDbAttrBackup, "backup"},
               {kDbAttrOkToInstallNewer, "ok-newer"},  {kDbAttrResetAfterInstall, "reset"},
               {kDbAttrCopyPrevention, "copy-prevention"}, {kDbAttrStream, "stream"},
               {kDbAttrHidden, "hidden"},              {kDbAttrLaunchableData, "launchable"},
               {kDbAttrOpen, "open"}};
  std::string out;
  for (const auto& b : kBits) {
    // The comma goes in only once a name is already there, so there is no leading separator.
    if (a & b.bit) out += (out.empty() ? "" : ",") + std::string(b.name);
  }
  return out.empty() ? "-" : out;
}

// A record's bytes for a terminal: code-page text, "\xNN" for control bytes,
// cut after 40 bytes.
std::string Preview(std::span<const uint8_t> data) {
  std::string out = "\"";
  // At most 40 bytes are shown; a longer record gets "..." after the closing quote.
  const size_t shown = std::min<size_t>(data.size(), 40);
  for (size_t i = 0; i < shown; ++i) {
    const uint8_t b = data[i];
    const char32_t ch = AnsiCodec::CharOf(b);
    // Control bytes, the five undefined code-page bytes, quote and backslash.
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == '"' || ch == '\\') {
      char hex[8];
      // The escape uses the raw byte, not the mapped character, so a newline byte prints as \x0A
      // and a quote byte as \x22.
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      // Every other byte prints as the UTF-8 form of its code-page character, so a byte at 0xA0 or
      // above can take more than one terminal byte.
      AnsiCodec::AppendUtf8(out, ch);
    }
  }
  out += "\"";
  if (data.size() > shown) out += "...";
  return out;
}

// Turns UTF-8 header text back into code-page bytes so that names, types and creators get the same
// escaping and 40-byte cut as record data.
std::string Quoted(const std::string& utf8) {
  std::string bytes = AnsiCodec::FromUtf8(utf8);
  return Preview(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
  // The size check runs first, so a file shorter than at plus the magic is never read past its
  // end. The comparison casts each magic char to uint8_t, so magic bytes above 0x7F such as 0x89
  // or 0xFF match.
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Whether the first 78 bytes read as a database header: a name that ends in
// a NUL within its 32 bytes, and a type and creator of printable characters.
bool LooksLikePdbHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPdbHeaderSize) return false;
  // The NUL must fall somewhere in bytes 0 to 31; a name that fills all 32 bytes fails the check.
  if (std::find(bytes.begin(), bytes.begin() + 32, 0) == bytes.begin() + 32) return false;
  // Bytes 60 to 67 hold the type and the creator, four bytes each, and all eight are checked
  // together.
  return std::all_of(bytes.begin() + 60, bytes.begin() + 68, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// What a file that is no Palm database is, by its first bytes.
std::string KindOfFile(std::span<const uint8_t> bytes) {
  // Handled before the table so an empty file isn't called a text file by the empty all_of test
  // further down.
  if (bytes.empty()) return "an empty file";
  static const struct {
    std::string_view magic;
    size_t at;
    const char* kind;
  } kMagic[] = {
      {"\x89PNG\r\n\x1A\n", 0, "a PNG picture"},    {"GIF8", 0, "a GIF picture"},
      {"\xFF\xD8\xFF", 0, "a JPEG picture"},           {"BM", 0, "a BMP picture"},
      {"PK\x03\x04", 0, "a ZIP archive"},               {"\x7F" "ELF", 0, "an ELF program or library"},
      {std::string_view("SQLite format 3\0", 16), 0, "an SQLite database"},
      {"Standard Jet DB", 4, "an Access database"},    {"%PDF", 0, "a PDF document"},
      {"\x1F\x8B", 0, "a gzip file"},                   {"FLBAG", 0, "a property bag"},
  };
  // The first matching entry wins. The Access entry is the only one checked at offset 4 instead of
  // 0.
  for (const auto& m : kMagic) {
    if (StartsWith(bytes, m.magic, m.at)) return m.kind;
  }
  // Only the first 4096 bytes decide. Any byte of 0x20 or above passes, code-page letters
  // included, so only control bytes other than tab, LF, CR and FF make the file non-text.
  const auto head = bytes.first(std::min<size_t>(bytes.size(), 4096));
  const bool text = std::all_of(head.begin(), head.end(), [](uint8_t b) {
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f';
  });
  // An empty result means the kind is unknown, and Info then hands the bytes to the parser anyway.
  return text ? "a text file" : "";
}

int Info(const std::string& file) {
  const std::vector<uint8_t> bytes = fl::base::ReadWholeFile(file);
  // A file that is something else says what it is; a damaged database
  // says where it is damaged.
  const bool headerLike = LooksLikePdbHeader(bytes);
  // Sniffing is skipped when the header already looks right, so a damaged database is always
  // parsed and gets the parser's message about where it is damaged.
  if (const std::string kind = headerLike ? "" : KindOfFile(bytes); !kind.empty()) {
    std::fprintf(stderr, "pdbtool: %s: %s, not a Palm database (PDB or PRC)\n", file.c_str(), kind.c_str());
    return 1;
  }
  const PdbResult<PdbView> parsed = ParsePdbView(bytes);
  if (!parsed) {
    // A file of at least header size whose header didn't look right gets a plain "not a Palm
    // database" message. A shorter file, or one whose header looked right, gets the parser's own
    // error.
    if (!headerLike && bytes.size() >= kPdbHeaderSize) {
      std::fprintf(stderr,
                   "pdbtool: %s: not a Palm database (PDB or PRC): its first 78 bytes hold no database"
                   " name, type and creator\n",
                   file.c_str());
    } else {
      std::fprintf(stderr, "pdbtool: %s: %s\n", file.c_str(), parsed.error().c_str());
    }
    return 1;
  }
  const PdbView& v = *parsed;
  const PdbHeader& h = v.header;
  // Each record or resource span points into bytes, so its distance from the start of the buffer
  // is its offset in the file. This depends on bytes staying alive while the view is used, which
  // it does until Info returns.
  auto offsetOf = [&](std::span<const uint8_t> s) { return static_cast<size_t>(s.data() - bytes.data()); };
  std::printf("file          %s (%zu bytes)\n", file.c_str(), bytes.size());
  std::printf("kind          %s\n", v.isResource ? "resource database (PRC)" : "record database (PDB)");
  std::printf("name          %s\n", Quoted(h.name).c_str());
  std::printf("type          %s\n", Quoted(h.type.Text()).c_str());
  std::printf("creator       %s\n", Quoted(h.creator.Text()).c_str());
  std::printf("attributes    0x%04X %s\n", h.attributes, AttributeNames(h.attributes).c_str());
  std::printf("version       %u\n", h.version);
  std::printf("created       %s\n", DateText(h.creationDate).c_str());
  std::printf("modified      %s\n", DateText(h.modificationDate).c_str());
  std::printf("backed up     %s\n", DateText(h.lastBackupDate).c_str());
  std::printf("modification  %u\n", h.modificationNumber);
  std::printf("unique seed   %u\n", h.uniqueIdSeed);
  // An offset of zero means the database has no such block; the sort-info block below follows the
  // same rule.
  if (h.appInfoOffset != 0) {
    std::printf("app-info      %zu bytes at %u\n", v.appInfo.size(), h.appInfoOffset);
  } else {
    std::printf("app-info      none\n");
  }
  if (h.sortInfoOffset != 0) {
    std::printf("sort-info     %zu bytes at %u\n", v.sortInfo.size(), h.sortInfoOffset);
  } else {
    std::printf("sort-info     none\n");
  }
  if (v.isResource) {
    std::printf("resources     %zu\n", v.resources.size());
    std::printf("  %5s  %-6s  %5s  %8s  %6s  %s\n", "#", "type", "id", "offset", "size", "data");
    for (size_t i = 0; i < v.resources.size(); ++i) {
      const PrcResourceView& r = v.resources[i];
      std::printf("  %5zu  %-6s  %5u  %8zu  %6zu  %s\n", i, Quoted(r.type.Text()).c_str(), r.id, offsetOf(r.data),
                  r.data.size(), Preview(r.data).c_str());
    }
  } else {
    std::printf("records       %zu\n", v.records.size());
    std::printf("  %5s  %4s  %8s  %8s  %6s  %s\n", "#", "attr", "uniqueId", "offset", "size", "data");
    for (size_t i = 0; i < v.records.size(); ++i) {
      const PdbRecordView& r = v.records[i];
      // Record attributes are a single byte here and print as two hex digits.
      std::printf("  %5zu  0x%02X  %8u  %8zu  %6zu  %s\n", i, r.attributes, r.uniqueId, offsetOf(r.data),
                  r.data.size(), Preview(r.data).c_str());
    }
  }
  return 0;
}

// The bytes of a hexadecimal text ("514C4452"); UsageError for another.
std::vector<uint8_t> FromHex(const std::string& hex) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw UsageError("--app-info: " + hex + ": not hexadecimal bytes");
  };
  // An odd length is refused before the loop, so hex[i + 1] is always inside the string.
  if (hex.size() % 2 != 0) throw UsageError("--app-info: " + hex + ": not hexadecimal bytes");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

// Takes args by value so it can drop the --app-info pair and leave the record texts starting at
// index 4.
int Make(std::vector<std::string> args) {
  // args: OUT NAME TYPE CREATOR [--app-info HEX] [record-text...]
  std::vector<uint8_t> appInfo;
  // --app-info is recognised only directly after CREATOR; in any later place it is stored as an
  // ordinary record text.
  if (args.size() >= 5 && args[4] == "--app-info") {
    if (args.size() < 6) throw UsageError("--app-info: needs HEX");
    appInfo = FromHex(args[5]);
    args.erase(args.begin() + 4, args.begin() + 6);
  }
  const std::string& out = args[0];
  const std::string& name = args[1];
  // TYPE and CREATOR must both convert exactly to the code page and come to four bytes there, e.g.
  // "DATA" passes and "DAT" is refused.
  for (const std::string* code : {&args[2], &args[3]}) {
    const std::optional<std::string> bytes = AnsiCodec::FromUtf8Exact(*code);
    if (!bytes) throw UsageError("make: " + AnsiCodec::RefusedName(*code));
    if (bytes->size() != 4) throw UsageError("make: " + *code + ": TYPE and CREATOR have four characters");
  }
  // This is only a warning; the command goes on with the name as given.
  if (AnsiCodec::FromUtf8(name).size() > kPdbNameMaxChars)
    std::fprintf(stderr, "pdbtool: the name keeps its first %zu characters\n", kPdbNameMaxChars);

  PdbImage img;
  // Creation and modification share one local-time stamp, and the backup date keeps its default.
  const uint32_t now = ToPalm(fl::base::DefaultClock().LocalNow());
  img.header.name = name;
  img.header.version = 1;
  img.header.creationDate = now;
  img.header.modificationDate = now;
  img.header.type = FourCC::FromText(args[2]);
  img.header.creator = FourCC::FromText(args[3]);
  img.appInfo = appInfo;
  for (size_t i = 4; i < args.size(); ++i) {
    const std::string bytes = AnsiCodec::FromUtf8(args[i]);
    // Unique IDs count from 1 in argument order: args[4] gets 1 and args[5] gets 2. Every record's
    // attributes are 0.
    img.records.push_back(PdbRecord{0, static_cast<uint32_t>(i - 3), {bytes.begin(), bytes.end()}});
  }
  // The seed is one past the highest ID, e.g. three records with IDs 1 to 3 give a seed of 4.
  img.header.uniqueIdSeed = static_cast<uint32_t>(img.records.size() + 1);
  const PdbResult<std::vector<uint8_t>> bytes = SerializePdbImage(img);
  // When serialization fails, the error is reported against OUT and no file is written.
  if (!bytes) {
    std::fprintf(stderr, "pdbtool: %s: %s\n", out.c_str(), bytes.error().c_str());
    return 1;
  }
  fl::base::WriteFileAtomic(out, *bytes);
  std::printf("wrote %s: %zu records\n", out.c_str(), img.records.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"pdbtool", kHelp}, argc, argv, [](const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("no command");
    if (args[0] == "info") {
      if (args.size() > 1) fl::base::CheckInfoOption(args[1]);
      if (args.size() != 2) throw UsageError("info: wants one FILE");
      return Info(args[1]);
    }
    if (args[0] == "make") {
      // Requiring five arguments guarantees args[1] to args[4], so Make can index OUT, NAME, TYPE
      // and CREATOR without further checks.
      if (args.size() < 5) throw UsageError("make: wants OUT NAME TYPE CREATOR [record-text...]");
      return Make(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    throw fl::base::UnknownCommand(args[0]);
  });
}
