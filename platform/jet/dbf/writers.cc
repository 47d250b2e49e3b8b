// Writing tables and dBase IV memo files under temporary names.
#include <algorithm>
#include <cstring>

#include "platform/base/atomic_file.h"
#include "platform/base/file_commit.h"
#include "platform/base/le_fields.h"
#include "platform/base/paths.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/dbf/file_io.h"

namespace fl::jet::dbf {
namespace {

// Bytes gathered before they go to the file.
constexpr size_t kFlushBytes = 256 * 1024;

// Copies the first `size` bytes of `source` to the end of `out`.
void CopyPrefix(const fs::path& source, uint64_t size, base::AtomicFile& out) {
  uint64_t fileSize = 0;
  const int fd = io::OpenForReading(source, &fileSize);
  // The descriptor is closed on every exit: the catch closes it and rethrows, and the normal path
  // closes it after the loop.
  try {
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t at = 0;
    while (at < size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
      const size_t got = io::ReadAt(fd, at, chunk.data(), want, source);
      // A short read means the source is now shorter than `size`. Without this check, a read of
      // zero bytes would leave `at` unchanged and the loop would never end.
      if (got < want) throw DbfError(source, "the file changed while it was copied");
      out.Write(std::span<const uint8_t>(chunk.data(), got));
      at += got;
    }
  } catch (...) {
    io::Close(fd);
    throw;
  }
  io::Close(fd);
}

}  // namespace

// Holds the temporary file and a copy of the header's leading bytes. Finish puts the final record
// count into that copy and writes it back over offset 0.
struct TableWriter::Impl {
  explicit Impl(const fs::path& target) : file(target) {}
  base::AtomicFile file;
  std::array<uint8_t, kHeaderSize> head{};  // the first 32 bytes, rewritten at Commit
};

TableWriter::TableWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TableWriter::~TableWriter() = default;

const fs::path& TableWriter::Target() const { return impl_->file.Target(); }

std::unique_ptr<TableWriter> TableWriter::Create(const fs::path& path, Header header) {
  LayOut(header, path);
  // The header starts with no records. AddRecord counts up from zero, and Finish writes the final
  // count into the header bytes.
  header.recordCount = 0;
  const std::vector<uint8_t> bytes = EncodeHeader(header);
  auto impl = std::make_unique<Impl>(path);
  std::memcpy(impl->head.data(), bytes.data(), kHeaderSize);
  impl->file.Write(bytes);
  std::unique_ptr<TableWriter> w(new TableWriter(std::move(impl)));
  w->header_ = std::move(header);
  return w;
}

std::unique_ptr<TableWriter> TableWriter::Append(const fs::path& path) {
  Header header;
  fs::path found;
  {
    TableReader reader(path);
    header = reader.GetHeader();
    // A table cut short keeps the records it holds and gets their count.
    header.recordCount = reader.RecordCount();
    found = reader.Path();
  }
  auto impl = std::make_unique<Impl>(found);
  // Only the header and whole records are copied, so a trailing end byte or a partial record is
  // dropped. For example, a 97-byte header and 10 records of 20 bytes keep 297 bytes.
  const uint64_t keep = uint64_t{header.headerLength} + uint64_t{header.recordCount} * header.recordLength;
  CopyPrefix(found, keep, impl->file);
  uint64_t size = 0;
  // The header bytes are read back from the file rather than encoded again, so Finish rewrites
  // them as found except for the count at byte 4.
  const int fd = io::OpenForReading(found, &size);
  const size_t got = io::ReadAt(fd, 0, impl->head.data(), kHeaderSize, found);
  io::Close(fd);
  if (got < kHeaderSize) throw DbfError(found, "the file changed while it was copied");
  std::unique_ptr<TableWriter> w(new TableWriter(std::move(impl)));
  w->header_ = std::move(header);
  return w;
}

void TableWriter::AddRecord(std::span<const uint8_t> record) {
  if (record.size() != header_.recordLength) {
    throw DbfError(Target(), "a record of " + std::to_string(record.size()) + " bytes in a table of " +
                                 std::to_string(header_.recordLength) + "-byte records");
  }
  // Finish stores the count with Put32, so the count cannot go past UINT32_MAX.
  if (header_.recordCount == UINT32_MAX) throw DbfError(Target(), "the table holds the most records it can");
  buffer_.insert(buffer_.end(), record.begin(), record.end());
  ++header_.recordCount;
  if (buffer_.size() >= kFlushBytes) Flush();
}

void TableWriter::Flush() {
  if (buffer_.empty()) return;
  impl_->file.Write(buffer_);
  buffer_.clear();
}

void TableWriter::Finish() {
  Flush();
  // The order is needed: buffered records go first, then the end byte after the last record, then
  // the count is put into the header, which WriteAt writes back at offset 0.
  const uint8_t end = kFileEnd;
  impl_->file.Write(std::span<const uint8_t>(&end, 1));
  base::le::Put32(&impl_->head[4], header_.recordCount);
  impl_->file.WriteAt(0, impl_->head);
}

void TableWriter::Commit() {
  Finish();
  impl_->file.Commit();
}

// The finished file is not committed here but handed to `set`, which replaces its target.
void TableWriter::Stage(base::FileSet& set) {
  Finish();
  set.Replace(impl_->file);
}

struct MemoWriter::Impl {
  explicit Impl(const fs::path& target) : file(target) {}
  base::AtomicFile file;
  std::vector<uint8_t> buffer;
};

MemoWriter::MemoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MemoWriter::~MemoWriter() = default;

const fs::path& MemoWriter::Target() const { return impl_->file.Target(); }

std::unique_ptr<MemoWriter> MemoWriter::Create(const fs::path& path, std::string_view baseName,
                                               uint32_t blockSize, MemoForm form) {
  if (form == MemoForm::kDbase3) blockSize = kMemoBlockSize;
  // A block must hold at least a dBase IV entry header, and its size must fit the 16 bits that
  // Append reads back from offset 20.
  if (blockSize < kDbase4EntryHeader || blockSize > 0xFFFF) {
    throw DbfError(path, "memo block size " + std::to_string(blockSize) + " is not sound");
  }
  auto impl = std::make_unique<Impl>(path);
  std::vector<uint8_t> block0(blockSize, 0);
  // Bytes 0 to 3 of block 0 hold the next free block. A new file has only block 0, the header, so
  // the value is 1.
  base::le::Put32(&block0[0], 1);
  if (form == MemoForm::kDbase3) {
    block0[16] = 0x03;
  } else {
    std::memcpy(&block0[8], baseName.data(), std::min<size_t>(baseName.size(), 8));
    block0[18] = 0x02;
    block0[19] = 0x01;
    // The 32-bit size at offset 20 is written only when block 0 is long enough to hold it.
    if (blockSize >= 24) base::le::Put32(&block0[20], blockSize);
  }
  impl->file.Write(block0);
  std::unique_ptr<MemoWriter> w(new MemoWriter(std::move(impl)));
  w->blockSize_ = blockSize;
  w->nextFree_ = 1;
  w->form_ = form;
  return w;
}

std::unique_ptr<MemoWriter> MemoWriter::Append(const fs::path& path, MemoForm form) {
  uint64_t size = 0;
  const int fd = io::OpenForReading(path, &size);
  uint8_t head[22];
  const size_t got = io::ReadAt(fd, 0, head, sizeof head, path);
  io::Close(fd);
  uint32_t blockSize = kMemoBlockSize;
  // A dBase IV file carries its block size in the header, where zero means kMemoBlockSize. A dBase
  // III file always uses kMemoBlockSize and needs only the 4-byte next-free field.
  if (form == MemoForm::kDbase4) {
    if (got < sizeof head) throw DbfError(path, "not a memo file: shorter than its header");
    blockSize = base::le::Get16(head + 20);
    if (blockSize == 0) blockSize = kMemoBlockSize;
    if (blockSize < kDbase4EntryHeader) {
      throw DbfError(path, "memo block size " + std::to_string(blockSize) + " is not sound");
    }
  } else if (got < 4) {
    throw DbfError(path, "not a memo file: shorter than its header");
  }
  // New entries start after everything the file holds, whatever its header
  // says, so no entry a table points at is overwritten.
  const uint64_t used = (size + blockSize - 1) / blockSize;
  // Block 0 is the header, so the first entry can be block 1 at the earliest. For example, a
  // 1000-byte file with 512-byte blocks fills 2 blocks, so the next entry is block 2 and 24 zero
  // bytes pad the copy to that boundary.
  const uint64_t next = std::max<uint64_t>(1, used);
  if (next > UINT32_MAX) throw DbfError(path, "the memo file holds the most blocks it can");
  auto impl = std::make_unique<Impl>(path);
  CopyPrefix(path, size, impl->file);
  const std::vector<uint8_t> pad(next * blockSize - size, 0);
  impl->file.Write(pad);
  std::unique_ptr<MemoWriter> w(new MemoWriter(std::move(impl)));
  w->blockSize_ = blockSize;
  w->nextFree_ = static_cast<uint32_t>(next);
  w->form_ = form;
  return w;
}

uint32_t MemoWriter::Add(std::span<const uint8_t> data) {
  // An empty entry takes no block and returns 0, which is the header block and never an entry.
  if (data.empty()) return 0;
  if (data.size() > UINT32_MAX - kDbase4EntryHeader) throw DbfError(Target(), "a memo entry over 4 GiB");
  const bool dbase3 = form_ == MemoForm::kDbase3;
  if (dbase3) {
    // A dBase III entry ends at its first 1A 1A pair, so data holding that pair would read back
    // cut short.
    for (size_t i = 1; i < data.size(); ++i) {
      if (data[i] == kFileEnd && data[i - 1] == kFileEnd) {
        throw DbfError(Target(), "a dBase III memo entry cannot hold the bytes 1A 1A");
      }
    }
  }
  // The total adds dBase III's two end bytes or the dBase IV entry header. For example, with
  // 512-byte blocks, 510 bytes of dBase III data take 1 block and 511 bytes take 2.
  const uint64_t total = data.size() + (dbase3 ? 2 : kDbase4EntryHeader);
  const uint64_t blocks = (total + blockSize_ - 1) / blockSize_;
  if (uint64_t{nextFree_} + blocks > UINT32_MAX) throw DbfError(Target(), "the memo file holds the most blocks it can");
  const uint32_t first = nextFree_;
  std::vector<uint8_t>& out = impl_->buffer;
  const size_t start = out.size();
  // The entry's blocks are zero-filled first, so the space after its data is zero.
  out.resize(start + blocks * blockSize_, 0);
  if (dbase3) {
    std::memcpy(&out[start], data.data(), data.size());
    out[start + data.size()] = kFileEnd;
    out[start + data.size() + 1] = kFileEnd;
  } else {
    base::le::Put32(&out[start], kDbase4EntryMarker);
    // The dBase IV length counts the entry header itself.
    base::le::Put32(&out[start + 4], static_cast<uint32_t>(total));
    std::memcpy(&out[start + kDbase4EntryHeader], data.data(), data.size());
  }
  nextFree_ += static_cast<uint32_t>(blocks);
  if (out.size() >= kFlushBytes) {
    impl_->file.Write(out);
    out.clear();
  }
  return first;
}

void MemoWriter::Finish() {
  // Buffered entries are written first, and then block 0's next-free field is set so that the
  // header points past the last entry.
  if (!impl_->buffer.empty()) {
    impl_->file.Write(impl_->buffer);
    impl_->buffer.clear();
  }
  uint8_t next[4];
  base::le::Put32(next, nextFree_);
  impl_->file.WriteAt(0, next);
}

void MemoWriter::Commit() {
  Finish();
  impl_->file.Commit();
}

void MemoWriter::Stage(base::FileSet& set) {
  Finish();
  set.Replace(impl_->file);
}

}  // namespace fl::jet::dbf
