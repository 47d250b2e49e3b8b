/*
 * Builds the 40-byte request record, reads the companion's answer out of record 0 and polls for
 * that answer. The first two work on bytes alone; polling joins a caller-supplied read to the
 * parser and waits between reads.
 */
#include "agent/param_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ansi.h"

namespace fl::agent {

// The 32-byte limit counts code-page bytes after conversion, not UTF-8 bytes. Example: "ab" gives
// 'a', 'b', a zero byte, then 29 blanks up to offset 31.
std::vector<uint8_t> BuildParameterRecord(std::string_view text, ParamMode mode) {
  std::vector<uint8_t> rec(kParameterRecordSize, 0);
  const std::string bytes = base::AnsiCodec::FromUtf8(text);
  const size_t n = std::min<size_t>(bytes.size(), 32);
  std::memcpy(rec.data(), bytes.data(), n);
  if (n < 32) {
    rec[n] = 0;
    std::fill(rec.begin() + static_cast<ptrdiff_t>(n) + 1, rec.begin() + 32, uint8_t{0x20});
  }
  // Six bytes are copied, so the zero after the marker lands at offset 37.
  std::memcpy(rec.data() + 32, "YAP12", 6);
  rec[38] = static_cast<uint8_t>(mode);
  rec[39] = 0;
  return rec;
}

namespace {

bool At(std::span<const uint8_t> rec, size_t off, std::string_view text) {
  return rec.size() >= off + text.size() && std::memcmp(rec.data() + off, text.data(), text.size()) == 0;
}

}  // namespace

ParameterAnswer ParseParameterAnswer(std::span<const uint8_t> record) {
  ParameterAnswer a;
  if (record.size() < 36) return a;
  if (At(record, 0, "OlduValla") && At(record, 32, "OPOK")) {
    a.kind = ParameterAnswer::kOk;
    // Bytes 12..18, and byte 19 when it is not zero: leading decimal digits.
    const size_t end = record[19] != 0 ? 20 : 19;
    int32_t value = 0;
    for (size_t i = 12; i < end && record[i] >= '0' && record[i] <= '9'; ++i) {
      value = value * 10 + (record[i] - '0');  // 8 digits at most: no overflow
    }
    if (value < kTransferSizeFloor) value = kTransferSizeDefault;
    if (value > kTransferSizeCap) value = kTransferSizeCap;
    a.maxTransferSize = value;
  } else if (At(record, 32, "ERRR")) {
    a.kind = ParameterAnswer::kError;
  }
  return a;
}

ParameterAnswer PollParameterAnswer(
    base::Clock& clock, const std::function<void(base::Duration)>& pumpFor,
    const std::function<std::optional<std::vector<uint8_t>>()>& read) {
  // Failed reads and kNone answers both count as attempts, and no wait follows the tenth. Each
  // wait pumps for whatever time remains until the 2 s deadline expires.
  for (int attempt = 1;; ++attempt) {
    if (const auto rec = read()) {
      const ParameterAnswer a = ParseParameterAnswer(*rec);
      if (a.kind != ParameterAnswer::kNone) return a;
    }
    if (attempt >= kParameterReads) return {};
    const base::Deadline next(clock, kParameterReadGap);
    while (!next.Expired()) pumpFor(next.Remaining());
  }
}

}  // namespace fl::agent
