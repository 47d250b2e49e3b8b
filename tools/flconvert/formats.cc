/*
 * Holds the table of handheld formats and finds an entry either by its --format name or by looking
 * at a PDB file image. DetectFormat asks the detectors in table order and takes the first that
 * accepts the image. Entries without a detector are reachable only by name. ReadDetectableHead
 * gives detectors just enough of a file to decide. The AppForge and Marbolinth wrappers adapt
 * their converter libraries to the shared Convert signature.
 */
#include "tools/flconvert/formats.h"

#include <algorithm>
#include <array>

#include "converters/appforge/appforge_convert.h"
#include "converters/common/byte_source.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "platform/pdb/pdb_header.h"
#include "tools/flconvert/ql_formats.h"

namespace fl::tools::flconvert {

namespace {

using converters::ConverterContext;

// The app-info block of a PDB file image, as far as the file holds it.
std::span<const uint8_t> AppInfoOf(std::span<const uint8_t> file) {
  const auto header = pdb::DecodePdbHeader(file);
  // An offset of 0 means the database has no app-info block, and an offset at or past the end
  // means the image holds none of it; both give an empty span.
  if (!header || header->appInfoOffset == 0 || header->appInfoOffset >= file.size()) return {};
  return file.subspan(header->appInfoOffset);
}

bool IsAppForge(std::span<const uint8_t> file) {
  const auto block = AppInfoOf(file);
  static constexpr std::string_view kSignature = "APPFORG2";
  // The 8-byte signature sits at block offsets 276 to 283, so the block needs at least 276 + 8 =
  // 284 bytes.
  return block.size() >= 284 && std::equal(kSignature.begin(), kSignature.end(), block.begin() + 276);
}

// A record database without an app-info block: every Marbolinth file.
bool IsMarbolinth(std::span<const uint8_t> file) {
  const auto header = pdb::DecodePdbHeader(file);
  // Resource databases are excluded, and so is any file with an app-info block, which keeps
  // AppForge files out.
  return header && header->appInfoOffset == 0 && (header->attributes & pdb::kDbAttrResource) == 0;
}

int16_t AppForgeToPdb(ConverterContext& ctx, const Request& r) {
  int32_t unused1 = 0;
  std::string unused2;
  return converters::appforge::AppForgeTableToPdb(ctx, r.input, r.output, r.table, r.creator, r.type, unused1,
                                                  unused2);
}

int16_t AppForgeToTable(ConverterContext& ctx, const Request& r) {
  return converters::appforge::AppForgePdbToTable(ctx, r.input, r.output, r.mdbVersion);
}

int16_t MarbolinthToPdb(ConverterContext& ctx, const Request& r) {
  int32_t extra1 = 0;
  std::string extra2;
  return converters::marbolinth::MarbolinthTableToPdb(ctx, r.input, r.output, r.table, r.creator, r.type, extra1,
                                                      extra2);
}

int16_t MarbolinthToTable(ConverterContext& ctx, const Request& r) {
  return converters::marbolinth::MarbolinthPdbToTable(ctx, r.input, r.output, r.mdbVersion);
}

// The forms-engine table formats, one per engine version (ql_formats.h): a
// file tells only its generation, "QLTD" (3.x) or "QLTB" (4.x and 5.x).
const std::array<Format, 8> kFormats = {{
    {"appforge", "AppForge", IsAppForge, AppForgeToPdb, AppForgeToTable},
    {"ql30", "forms-engine 3.x table", IsQltdTable, Ql30ToPdb, QlToTable},
    {"ql31", "forms-engine 3.1 table", nullptr, Ql31ToPdb, QlToTable},
    {"ql34", "forms-engine 3.4 table", nullptr, Ql34ToPdb, QlToTable},
    {"ql35", "forms-engine 3.5 table", nullptr, Ql35ToPdb, QlToTable},
    {"ql40", "forms-engine 4.x table", IsQltbTable, Ql40ToPdb, QlToTable},
    {"ql50", "forms-engine 5.0 table", nullptr, Ql50ToPdb, QlToTable},
    {"marbolinth", "Marbolinth", IsMarbolinth, MarbolinthToPdb, MarbolinthToTable},
}};

}  // namespace

std::span<const Format> Formats() { return kFormats; }

const Format* FindFormat(std::string_view name) {
  for (const Format& f : kFormats) {
    // Names match exactly, case included; an unknown name gives nullptr.
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::vector<uint8_t> ReadDetectableHead(const std::string& path) {
  converters::FileSource source(path);
  const auto header = pdb::DecodePdbHeader(source.Read(0, pdb::kPdbHeaderSize));
  uint64_t length = pdb::kPdbHeaderSize;
  // For example, app-info at offset 1000 gives a 1512-byte head; an undecodable header reads only
  // the header.
  if (header) length = std::max<uint64_t>(length, uint64_t{header->appInfoOffset} + 512);
  std::vector<uint8_t> head;
  // A file shorter than length gives a shorter head, read in pieces of at most 64 KiB.
  for (uint64_t at = 0; at < length && at < source.Size();) {
    const auto piece = source.Read(at, static_cast<size_t>(std::min<uint64_t>(length - at, 64 * 1024)));
    // An empty read ends the loop, so a file that shrinks while being read cannot keep it
    // spinning.
    if (piece.empty()) break;
    head.insert(head.end(), piece.begin(), piece.end());
    at += piece.size();
  }
  return head;
}

const Format* DetectFormat(std::span<const uint8_t> file) {
  for (const Format& f : kFormats) {
    // The first accepting detector wins, so a format found by a mark must precede Marbolinth,
    // which takes unmarked record databases.
    if (f.detect != nullptr && f.detect(file)) return &f;
  }
  return nullptr;
}

}  // namespace fl::tools::flconvert
