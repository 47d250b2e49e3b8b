#include "converters/qltable/dbf_rows.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "converters/qltable/table_writers.h"
#include "platform/base/ansi.h"

namespace fl::converters::qltable {
namespace {

using K = DecodedValue::Kind;

bool PutLeft(uint8_t* at, uint8_t width, std::string_view bytes) {
  if (bytes.size() > width) return false;
  std::memcpy(at, bytes.data(), bytes.size());
  return true;
}

bool PutRight(uint8_t* at, uint8_t width, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > width) return false;
  std::memcpy(at + (width - bytes.size()), bytes.data(), bytes.size());
  return true;
}

// The number as dBase numeric text of `decimals` places.
std::string NumberText(const DecodedValue& v, uint8_t decimals) {
  char buf[400];
  switch (v.kind) {
    case K::kLong:
      if (decimals == 0) return std::to_string(v.long32);
      std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v.long32));
      return buf;
    case K::kInt64:
      if (decimals == 0) return std::to_string(v.int64);
      std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v.int64));
      return buf;
    case K::kDouble:
      if (!std::isfinite(v.real) || std::fabs(v.real) >= 1e300) return {};
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v.real);
      return buf;
    case K::kBool: return v.boolean ? "-1" : "0";
    case K::kText:
    case K::kTime: {
      // A text that reads as a whole number keeps its digits.
      const std::string& t = v.text;
      size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
      if (i == t.size()) return {};
      for (size_t j = i; j < t.size(); ++j) {
        if (t[j] < '0' || t[j] > '9') return {};
      }
      return decimals == 0 ? t : std::string{};
    }
    default: return {};
  }
}

std::string ValueText(const DecodedValue& v) {
  switch (v.kind) {
    case K::kText:
    case K::kTime: return base::AnsiCodec::FromUtf8(v.text);
    case K::kBytes: return v.text;
    case K::kBool: return v.boolean ? "True" : "False";
    case K::kLong: return std::to_string(v.long32);
    case K::kInt64: return std::to_string(v.int64);
    case K::kDouble: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.real);
      return buf;
    }
    case K::kDate: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.date.year, v.date.month, v.date.day);
      return buf;
    }
    case K::kEmpty: return {};
  }
  return {};
}

}  // namespace

int EncodeDbfRecord(const jet::dbf::Header& header, const std::vector<ImportField>& fields,
                    const std::vector<DecodedValue>& values, std::string_view attribute,
                    jet::dbf::MemoWriter* memo, std::vector<uint8_t>& record) {
  int refused = 0;
  record.assign(header.recordLength, ' ');
  record[0] = jet::dbf::kLiveFlag;
  const size_t n = std::min(fields.size(), header.columns.size());
  for (size_t i = 0; i < n; ++i) {
    const jet::dbf::Column& c = header.columns[i];
    const DecodedValue& v = values[i];
    if (v.kind == K::kEmpty || c.width == 0) continue;
    uint8_t* at = &record[c.offset];
    bool stored = true;
    switch (c.letter) {
      case 'C': stored = PutLeft(at, c.width, ValueText(v)); break;
      case 'N': stored = PutRight(at, c.width, NumberText(v, c.decimals)); break;
      case 'L':
        stored = v.kind == K::kBool;
        if (stored) *at = v.boolean ? 'T' : 'F';
        break;
      case 'D': {
        stored = v.kind == K::kDate && v.date.year >= 1 && v.date.year <= 9999;
        if (stored) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.date.year, v.date.month, v.date.day);
          PutLeft(at, c.width, buf);
        }
        break;
      }
      default: {  // M and G: a memo entry
        if (memo == nullptr) break;
        const std::string bytes = ValueText(v);
        if (bytes.empty()) break;
        const uint32_t block = memo->Add(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        PutRight(at, c.width, std::to_string(block));
        break;
      }
    }
    if (!stored) ++refused;
  }
  if (header.columns.size() > fields.size() && !attribute.empty()) {
    const jet::dbf::Column& c = header.columns.back();
    PutLeft(&record[c.offset], c.width, attribute);
  }
  return refused;
}

}  // namespace fl::converters::qltable
