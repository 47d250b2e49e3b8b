/*
 * Turns a desktop dBase or Access table into a forms-engine table PDB by calling a conduit
 * library's PdbFileWriteTable export, then checking what the conduit left under the expected
 * output name. QuilletTableToPdb checks the creator and the table's size and extension. It then
 * maps the version code to a library, an argument count and an output name; for the six-argument
 * conduits it takes the output name from qlapp::NamesOf. The output's file identity is taken
 * before and after CallConduit, so success is judged by a changed file of at least kSmallestPdb
 * bytes and not by the conduit's return value. Every failure returns an "ERROR-" text with
 * ctx.report.cause set.
 */
#include "converters/qltable/table_to_pdb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "converters/common/shared_settings.h"
#include "platform/base/ansi.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_header.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;

using WriteTable2 = int32_t(const char*, int32_t);
using WriteTable3 = int32_t(const char*, int32_t, const char*);
using WriteTable6 = int32_t(const char*, int32_t, const char*, int32_t, uint8_t, uint8_t);

constexpr const char* kFailed = "ERROR-CONVERT TO PDB FAILED";
// A written PDB smaller than this counts as no table PDB and, if it is new, is removed.
constexpr uint64_t kSmallestPdb = 82;

// Size of the file the path resolves to, ignoring case. It is 0 for a missing path, a non-regular
// file or a size error, so the callers' size checks also cover absence.
uint64_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const auto found = base::ResolveIgnoringCase(p);
  if (!found || !fs::is_regular_file(*found, ec)) return 0;
  const uint64_t size = fs::file_size(*found, ec);
  return ec ? 0 : size;
}

// Calls PdbFileWriteTable of the named conduit library in the system folder.
bool CallConduit(std::string_view library, int arguments, const std::string& input, int32_t creator,
                 const char* plugin, int32_t options, int32_t major, int32_t minor) {
  const std::string dir = GetSystemDir();
  // Without a system folder, a library found there, or a library that opens, the export is never
  // called and the result is false.
  if (dir.empty()) return false;
  const auto path = base::FindIgnoringCase(dir, library);
  if (!path) return false;
  std::string error;
  base::Library lib = base::Library::TryOpen(fs::absolute(*path), &error);
  if (!lib.IsOpen()) return false;
  // The path goes as it is: the conduit opens the very file named here.
  switch (arguments) {
    // The argument count picks the export's signature, and every count other than 2 and 3 uses the
    // six-argument form. True means only that the export was bound and called: its own return
    // value is dropped.
    case 2:
      if (auto* f = lib.Function<WriteTable2>("PdbFileWriteTable")) {
        f(input.c_str(), creator);
        return true;
      }
      return false;
    case 3:
      if (auto* f = lib.Function<WriteTable3>("PdbFileWriteTable")) {
        f(input.c_str(), creator, plugin);
        return true;
      }
      return false;
    default:
      if (auto* f = lib.Function<WriteTable6>("PdbFileWriteTable")) {
        // Major and minor are narrowed to one byte each, so 256 goes as 0.
        f(input.c_str(), creator, plugin, options, static_cast<uint8_t>(major), static_cast<uint8_t>(minor));
        return true;
      }
      return false;
  }
}

// Which file the output name leads to: told apart by its identity, so a
// new file the conduit put in place (its write is atomic) is known without
// moving the old one anywhere.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  // Status-change time in nanoseconds, so a file rewritten on the same device and inode still
  // counts as a different file.
  int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Identity of whatever the output name resolves to, ignoring case. It is nullopt when nothing
