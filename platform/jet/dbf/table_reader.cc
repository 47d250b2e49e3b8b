// Reading a table's records through a window of whole records.
#include <algorithm>
#include <cstring>

#include "platform/base/le_fields.h"
#include "platform/base/recovery.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/dbf/file_io.h"

namespace fl::jet::dbf {
namespace {

// Bytes read at a time; a record longer than this is read alone.
constexpr size_t kWindowBytes = 64 * 1024;
// Memo bytes read at a time; an entry longer than this is read alone.
constexpr size_t kMemoWindowBytes = 64 * 1024;

}  // namespace

TableReader::TableReader(const fs::path& path) : path_(path) {
  const auto found = FindTable(path);
  if (!found) throw DbfError(path, "No such file or directory");
  path_ = *found;
  fd_ = io::OpenForReading(path_, &fileSize_);
  try {
    uint8_t first[kHeaderSize];
    const size_t got = io::ReadAt(fd_, 0, first, kHeaderSize, path_);
    if (got < kHeaderSize) {
      throw DbfError(path_, "not a dBase table: the file is shorter than the 32-byte table header");
    }
    const uint16_t headerLength = base::le::Get16(first + 8);
    std::vector<uint8_t> bytes(std::max<size_t>(headerLength, kHeaderSize));
    const size_t read = io::ReadAt(fd_, 0, bytes.data(), bytes.size(), path_);
    bytes.resize(read);
    header_ = DecodeHeader(bytes, fileSize_, path_);
    present_ = WholeRecords(header_, fileSize_);
  } catch (...) {
    io::Close(fd_);
    throw;
  }
}

TableReader::~TableReader() { io::Close(fd_); }

bool TableReader::IsCurrent() const { return base::StillNames(fd_, path_); }

void TableReader::Fill(uint64_t offset, size_t size) {
  window_.resize(size);
  windowStart_ = offset;
  windowSize_ = io::ReadAt(fd_, offset, window_.data(), size, path_);
}

std::span<const uint8_t> TableReader::Record(uint32_t index) {
  if (index >= present_) {
    throw DbfError(path_, "record " + std::to_string(index + 1) + " is past the last of " + std::to_string(present_));
  }
  const size_t length = header_.recordLength;
  const uint64_t offset = uint64_t{header_.headerLength} + uint64_t{index} * length;
  if (offset < windowStart_ || offset + length > windowStart_ + windowSize_) {
    // Whole records up to the window's size, but never past the last record.
    const uint64_t end = uint64_t{header_.headerLength} + uint64_t{present_} * length;
    const size_t records = std::max<size_t>(1, kWindowBytes / length);
    const size_t size = static_cast<size_t>(std::min<uint64_t>(end - offset, uint64_t{records} * length));
    Fill(offset, size);
    if (windowSize_ < length) {
      throw DbfError(path_, "record " + std::to_string(index + 1) + " is cut short by the end of the file");
    }
  }
  return std::span<const uint8_t>(window_.data() + (offset - windowStart_), length);
}

MemoReader::MemoReader(const fs::path& path, bool dbase4) : path_(path), dbase4_(dbase4) {
  fd_ = io::OpenForReading(path_, &fileSize_);
  if (dbase4_) {
    uint8_t head[22];
    if (io::ReadAt(fd_, 0, head, sizeof head, path_) < sizeof head) {
      io::Close(fd_);
      throw DbfError(path_, "not a memo file: shorter than its header");
    }
    const uint32_t size = base::le::Get16(head + 20);
    if (size != 0) {
      if (size < kDbase4EntryHeader) {
        io::Close(fd_);
        throw DbfError(path_, "memo block size " + std::to_string(size) + " is not sound");
      }
      blockSize_ = size;
    }
  }
}

MemoReader::~MemoReader() { io::Close(fd_); }

bool MemoReader::IsCurrent() const { return base::StillNames(fd_, path_); }

void MemoReader::Fill(uint64_t offset) {
  window_.resize(kMemoWindowBytes);
  windowStart_ = offset;
  windowSize_ = io::ReadAt(fd_, offset, window_.data(), kMemoWindowBytes, path_);
  ++reads_;
}

std::span<const uint8_t> MemoReader::Bytes(uint64_t offset, size_t size) {
  if (offset < windowStart_ || offset + size > windowStart_ + windowSize_) {
    if (size > kMemoWindowBytes) {
      // A long entry is read alone, straight to its own buffer by the caller.
      return {};
    }
    Fill(offset);
  }
  const size_t have = static_cast<size_t>(std::min<uint64_t>(size, windowStart_ + windowSize_ - offset));
  return std::span<const uint8_t>(window_.data() + (offset - windowStart_), have);
}

std::span<const uint8_t> MemoReader::From(uint64_t offset) {
  const uint64_t end = windowStart_ + windowSize_;
  // Two bytes at least, so a 0x1A and the byte after it lie in one window.
  if (offset < windowStart_ || offset >= end || (offset + 1 == end && end < fileSize_)) Fill(offset);
  return std::span<const uint8_t>(window_.data() + (offset - windowStart_), windowStart_ + windowSize_ - offset);
}

std::vector<uint8_t> MemoReader::Read(uint32_t block, size_t maxBytes) {
  const std::span<const uint8_t> data = View(block, maxBytes);
  return std::vector<uint8_t>(data.begin(), data.end());
}

std::span<const uint8_t> MemoReader::View(uint32_t block, size_t maxBytes) {
  auto where = [&] { return "memo entry at block " + std::to_string(block); };
  if (block == 0) throw DbfError(path_, "memo block 0 is the memo file's header");
  const uint64_t pos = uint64_t{block} * blockSize_;
  if (pos >= fileSize_) {
    throw DbfError(path_, "memo block " + std::to_string(block) + " lies past the end of the file (" +
                              std::to_string(fileSize_ / blockSize_) + " blocks)");
  }
  if (dbase4_) {
    const std::span<const uint8_t> head = Bytes(pos, kDbase4EntryHeader);
    if (head.size() < kDbase4EntryHeader) throw DbfError(path_, where() + " is cut short by the end of the file");
    if (base::le::Get32(head.data()) != kDbase4EntryMarker) throw DbfError(path_, where() + " has no dBase IV entry marker");
    const uint32_t stated = base::le::Get32(head.data() + 4);
    if (stated < kDbase4EntryHeader) {
      throw DbfError(path_, where() + " states length " + std::to_string(stated) + ", below its 8-byte header");
    }
    const size_t want = std::min<size_t>(stated - kDbase4EntryHeader, maxBytes);
    if (pos + kDbase4EntryHeader + want > fileSize_) {
      throw DbfError(path_, where() + " runs past the end of the file");
    }
    const std::span<const uint8_t> body = Bytes(pos + kDbase4EntryHeader, want);
    if (body.size() == want) return body;
    entry_.resize(want);
    ++reads_;
    if (io::ReadAt(fd_, pos + kDbase4EntryHeader, entry_.data(), want, path_) < want) {
      throw DbfError(path_, where() + " is cut short by the end of the file");
    }
    return entry_;
  }
  // dBase III: the text runs to 0x1A 0x1A, or to a 0x1A at the end of the
  // file; a lone 0x1A inside is data. Each window is scanned from where the
  // entry starts to its end, so entries that follow each other cost one read
  // per window; an entry that lies in one window is handed out in place.
  const uint64_t limit = pos + std::min<uint64_t>(maxBytes, fileSize_ - pos);
  entry_.clear();
  uint64_t at = pos;
  while (at < limit) {
    const std::span<const uint8_t> window = From(at);
    if (window.empty()) break;
    const size_t scan = static_cast<size_t>(std::min<uint64_t>(window.size(), limit - at));
    size_t stop = scan;  // the text's bytes in this window
    bool ended = false;
    for (size_t j = 0; j < scan;) {
      const auto* hit = static_cast<const uint8_t*>(std::memchr(window.data() + j, kFileEnd, scan - j));
      if (hit == nullptr) break;
      j = static_cast<size_t>(hit - window.data());
      if (at + j + 1 >= fileSize_ || (j + 1 < window.size() && window[j + 1] == kFileEnd)) {
        stop = j;
        ended = true;
        break;
      }
      if (j + 1 == window.size()) {
        stop = j;  // the byte after it lies in the next window: look again from the 0x1A
        break;
      }
      ++j;
    }
    if (entry_.empty() && (ended || at + stop == limit)) return window.first(stop);
    entry_.insert(entry_.end(), window.begin(), window.begin() + static_cast<ptrdiff_t>(stop));
    if (ended) break;
    at += stop;
  }
  return entry_;
}

}  // namespace fl::jet::dbf
