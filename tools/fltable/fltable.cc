// fltable: shows what the converters will read from a desktop database: the
// tables of an Access file (ours or one written by Access), of a folder of
// dBase tables or of a folder of text tables, a table's columns, and its rows
// as CSV or JSON lines.
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "platform/jet/dao.h"

namespace {

namespace fs = std::filesystem;
using fl::base::UsageError;
using namespace fl::jet;

constexpr std::string_view kHelp =
    "usage: fltable [--text|--dbase] tables PATH\n"
    "       fltable [--text|--dbase] describe PATH TABLE\n"
    "       fltable [--text|--dbase] rows PATH TABLE [--json]\n"
    "       fltable --help | --version\n"
    "\n"
    "PATH is an Access file (\".mdb\": one this system wrote, or one written by\n"
    "Access, which is read and never written) or a folder: of dBase tables\n"
    "(\".dbf\" files, each the table of its name without \".dbf\"; the default\n"
    "for a folder, or --dbase) or, with --text, of delimited text files\n"
    "described by its schema.ini.\n"
    "\n"
    "  tables    prints the names of the tables, one a line.\n"
    "  describe  prints one line per column: name, type, size, \"required\" when\n"
    "            the column may not be empty, and its Description, tab-separated.\n"
    "  rows      prints the rows as CSV with a header line (texts and dates in\n"
    "            double quotes, an empty value unquoted, binary data in hex), or\n"
    "            with --json one JSON object per row, null for an empty value\n"
    "            (texts in UTF-8; a byte that is not UTF-8 reads as U+FFFD).\n"
    "            Dates read \"YYYY-MM-DD HH:MM:SS\". A table read only in part\n"
    "            (a dBase file cut short: its header counts more records than\n"
    "            it holds) gives the rows present, and is named on standard\n"
    "            error as \"fltable: FILE: cause\"; the exit status stays 0.\n"
    "\n"
    "Exit status: 0 done; 1 failed (reported as \"fltable: PATH: cause\");\n"
    "2 bad command line.\n";

// Binary data as the converters' Text target stores it: "0x" and two
// upper-case digits a byte.
std::string Hex(const Bytes& b) { return fl::base::HexText(b, fl::base::HexCase::kUpper, "0x"); }

// Writes `v` in `digits` digits, with leading zeros, and returns the end.
char* WriteDigits(char* p, int v, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + digits;
}

// Writes `v` at `p` as std::to_chars(p, end, v) does (its shortest form,
// fixed or scientific, whichever is shorter, "NaN" for NaN as ShortestText),
// and returns the end. `p` has room for 64 characters.
inline char* WriteShortest(char* p, double v) {
  if (std::isnan(v)) {
    std::memcpy(p, "NaN", 3);
    return p + 3;
  }
  // A number of at most 15 digits, 8 of them decimals: the decimal of the
  // fewest decimals that reads back as `v` is the only one of 15 digits or
  // fewer that does (a double holds 15 digits), so it is the shortest
  // form's digits. Written in fixed notation unless the scientific one is
  // shorter, as to_chars chooses.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  constexpr double kMost = 1e15;
  const double a = std::fabs(v);
  if (a >= 1e-8 && a < kMost) {
    for (int k = 0; k <= 8; ++k) {
      const double scaled = a * kPow10[k];
      if (scaled >= kMost) break;
      const double m = std::nearbyint(scaled);
      if (m / kPow10[k] != a) continue;
      uint64_t digits = static_cast<uint64_t>(m);
      int decimals = k;
      while (decimals > 0 && digits % 10 == 0) {
        digits /= 10;
        --decimals;
      }
      char text[24];
      char* const textEnd = text + sizeof text;
      char* t = textEnd;
      int trailingZeros = 0;
      bool seenNonZero = false;
      for (uint64_t d = digits; d != 0; d /= 10) {
        const char c = static_cast<char>('0' + d % 10);
        if (!seenNonZero && c == '0') ++trailingZeros;
        seenNonZero = seenNonZero || c != '0';
        *--t = c;
      }
      const int count = static_cast<int>(textEnd - t);
      const int significant = count - trailingZeros;
      const int exponent = count - 1 - decimals;
      const int fixed = decimals == 0 ? count : count > decimals ? count + 1 : decimals + 2;
      const int scientific = significant + (significant > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
      if (scientific < fixed) break;
      if (std::signbit(v)) *p++ = '-';
      if (decimals == 0) {
        std::memcpy(p, t, static_cast<size_t>(count));
        return p + count;
      }
      if (count > decimals) {
        const int whole = count - decimals;
        std::memcpy(p, t, static_cast<size_t>(whole));
        p += whole;
        *p++ = '.';
        std::memcpy(p, t + whole, static_cast<size_t>(decimals));
        return p + decimals;
      }
      *p++ = '0';
      *p++ = '.';
      std::memset(p, '0', static_cast<size_t>(decimals - count));
      p += decimals - count;
      std::memcpy(p, t, static_cast<size_t>(count));
      return p + count;
    }
  }
  return std::to_chars(p, p + 64, v).ptr;
}

// Standard output through a buffer of whole lines, written out as it
// fills and at the end. When the read fails part way, the lines done so far
// are shown before the error; a line left half made is not. Cells are
// written straight into the buffer: Room(n) gives n bytes past the end,
// Advance takes those written.
class LineOutput {
 public:
  LineOutput() : buffer_(kBytes + 4096, '\0') {}
  ~LineOutput() {
    used_ = done_;
    Flush();
  }
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  char* Room(size_t n) {
    if (buffer_.size() - used_ < n) Grow(n);
    return buffer_.data() + used_;
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  void Append(std::string_view s) {
    std::memcpy(Room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  void Append(char c) {
    *Room(1) = c;
    ++used_;
  }
  // After each whole line.
  void LineDone() {
    done_ = used_;
    if (done_ >= kBytes) Flush();
  }
  void Flush() {
    if (done_ == 0) return;
    std::cout.write(buffer_.data(), static_cast<std::streamsize>(done_));
    std::memmove(buffer_.data(), buffer_.data() + done_, used_ - done_);
    used_ -= done_;
    done_ = 0;
  }

 private:
  [[gnu::noinline]] void Grow(size_t n) { buffer_.resize(std::max(buffer_.size() * 2, used_ + n)); }

  static constexpr size_t kBytes = 64 * 1024;
  std::string buffer_;  // bytes [0, used_) are written
  size_t used_ = 0;
  size_t done_ = 0;  // the bytes of whole lines
};

// Appends a cell's CSV form.
void AppendCsvCell(LineOutput& out, const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kEmpty:
    case Value::Kind::kNull: return;
    case Value::Kind::kBool: out.Append(v.AsBool() ? '1' : '0'); return;
    case Value::Kind::kBytes: out.Append(Hex(v.AsBytes())); return;
    case Value::Kind::kDate: {
      const fl::base::CivilTime& t = v.AsDate();
      const auto in = [](int x, int most) { return x >= 0 && x <= most; };
      if (!in(t.year, 9999) || !in(t.month, 99) || !in(t.day, 99) || !in(t.hour, 99) || !in(t.minute, 99) ||
          !in(t.second, 99)) {
        out.Append("\"" + fl::base::ToIsoText(t) + "\"");
        return;
      }
      // As base::ToIsoText writes it: "YYYY-MM-DD HH:MM:SS".
      char* p = out.Room(21);
      *p++ = '"';
      p = WriteDigits(p, t.year, 4);
      *p++ = '-';
      p = WriteDigits(p, t.month, 2);
      *p++ = '-';
      p = WriteDigits(p, t.day, 2);
      *p++ = ' ';
      p = WriteDigits(p, t.hour, 2);
      *p++ = ':';
      p = WriteDigits(p, t.minute, 2);
      *p++ = ':';
      p = WriteDigits(p, t.second, 2);
      *p++ = '"';
      out.Advance(p);
      return;
    }
    case Value::Kind::kText: {
      // Each double quote doubled, the runs between them copied whole.
      std::string_view t = v.AsText();
      out.Append('"');
      for (size_t q; (q = t.find('"')) != std::string_view::npos; t.remove_prefix(q + 1)) {
        out.Append(t.substr(0, q + 1));
        out.Append('"');
      }
      out.Append(t);
      out.Append('"');
      return;
    }
    case Value::Kind::kDouble:
      // The digits a double cannot give back, as they were read.
      if (const std::string* digits = v.Digits()) {
        out.Append(*digits);
        return;
      }
      out.Advance(WriteShortest(out.Room(64), v.AsDouble()));
      return;
    // ShortestText's forms.
    default: out.Append(v.ToText()); return;
  }
}

std::string JsonValue(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kEmpty:
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return v.AsBool() ? "true" : "false";
    case Value::Kind::kBytes: return fl::base::JsonString(Hex(v.AsBytes()));
    case Value::Kind::kDate: return fl::base::JsonString(fl::base::ToIsoText(v.AsDate()));
    case Value::Kind::kText: return fl::base::JsonString(v.AsText());
    case Value::Kind::kSingle: return fl::base::JsonNumber(v.AsSingle());
    // A Double's kept digits are a JSON number as they are.
    case Value::Kind::kDouble: return v.Digits() ? *v.Digits() : fl::base::JsonNumber(v.AsDouble());
    // Integers, and a currency as its exact decimal digits.
    default: return v.ToText();
  }
}

enum class Kind { kAccess, kText, kDbase };

Database Open(const std::string& path, Kind kind) {
  const Engine engine(Engine::Version::kDao36);
  std::error_code ec;
  if (kind == Kind::kText) return engine.OpenDatabase(path, false, true, "Text;");
  if (kind == Kind::kDbase || fs::is_directory(path, ec)) return engine.OpenDatabase(path, false, true, "Dbase 5.0;");
  return engine.OpenDatabase(path, false, true);
}

// What the engine noticed about the table without failing the read, after
// the rows.
void PrintWarnings(const Database& db) {
  const std::vector<ReadWarning> warnings = db.Warnings();
  if (warnings.empty()) return;
  std::cout.flush();
  for (const ReadWarning& w : warnings) fl::base::PrintError("fltable", w.file + ": " + w.cause);
}

int Tables(const std::string& path, Kind kind) {
  Database db = Open(path, kind);
  for (const std::string& t : db.TableNames()) std::cout << t << "\n";
  return 0;
}

int Describe(const std::string& path, const std::string& table, Kind kind) {
  Database db = Open(path, kind);
  const TableDef def = db.GetTableDef(table);
  for (const Field& f : def.fields) {
    const Property* d = f.FindProperty("Description");
    std::cout << f.name << "\t" << FieldTypeName(f.type) << "\t" << f.size << "\t"
              << (f.required ? "required" : "") << "\t" << (d ? d->value.ToText() : "") << "\n";
  }
  return 0;
}

int Rows(const std::string& path, const std::string& table, Kind kind, bool json) {
  Database db = Open(path, kind);
  auto rs = db.OpenRecordset(table);
  const int n = rs->FieldCount();
  LineOutput output;
  if (!json) {
    for (int i = 0; i < n; ++i) {
      if (i) output.Append(',');
      AppendCsvCell(output, Value(rs->FieldAt(i).name));
    }
    output.Append('\n');
    output.LineDone();
  }
  // The names as JSON keys, made once.
  std::vector<std::string> keys;
  if (json) {
    for (int i = 0; i < n; ++i) keys.push_back(fl::base::JsonString(rs->FieldAt(i).name) + ":");
  }
  // Rows as the recordset reads them, each printed and let go.
  for (; !rs->Eof(); rs->MoveNext()) {
    if (json) output.Append('{');
    for (int i = 0; i < n; ++i) {
      if (i) output.Append(',');
      if (json) {
        output.Append(keys[i]);
        output.Append(JsonValue(rs->At(i)));
      } else {
        AppendCsvCell(output, rs->At(i));
      }
    }
    output.Append(json ? "}\n" : "\n");
    output.LineDone();
  }
  output.Flush();
  PrintWarnings(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"fltable", kHelp}, argc, argv, [](const std::vector<std::string>& all) {
    Kind kind = Kind::kAccess;
    bool json = false;
    std::vector<std::string> args;
    for (const std::string& a : all) {
      fl::base::CheckInfoOption(a);
      if (a == "--text" || a == "--dbase") {
        if (kind != Kind::kAccess) throw UsageError("--text and --dbase: one of them");
        kind = a == "--text" ? Kind::kText : Kind::kDbase;
      } else if (a == "--json") {
        json = true;
      } else if (a.size() > 1 && a[0] == '-') {
        throw UsageError(a + ": unknown option");
      } else {
        args.push_back(a);
      }
    }
    if (args.empty()) throw UsageError("no command");
    const std::string& cmd = args[0];
    if (cmd != "tables" && cmd != "describe" && cmd != "rows") throw fl::base::UnknownCommand(cmd);
    const size_t want = cmd == "tables" ? 2 : 3;
    if (args.size() != want) throw UsageError(cmd + (want == 2 ? ": wants PATH" : ": wants PATH TABLE"));
    if (json && cmd != "rows") throw UsageError("--json: only with rows");
    try {
      if (cmd == "tables") return Tables(args[1], kind);
      if (cmd == "describe") return Describe(args[1], args[2], kind);
      return Rows(args[1], args[2], kind, json);
    } catch (const fl::com::ComError& e) {
      fl::base::PrintError("fltable", args[1] + ": " + e.Description());
      return fl::base::kExitFailure;
    }
  });
}
