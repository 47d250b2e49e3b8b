#include "converters/common/pdb_conversion.h"

#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/com/com_error.h"

namespace fl::converters {

int16_t BeginTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        const std::string& tableName, const std::string& creator, const std::string& dbType,
                        const SourceRules& rules, TableToPdbStart& start) {
  ctx.CloseSharedDatabase();
  ctx.report = {};
  if (!BeginPdbOutput(ctx, outFile, start.out)) return kPreludeBadPath;
  start.baseName = BaseNameOf(outFile);
  // The handheld finds the database (and the AppForge table) by this name:
  // one the code page cannot hold is refused before anything is read.
  if (!base::AnsiCodec::FromUtf8Exact(start.baseName)) {
    return NoteFailure(ctx, kPreludeBadPath, "the database name " + base::AnsiCodec::RefusedName(start.baseName),
                       outFile);
  }
  // So it does by creator and type: never a "?" in place of a character.
  if (!base::AnsiCodec::FromUtf8Exact(creator)) {
    return NoteFailure(ctx, kPreludeBadPath, "the creator " + base::AnsiCodec::RefusedName(creator), outFile);
  }
  if (!base::AnsiCodec::FromUtf8Exact(dbType)) {
    return NoteFailure(ctx, kPreludeBadPath, "the type " + base::AnsiCodec::RefusedName(dbType), outFile);
  }
  if (rules.refuseRootInput && base::IsDriveRoot(inFile)) {
    return NoteFailure(ctx, kPreludeBadPath, kNoFolderCause, inFile);
  }
  start.kind = DesktopKindOf(inFile);
  if (start.kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kPreludeBadSource, "the input is neither .mdb nor .dbf", inFile);
  }
  std::string why;
  if (!OpenSourceDatabase(ctx, inFile, start.kind, rules.engineFirst, why)) {
    return NoteFailure(ctx, kPreludeBadSource, why, inFile);
  }
  try {
    ctx.sharedRecordset = ctx.sharedDatabase.OpenRecordset(tableName, 2);
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kPreludeBadSource, e.Description(), inFile);
  }
  ctx.report.table = tableName;
  ctx.report.columns = static_cast<uint32_t>(ctx.sharedRecordset->FieldCount());
  return 0;
}

int16_t ReadSourceRows(ConverterContext& ctx, const std::string& inFile, uint64_t total,
                       const std::function<int16_t(uint64_t row)>& step) {
  jet::Recordset& rs = *ctx.sharedRecordset;
  uint64_t done = 0;
  try {
    if (!rs.Eof()) rs.MoveFirst();
    while (!rs.Eof()) {
      const int16_t status = step(done + 1);
      if (status == kStopRows) break;
      if (status != kNextRow) return status;
      ++done;
      if ((done & 1023) == 0) ctx.Progress(done, total);
      rs.MoveNext();
    }
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kPreludeBadSource, "a row cannot be read: " + e.Description(), inFile);
  }
  ctx.Progress(done, total);
  ctx.CloseSharedDatabase();
  return 0;
}

namespace {

constexpr size_t kFlushAt = size_t{256} << 10;
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;  // 32-bit offsets
constexpr uint8_t kFiller[2] = {0, 0};

}  // namespace

PdbRecordStream::PdbRecordStream(base::AtomicFile& out, uint32_t count, bool numbered,
                                 std::span<const uint8_t> appInfo, const pdb::PdbWriteOptions& options)
    : out_(out), count_(std::min(count, pdb::kMaxRecordCount)), numbered_(numbered), nameFill_(options.nameFill) {
  if (count > pdb::kMaxRecordCount) {
    cause_ = std::to_string(count) + " records are more than a database holds (65535)";
  }
  front_.assign(pdb::kPdbHeaderSize + size_t{count_} * pdb::kPdbRecordEntrySize, 0);
  pending_.reserve(kFlushAt + (size_t{64} << 10));
  // The front is written as zeros now and over again by Finish.
  pending_.assign(front_.begin(), front_.end());
  if (options.filler == pdb::FillerPlacement::kAfterList) pending_.insert(pending_.end(), kFiller, kFiller + 2);
  if (!appInfo.empty()) {
    appOffset_ = static_cast<uint32_t>(pending_.size());
    pending_.insert(pending_.end(), appInfo.begin(), appInfo.end());
  }
  if (options.filler == pdb::FillerPlacement::kBeforeData) pending_.insert(pending_.end(), kFiller, kFiller + 2);
  ended_ = pending_.size();
}