// resolves or stat fails, which is the same as a missing file.
std::optional<FileIdentity> IdentityOf(const fs::path& output) {
  const auto found = base::ResolveIgnoringCase(output);
  struct stat st {};
  if (!found || ::stat(found->c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

int32_t CreatorIdToLong(std::string_view creator) {
  // A character the code page cannot hold makes no creator (never "?").
  const std::optional<pdb::FourCC> code = pdb::FourCC::FromExactText(base::TrimSpaces(creator));
  if (!code || code->bytes[0] < 31) return 0;
  const auto s = static_cast<int32_t>(code->Value());
  const int64_t magnitude = s < 0 ? -int64_t{s} : int64_t{s};
  // A positive value with a first byte of 31 or more is always at least 0x1F000000. Only a first
  // byte of 0xFF can fall below 2^24: bytes FF 00 00 01 give -16777215 and so 0. Any first byte of
  // 0x80 or more still yields a negative number, which QuilletTableToPdb refuses.
  return magnitude >= 0x1000000 ? s : 0;
}

std::string QuilletTableToPdb(ConverterContext& ctx, const std::string& inputPath, const std::string& creator,
                              int16_t versionCode, int32_t major, int32_t minor) {
  // Reset first, so a failure never carries the cause or table of an earlier call.
  ctx.report = ConversionReport{};
  const auto fail = [&ctx](const char* text, const std::string& cause) {
    ctx.report.cause = cause;
    return std::string(text);
  };
  const int32_t creatorNumber = CreatorIdToLong(creator);
  if (creatorNumber < 1) return fail("ERROR-WRONG CREATOR ID", "the creator is not four characters");
  // Anything below 33 bytes counts as no table, including a missing file, for which SizeOf gives
  // 0.
  if (SizeOf(inputPath) < 33) return fail("ERROR-DATABASE NOT FOUND", "no table file " + inputPath);
  const bool mdb = base::EndsWithIgnoringCase(inputPath, ".mdb");
  // Codes below 32 refuse .mdb before the version itself is checked, so an unknown code below 32
  // with an .mdb table gets this message, not the version error.
  if (versionCode < 32 && mdb) {
    return fail("ERROR-QL 31 DOES NOT ACCEPT MDB", "the 3.1 conduits take dBase tables only");
  }
  if (!mdb && !base::EndsWithIgnoringCase(inputPath, ".dbf")) {
    return fail("ERROR-NOT A CORRECT DATABASE", "the table is no .mdb or .dbf file");
  }

  const base::PathParts parts = base::SplitPath(inputPath);
  // The name up to and including its last dot: "orders.dbf" gives "orders.", so version 30 writes
  // "QLT-SE_orders.PDB" in the table's folder, or in the current folder when the path has none.
  const size_t dot = parts.name.rfind('.');
  const std::string baseWithDot = parts.name.substr(0, dot + 1);
  const auto beside = [&parts](const std::string& name) {
    return parts.folder.empty() ? name : base::JoinPath(parts.folder, name);
  };
  const SharedSettings& settings = ctx.settings;
  std::string output;
  std::string library;
  // Versions 40 and 50 keep six arguments and get their output name below from NamesOf.
  int arguments = 6;
  int32_t options = 0;
  switch (versionCode) {
    case 30: library = "QLETCS31.DLL"; arguments = 2; output = beside("QLT-SE_" + baseWithDot + "PDB"); break;
    case 31: library = "QletCn31.dll"; arguments = 2; output = beside("QLT-EE_" + baseWithDot + "PDB"); break;
    case 34: library = "QletCS35.dll"; arguments = 3; output = beside("QLT-SE_" + baseWithDot + "PDB"); break;
    case 35: library = "QletCn35.dll"; arguments = 3; output = beside("QLT-EE_" + baseWithDot + "PDB"); break;
    case 40:
      library = settings.qletcn40Present != 0 ? "QLETCN40.DLL" : "QletCn50.dll";
      // In both branches, options is 1 exactly when QletCn50.dll is chosen.
      options = settings.qletcn40Present != 0 ? 0 : 1;
      break;
    case 50:
      library = settings.qletcnxxPresent != 0 ? "QletCn50.dll" : "QLETCN40.DLL";
      options = settings.qletcnxxPresent != 0 ? 1 : 0;
      break;
    default: return fail("ERROR-WRONG QL VERSION", "no forms-engine version " + std::to_string(versionCode));
  }
  // Only version 34 uses the other plug-in; the two-argument conduits never receive either name.
  const char* plugin = versionCode == 34 ? "Qddi_PalmDBS.dll" : "Qddi_PalmDB.dll";
  if (arguments == 6) {
    // The conduit's own names (it takes major and minor as bytes); a table
    // the handheld could not find again by its name is refused here.
    const qlapp::DbNamesResult names =
        qlapp::NamesOf(inputPath, static_cast<uint32_t>(creatorNumber), static_cast<uint8_t>(major),
                       static_cast<uint8_t>(minor), qlapp::kTableSeparator);
    if (!names) return fail(kFailed, names.error());
    output = names->desktop;
  }
  // A file that appears, or whose identity changes, counts as new; an untouched or still-missing
  // file does not.
  const std::optional<FileIdentity> old = IdentityOf(output);
  const bool called = CallConduit(library, arguments, inputPath, creatorNumber, plugin, options, major, minor);
  const std::optional<FileIdentity> now = IdentityOf(output);
  const bool fresh = now && now != old;
  if (!fresh || SizeOf(output) < kSmallestPdb) {
    // A short new file is no table PDB; an old one stays as it was.
    if (fresh) {
      std::error_code ec;
      if (const auto left = base::ResolveIgnoringCase(output)) fs::remove(*left, ec);
    }
    // The cause tells a conduit that ran but left nothing usable apart from one that could not be
    // found or bound.
    return fail(kFailed, called ? "the conduit " + library + " wrote no table PDB " + output
                                : "no conduit " + library + " with PdbFileWriteTable in the system folder");
  }
  // report.table is set only on success.
  ctx.report.table = inputPath;
  const auto written = base::ResolveIgnoringCase(output);
  if (written) {
    // The new file replaced the old one, as it does where names ignore
    // case; an old one whose name differs only in case goes now.
    std::error_code ec;
    // When the resolved path has no parent, the current folder is scanned. Errors while iterating
    // or removing are ignored and do not change the result.
    for (const auto& e : fs::directory_iterator(written->parent_path().empty() ? fs::path(".") : written->parent_path(), ec)) {
      const fs::path p = e.path();
      if (p.filename() != written->filename() &&
          base::EqualsIgnoringCase(p.filename().string(), written->filename().string())) {
        std::error_code rec;
        fs::remove(p, rec);
      }
    }
  }
  // The path as found on disk, in its actual case, whenever it resolves.
  return written ? written->string() : output;
}

void DebugStop(std::string_view text) {
  std::string line = "DebugStop:";
  size_t from = 0;
  for (;;) {
    // "A|B|" gives "DebugStop: [A] [B] []" and an empty text gives "DebugStop: []", since the last
    // field is printed even when empty.
    const size_t bar = text.find('|', from);
    line += " [" + std::string(text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)) + "]";
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace fl::converters::qltable
