// Helpers of the picture tests: readers run on an exactly sized copy of the
// bytes (so a read one byte past the end is caught), bad files checked for
// their refusal, and surfaces built from rows of colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"

namespace fl::gdi::testing {

using Reader = PictureResult<Surface> (*)(std::span<const uint8_t>);

inline PictureResult<Surface> ReadExact(Reader reader, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return reader(std::span<const uint8_t>(copy.get(), bytes.size()));
}

// A file the reader must refuse: the error's kind and a part of its text.
struct RefusedFile {
  std::string name;
  std::vector<uint8_t> file;
  PictureErrorKind kind;
  std::string cause;
};

// Every file is refused with its kind and cause, in a message that begins
// with the format's name ("GIF: ").
inline void ExpectRefused(Reader reader, const std::string& format, const std::vector<RefusedFile>& files) {
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const auto picture = ReadExact(reader, c.file);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.kind(), c.kind);
    EXPECT_NE(picture.error().find(c.cause), std::string::npos) << picture.error();
    EXPECT_EQ(picture.error().rfind(format + ": ", 0), 0u) << picture.error();
  }
}

inline Surface FromRows(const std::vector<std::vector<Colorref>>& rows) {
  Surface s(rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      s.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x]);
    }
  }
  return s;
}

inline std::string Describe(const Surface& s) {
  std::string out = std::to_string(s.Width()) + "x" + std::to_string(s.Height()) + ":";
  char buf[16];
  for (int32_t y = 0; y < s.Height(); ++y) {
    out += "\n ";
    for (const Colorref c : s.Row(y)) {
      std::snprintf(buf, sizeof buf, " %06X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace fl::gdi::testing
