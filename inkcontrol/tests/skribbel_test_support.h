// Helpers of the ink control tests: a control that records its change
// notifications, picture files written into a test folder, and a saved
// bitmap read back by Debian's Pillow.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inkcontrol/skribbel.h"
#include "platform/base/msgbox.h"
#include "platform/gdi/bmp_writer.h"
#include "platform/gdi/surface.h"

namespace fl::ink::testing {

struct RecordingSkribbel {
  Skribbel control{"/lib/folder"};
  std::vector<std::string> notes;
  RecordingSkribbel() {
    control.SetPropertyChanged([this](std::string_view n) { notes.emplace_back(n); });
    control.InitProperties();
  }
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path WriteBmp(const std::filesystem::path& path, const gdi::Surface& s) {
  WriteBytes(path, gdi::EncodeBmp(s).value());
  return path;
}

// The pixels of an image file as Pillow reads them: "W H" then one
// "RRGGBB" per pixel, row by row. Pillow must be there: a missing one fails.
inline std::string PillowPixels(const std::filesystem::path& file) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\nw, h = im.size\n"
      "print(w, h)\nfor y in range(h):\n  print(' '.join('%02X%02X%02X' % im.getpixel((x, y)) "
      "for x in range(w)))\" '" +
      file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string SurfacePixels(const gdi::Surface& s) {
  std::string out = std::to_string(s.Width()) + " " + std::to_string(s.Height()) + "\n";
  char hex[8];
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      const gdi::Colorref c = s.Pixel(x, y);
      std::snprintf(hex, sizeof hex, "%02X%02X%02X", gdi::RedOf(c), gdi::GreenOf(c),
                    gdi::BlueOf(c));
      out += (x ? " " : "");
      out += hex;
    }
    out += "\n";
  }
  return out;
}

}  // namespace fl::ink::testing
