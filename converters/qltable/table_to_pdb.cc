#include "converters/qltable/table_to_pdb.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "converters/common/shared_settings.h"
#include "platform/base/ansi.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_header.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;

using WriteTable2 = int32_t(const char*, int32_t);
using WriteTable3 = int32_t(const char*, int32_t, const char*);
using WriteTable6 = int32_t(const char*, int32_t, const char*, int32_t, uint8_t, uint8_t);

constexpr const char* kFailed = "ERROR-CONVERT TO PDB FAILED";
constexpr uint64_t kSmallestPdb = 82;

std::string Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

bool EndsWithIgnoringCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i];
    char b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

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
  if (dir.empty()) return false;
  const auto path = base::FindIgnoringCase(dir, library);
  if (!path) return false;
  std::string error;
  base::Library lib = base::Library::TryOpen(fs::absolute(*path), &error);
  if (!lib.IsOpen()) return false;
  // The path goes as it is: the conduit opens the very file named here.
  switch (arguments) {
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
        f(input.c_str(), creator, plugin, options, static_cast<uint8_t>(major), static_cast<uint8_t>(minor));
        return true;
      }
      return false;
  }
}

// An older file under the output name, moved aside while the conduit runs.
class MovedAside {
 public:
  explicit MovedAside(const fs::path& output) {
    const auto old = base::ResolveIgnoringCase(output);
    if (!old) return;
    std::error_code ec;
    for (int i = 0;; ++i) {
      fs::path aside = old->parent_path() /
                       ("." + old->filename().string() + "." + std::to_string(getpid()) + "." + std::to_string(i) + ".old");
      if (fs::exists(fs::symlink_status(aside, ec))) continue;
      fs::rename(*old, aside, ec);
      if (!ec) {
        original_ = *old;
        aside_ = aside;
      }
      return;
    }
  }
  // The new file is there: the old one goes.
  void Drop() {
    std::error_code ec;
    if (aside_) fs::remove(*aside_, ec);
    aside_.reset();
  }
  // The call failed: whatever it left goes and the old file comes back.
  void Restore(const fs::path& output) {
    std::error_code ec;
    if (const auto left = base::ResolveIgnoringCase(output)) fs::remove(*left, ec);
    if (aside_) fs::rename(*aside_, *original_, ec);
    aside_.reset();
  }
  ~MovedAside() {
    std::error_code ec;
    if (aside_) fs::rename(*aside_, *original_, ec);
  }

 private:
  std::optional<fs::path> original_;
  std::optional<fs::path> aside_;
};

}  // namespace

int32_t CreatorIdToLong(std::string_view creator) {
  // A character the code page cannot hold makes no creator (never "?").
  const std::optional<pdb::FourCC> code = pdb::FourCC::FromExactText(Trim(creator));
  if (!code || code->bytes[0] < 31) return 0;
  const auto s = static_cast<int32_t>(code->Value());
  const int64_t magnitude = s < 0 ? -int64_t{s} : int64_t{s};
  return magnitude >= 0x1000000 ? s : 0;
}

std::string QuilletTableToPdb(ConverterContext& ctx, const std::string& inputPath, const std::string& creator,
                              int16_t versionCode, int32_t major, int32_t minor) {
  ctx.report = ConversionReport{};
  const auto fail = [&ctx](const char* text, const std::string& cause) {
    ctx.report.cause = cause;
    return std::string(text);
  };
  const int32_t creatorNumber = CreatorIdToLong(creator);
  if (creatorNumber < 1) return fail("ERROR-WRONG CREATOR ID", "the creator is not four characters");
  if (SizeOf(inputPath) < 33) return fail("ERROR-DATABASE NOT FOUND", "no table file " + inputPath);
  const bool mdb = EndsWithIgnoringCase(inputPath, ".mdb");
  if (versionCode < 32 && mdb) {
    return fail("ERROR-QL 31 DOES NOT ACCEPT MDB", "the 3.1 conduits take dBase tables only");
  }
  if (!mdb && !EndsWithIgnoringCase(inputPath, ".dbf")) {
    return fail("ERROR-NOT A CORRECT DATABASE", "the table is no .mdb or .dbf file");
  }

  const base::PathParts parts = base::SplitPath(inputPath);
  const size_t dot = parts.name.rfind('.');
  const std::string baseWithDot = parts.name.substr(0, dot + 1);
  const auto beside = [&parts](const std::string& name) {
    return parts.folder.empty() ? name : base::JoinPath(parts.folder, name);
  };
  const SharedSettings& settings = ThreadSettings();
  std::string output;
  std::string library;
  int arguments = 6;
  int32_t options = 0;
  switch (versionCode) {
    case 30: library = "QLETCS31.DLL"; arguments = 2; output = beside("QLT-SE_" + baseWithDot + "PDB"); break;
    case 31: library = "QletCn31.dll"; arguments = 2; output = beside("QLT-EE_" + baseWithDot + "PDB"); break;
    case 34: library = "QletCS35.dll"; arguments = 3; output = beside("QLT-SE_" + baseWithDot + "PDB"); break;
    case 35: library = "QletCn35.dll"; arguments = 3; output = beside("QLT-EE_" + baseWithDot + "PDB"); break;
    case 40:
      library = settings.qletcn40Present != 0 ? "QLETCN40.DLL" : "QletCn50.dll";
      options = settings.qletcn40Present != 0 ? 0 : 1;
      break;
    case 50:
      library = settings.qletcnxxPresent != 0 ? "QletCn50.dll" : "QLETCN40.DLL";
      options = settings.qletcnxxPresent != 0 ? 1 : 0;
      break;
    default: return fail("ERROR-WRONG QL VERSION", "no forms-engine version " + std::to_string(versionCode));
  }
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
  MovedAside old(output);
  const bool called = CallConduit(library, arguments, inputPath, creatorNumber, plugin, options, major, minor);
  if (SizeOf(output) < kSmallestPdb) {
    old.Restore(output);
    return fail(kFailed, called ? "the conduit " + library + " wrote no table PDB " + output
                                : "no conduit " + library + " with PdbFileWriteTable in the system folder");
  }
  ctx.report.table = inputPath;
  old.Drop();
  const auto written = base::ResolveIgnoringCase(output);
  return written ? written->string() : output;
}

void DebugStop(std::string_view text) {
  std::string line = "DebugStop:";
  size_t from = 0;
  for (;;) {
    const size_t bar = text.find('|', from);
    line += " [" + std::string(text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)) + "]";
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace fl::converters::qltable
