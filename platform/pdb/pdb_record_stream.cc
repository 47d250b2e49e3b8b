/*
 * Streams a record database to an AtomicFile as records arrive. The constructor queues a zeroed
 * front (header and record list), the filler and the app-info block. Each record is appended, then
 * EndRecord fills its list entry with the record's file offset, and Flush writes the buffer every
 * 256 KiB. Finish flushes the rest, checks the count, and rewrites the front at offset 0.
 */
#include "platform/pdb/pdb_record_stream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/win_error.h"
#include "platform/pdb/pdb_layout.h"

namespace fl::pdb {
namespace {

constexpr size_t kFlushAt = size_t{256} << 10;
constexpr uint64_t kMaxStreamedImage = 0xFFFFFFFFull;  // 32-bit offsets
constexpr uint8_t kFiller[kPdbListFillerSize] = {0, 0};

// The cause of a failed write: the system's text for its error number.
std::string CauseOf(const std::exception& e) {
  if (const auto* sys = dynamic_cast<const base::SystemError*>(&e)) return std::strerror(sys->Errno());
  if (const auto* fse = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return fse->code().message();
  return e.what();
}

}  // namespace

PdbRecordStream::PdbRecordStream(base::AtomicFile& out, uint32_t count, bool numbered,
                                 std::span<const uint8_t> appInfo, const PdbWriteOptions& options)
    : out_(out), count_(std::min(count, kMaxRecordCount)), numbered_(numbered), nameFill_(options.nameFill) {
  // The count is clamped so the list can be sized, but the excess fails the stream from the start,
  // so Finish reports it whatever follows.
  if (count > kMaxRecordCount) {
    cause_ = std::to_string(count) + " records are more than a database holds (65535)";
  }
  front_.assign(PdbRecordListEnd(count_), 0);
  pending_.reserve(kFlushAt + (size_t{64} << 10));
  // The front is written as zeros now and over again by Finish.
  pending_.assign(front_.begin(), front_.end());
  if (options.filler == FillerPlacement::kAfterList) pending_.insert(pending_.end(), kFiller, std::end(kFiller));
  if (!appInfo.empty()) {
    appOffset_ = static_cast<uint32_t>(pending_.size());
    pending_.insert(pending_.end(), appInfo.begin(), appInfo.end());
  }
  if (options.filler == FillerPlacement::kBeforeData) pending_.insert(pending_.end(), kFiller, std::end(kFiller));
  ended_ = pending_.size();
}

void PdbRecordStream::EndRecord() {
  // ended_ still marks the end of the previous record, so this is where the new record's bytes
  // begin in the file; e.g. 3000 bytes written and ended_ 120 give offset 3120.
  const uint64_t offset = written_ + ended_;
  // Records past count_ get no list entry; made_ still counts them, so Finish can report the
  // mismatch.
  if (made_ < count_) {
    const auto uniqueId = numbered_ ? static_cast<uint32_t>(made_ + 1) : 0u;
    PutPdbRecordEntry(front_, made_, PdbRecordEntry{static_cast<uint32_t>(offset), 0, uniqueId});
  }
  ++made_;
  ended_ = pending_.size();
  if (written_ + ended_ > kMaxStreamedImage && cause_.empty()) {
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
  // written_ advances even when the write was skipped or failed, so later record offsets and the
  // 32-bit size check stay in step with the image.
  written_ += pending_.size();
  pending_.clear();
  ended_ = 0;
}

std::string PdbRecordStream::Finish(const PdbHeader& header) {
  Flush();
  if (cause_.empty() && made_ != count_) {
    cause_ = std::to_string(made_) + " records were made where " + std::to_string(count_) + " were counted";
  }
  if (!cause_.empty()) return cause_;
  PdbHeader h = header;
  // Only record databases are streamed, so the resource attribute is cleared and the offsets and
  // count the stream owns replace the caller's.
  h.attributes = static_cast<uint16_t>(h.attributes & ~kDbAttrResource);
  h.appInfoOffset = appOffset_;
  h.sortInfoOffset = 0;
  h.nextRecordList = 0;
  h.recordCount = static_cast<uint16_t>(count_);
  // The header goes into the first kPdbHeaderSize bytes of front_, ahead of the list entries
  // EndRecord already filled.
  if (!EncodePdbHeader(h, std::span<uint8_t>(front_).first(kPdbHeaderSize), PdbHeaderEncodeOptions{nameFill_})) {
    return "the database name " + base::AnsiCodec::RefusedName(h.name);
  }
  try {
    out_.WriteAt(0, std::span<const uint8_t>(front_));
  } catch (const std::exception& e) {
    return CauseOf(e);
  }
  return {};
}

}  // namespace fl::pdb
