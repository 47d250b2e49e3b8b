/*
 * Converts DeviceSettings to the text of the settings file and back. FormatSettings writes the
 * format line, then one key=value line per field in a fixed order, percent escaping free text and
 * writing the ROM version and alarm creators as eight hex digits. ParseSettings accepts lines in
 * any order, skips blank and '#' lines, and sets only the fields whose keys it meets, so absent
 * keys keep the DeviceSettings defaults. A malformed line throws DeviceError naming the file and
 * line number.
 */
#include "platform/handheld/device_settings.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/base/escape.h"
#include "platform/base/text.h"

namespace fl::handheld {

namespace fs = std::filesystem;

namespace {

// FormatSettings writes this as the whole first line, and ParseSettings compares the entire line
// to it, so extra text after the format name is rejected.
constexpr const char* kFormatLine = "format=ferrolink-handheld-1";

template <class T>
bool ParseInt(std::string_view s, T& out) {
  // Reads the whole string as decimal, or as hex after a 0x or 0X prefix. It fails on empty text,
  // trailing characters, or a value that does not fit T. For example "0x0401" gives 1025, while
  // "0x" alone stays base 10, because the prefix needs a digit after it, and then fails at the
  // 'x'.
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

// The blank-separated words of a value (a run of blanks counts as one).
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out = base::SplitFields(s, ' ');
  // Dropping empty fields is what makes a run of blanks, or a leading or trailing blank, produce
  // no extra word.
  std::erase(out, std::string());
  return out;
}

std::string Hex8(uint32_t v) {
  // Eight upper-case digits with leading zeros, e.g. 0x401 gives "00000401"; the buffer holds the
  // longest a uint32_t can print.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace

std::string FormatSettings(const DeviceSettings& s) {
  std::ostringstream o;
  o << kFormatLine << "\n";
  o << "user.name=" << base::PercentEscape(s.user.name) << "\n";
  o << "user.id=" << s.user.id << "\n";
  o << "user.number=" << s.user.number << "\n";
  // The 0x prefix makes ParseInt read the value back as hex.
  o << "rom.version=0x" << Hex8(s.romVersion) << "\n";
  o << "version.pair1=" << s.versionPair1.first << " " << s.versionPair1.second << "\n";
  o << "version.pair2=" << s.versionPair2.first << " " << s.versionPair2.second << "\n";
  o << "system.value=" << s.systemValue << "\n";
  o << "system.text=" << base::PercentEscape(s.systemText) << "\n";
  o << "card.a=" << s.card.valueA << "\n";
  o << "card.b=" << s.card.valueB << "\n";
  o << "card.c=" << s.card.valueC << "\n";
  o << "card.text=" << base::PercentEscape(s.card.text) << "\n";
  o << "card.d=" << s.card.valueD << "\n";
  o << "card.e=" << s.card.valueE << "\n";
  o << "clock.offset=" << s.clockOffset << "\n";
  o << "storage.limit=" << s.storageLimit << "\n";
  o << "chunk.limit=" << s.chunkLimit << "\n";
  // The creator is written without 0x; ParseSettings adds the prefix back before parsing.
  for (const Alarm& a : s.alarms)
    o << "alarm=" << Hex8(a.creator) << " " << a.seconds << " " << a.ref << " " << (a.quiet ? 1 : 0)
      << "\n";
  return o.str();
}

DeviceSettings ParseSettings(const std::string& text, const fs::path& file) {
  DeviceSettings s;
  // The result holds only the alarms found in the text.
  s.alarms.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool sawFormat = false;
  auto bad = [&](const std::string& why) {
    throw DeviceError(file.string() + ", line " + std::to_string(lineNo) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Strips the CR so files with CRLF endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) bad("no \"=\"");
    const std::string key = line.substr(0, eq);
    // raw views into line and is valid only for this iteration; the helper lambdas below read it
    // by reference.
    const std::string_view raw = std::string_view(line).substr(eq + 1);
    auto text = [&]() {
      auto v = base::PercentUnescape(raw);
      if (!v) bad("bad escape in " + key);
      return *v;
    };
    auto num = [&](auto& out) {
      if (!ParseInt(raw, out)) bad("bad number for " + key);
    };
    auto pair = [&](VersionPair& p) {
      auto parts = Words(raw);
      if (parts.size() != 2 || !ParseInt(parts[0], p.first) || !ParseInt(parts[1], p.second))
        bad("bad version pair for " + key);
    };
    // A key given twice keeps its last value, except alarm, where each line adds one more alarm.
    if (key == "format") {
      if (line != kFormatLine) bad("unknown format " + std::string(raw));
      sawFormat = true;
    } else if (key == "user.name") {
      s.user.name = text();
    } else if (key == "user.id") {
      num(s.user.id);
    } else if (key == "user.number") {
      num(s.user.number);
    } else if (key == "rom.version") {
      num(s.romVersion);
    } else if (key == "version.pair1") {
      pair(s.versionPair1);
    } else if (key == "version.pair2") {
      pair(s.versionPair2);
    } else if (key == "system.value") {
      num(s.systemValue);
    } else if (key == "system.text") {
      s.systemText = text();
    } else if (key == "card.a") {
      num(s.card.valueA);
    } else if (key == "card.b") {
      num(s.card.valueB);
    } else if (key == "card.c") {
      num(s.card.valueC);
    } else if (key == "card.text") {
      s.card.text = text();
    } else if (key == "card.d") {
      num(s.card.valueD);
    } else if (key == "card.e") {
      num(s.card.valueE);
    } else if (key == "clock.offset") {
      num(s.clockOffset);
    } else if (key == "storage.limit") {
      num(s.storageLimit);
    } else if (key == "chunk.limit") {
      num(s.chunkLimit);
    } else if (key == "alarm") {
      auto parts = Words(raw);
      Alarm a;
      uint32_t quiet = 0;
      // Prefixing 0x makes ParseInt read the first word as hex, matching Hex8; an empty list fails
      // the size check before this string is used.
      std::string creatorHex = parts.empty() ? "" : "0x" + std::string(parts[0]);
      if (parts.size() != 4 || !ParseInt(std::string_view(creatorHex), a.creator) ||
          !ParseInt(parts[1], a.seconds) || !ParseInt(parts[2], a.ref) ||
          !ParseInt(parts[3], quiet))
        bad("bad alarm");
      a.quiet = quiet != 0;
      s.alarms.push_back(a);
    }
    // Unknown keys are left for newer versions and ignored.
  }
  // Checked only after the loop, so the format line may appear anywhere in the text.
  if (!sawFormat) throw DeviceError(file.string() + ": not a handheld settings file");
  return s;
}

}  // namespace fl::handheld
