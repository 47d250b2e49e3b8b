// The record buffer: every block, record and resource the installer writes
// is built here, big-endian, and never passes 64,512 bytes. Each field is
// checked against that limit before it is placed; one that would pass it
// throws RecordOverflow and places nothing. Bytes no field fills are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/pdb/pdb_header.h"

namespace fl::qlapp {

inline constexpr size_t kRecordLimit = 64512;  // 0xFC00

class RecordOverflow : public std::runtime_error {
 public:
  RecordOverflow() : std::runtime_error("record overflow") {}
};

class RecordBuilder {
 public:
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

  // Makes the record at least `end` bytes long (zero-filled).
  void Reserve(size_t end) {
    if (end > kRecordLimit) throw RecordOverflow();
    if (bytes_.size() < end) bytes_.resize(end, 0);
  }
  void Put8(size_t at, uint8_t v) {
    Reserve(at + 1);
    bytes_[at] = v;
  }
  void Put16(size_t at, uint16_t v) {
    Reserve(at + 2);
    pdb::be::Put16(&bytes_[at], v);
  }
  void Put32(size_t at, uint32_t v) {
    Reserve(at + 4);
    pdb::be::Put32(&bytes_[at], v);
  }
  // An offset of a 16-bit field: one that does not fit is an overflow.
  void PutOffset16(size_t at, size_t offset) {
    if (offset > 0xFFFF) throw RecordOverflow();
    Put16(at, static_cast<uint16_t>(offset));
  }
  void PutBytes(size_t at, std::span<const uint8_t> b) {
    Reserve(at + b.size());
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void PutText(size_t at, std::string_view b) {
    PutBytes(at, {reinterpret_cast<const uint8_t*>(b.data()), b.size()});
  }
  // The text and its terminating zero; returns the end.
  size_t PutZText(size_t at, std::string_view b) {
    PutText(at, b);
    Put8(at + b.size(), 0);
    return at + b.size() + 1;
  }

 private:
  std::vector<uint8_t> bytes_;
};

inline size_t Even(size_t n) { return (n + 1) & ~size_t{1}; }

}  // namespace fl::qlapp