void PdbRecordStream::EndRecord() {
  const uint64_t offset = written_ + ended_;
  if (made_ < count_) {
    const auto uniqueId = numbered_ ? static_cast<uint32_t>(made_ + 1) : 0u;
    pdb::EncodePdbRecordEntry(
        pdb::PdbRecordEntry{static_cast<uint32_t>(offset), 0, uniqueId},
        std::span<uint8_t>(front_).subspan(pdb::kPdbHeaderSize + made_ * pdb::kPdbRecordEntrySize));
  }
  ++made_;
  ended_ = pending_.size();
  if (written_ + ended_ > kMaxImageSize && cause_.empty()) {
    cause_ = "database image of " + std::to_string(written_ + ended_) + " bytes does not fit 32-bit offsets";
  }
  if (pending_.size() >= kFlushAt) Flush();
}

void PdbRecordStream::Flush() {
  if (cause_.empty() && !pending_.empty()) {
    try {
      out_.Write(std::span<const uint8_t>(pending_));
    } catch (const std::exception& e) {
      cause_ = CauseOf(e);
    }
  }
  written_ += pending_.size();
  pending_.clear();
  ended_ = 0;
}

std::string PdbRecordStream::Finish(const pdb::PdbHeader& header) {
  Flush();
  if (cause_.empty() && made_ != count_) {
    cause_ = std::to_string(made_) + " records were made where " + std::to_string(count_) + " were counted";
  }
  if (!cause_.empty()) return cause_;
  pdb::PdbHeader h = header;
  h.attributes = static_cast<uint16_t>(h.attributes & ~pdb::kDbAttrResource);
  h.appInfoOffset = appOffset_;
  h.sortInfoOffset = 0;
  h.nextRecordList = 0;
  h.recordCount = static_cast<uint16_t>(count_);
  if (!pdb::EncodePdbHeader(h, std::span<uint8_t>(front_).first(pdb::kPdbHeaderSize),
                            pdb::PdbHeaderEncodeOptions{nameFill_})) {
    return "the database name " + base::AnsiCodec::RefusedName(h.name);
  }
  try {
    out_.WriteAt(0, std::span<const uint8_t>(front_));
  } catch (const std::exception& e) {
    return CauseOf(e);
  }
  return {};
}

int16_t BeginPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        DesktopKind& kind, std::unique_ptr<FileSource>& input) {
  ctx.CloseSharedDatabase();
  ctx.report = {};
  if (base::IsDriveRoot(outFile)) return NoteFailure(ctx, kPreludeBadPath, kNoFolderCause, outFile);
  kind = DesktopKindOf(outFile);
  if (kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kPreludeBadExtension, "the output is neither .mdb nor .dbf", outFile);
  }
  if (!FolderWritable(outFile)) {
    return NoteFailure(ctx, kPreludeBadPath, "no file can be made in the output's folder", outFile);
  }
  try {
    input = std::make_unique<FileSource>(inFile);
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kPreludeBadInput, CauseOf(e), inFile);
  }
  return 0;
}

namespace {

pdb::PdbHeader ConverterPdbHeader(const std::string& name, const std::string& creator, const std::string& dbType) {
  pdb::PdbHeader h;
  h.name = name;
  h.version = 0x0100;
  const uint32_t now = pdb::ToPalm(base::DefaultClock().LocalNow());
  h.creationDate = h.modificationDate = h.lastBackupDate = now;
  h.type = pdb::FourCC::FromText(dbType);
  h.creator = pdb::FourCC::FromText(creator);
  return h;
}

}  // namespace

int16_t FinishTableToPdb(ConverterContext& ctx, TableToPdbStart& start, const std::string& outFile,
                         const std::string& creator, const std::string& dbType, PdbRecordStream& records) {
  const std::string cause = records.Finish(ConverterPdbHeader(start.baseName, creator, dbType));
  if (!cause.empty()) return NoteFailure(ctx, kPreludeBadPath, cause, outFile);
  try {
    start.out->Commit();
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kPreludeBadPath, CauseOf(e), outFile);
  }
  ctx.report.rows = records.Count();
  return 0;
}

}  // namespace fl::converters
