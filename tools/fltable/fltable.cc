// fltable: shows what the converters will read from a desktop database: the
// tables of an Access file (ours or one written by Access), of a folder of
// dBase tables or of a folder of text tables, a table's columns, and its rows
// as CSV or JSON lines.
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/json.h"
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

std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (uint8_t c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string CsvCell(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::kEmpty:
    case Value::Kind::kNull: return "";
    case Value::Kind::kBool: return v.AsBool() ? "1" : "0";
    case Value::Kind::kBytes: return Hex(v.AsBytes());
    case Value::Kind::kDate: return "\"" + fl::base::ToIsoText(v.AsDate()) + "\"";
    case Value::Kind::kText: {
      std::string out = "\"";
      for (char c : v.AsText()) {
        if (c == '"') out += '"';
        out += c;
      }
      return out + "\"";
    }
    default: return v.ToText();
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
    case Value::Kind::kDouble: return fl::base::JsonNumber(v.AsDouble());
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
  if (!json) {
    for (int i = 0; i < n; ++i) std::cout << (i ? "," : "") << CsvCell(Value(rs->FieldAt(i).name));
    std::cout << "\n";
  }
  // Rows as the recordset reads them, each printed and let go.
  std::string line;
  for (; !rs->Eof(); rs->MoveNext()) {
    line.assign(json ? "{" : "");
    for (int i = 0; i < n; ++i) {
      if (i) line += ",";
      line += json ? fl::base::JsonString(rs->FieldAt(i).name) + ":" + JsonValue(rs->At(i)) : CsvCell(rs->At(i));
    }
    line += json ? "}\n" : "\n";
    std::cout << line;
  }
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
