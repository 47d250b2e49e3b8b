// Test helpers of the table converters: a private root and virtual clock
// per test case, Access files made and read back through the engine, and
// Palm::PDB (Perl) as the independent reader of written PDB files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "converters/common/converter_context.h"
#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/pdb/tests/pdb_test_support.h"

namespace fl::jet {
// How a test failure shows a value: its kind and its text.
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << "kind " << static_cast<int>(v.GetKind()) << " \"" << v.ToText() << "\"";
}
}  // namespace fl::jet

namespace fl::converters::testing {

using fl::base::testing::RunProgram;

struct TableRows {
  jet::TableDef def;
  std::vector<std::vector<jet::Value>> rows;
};

// The table `name` of `fields` holding `rows`.
inline TableRows Table(std::string name, std::vector<jet::Field> fields,
                       std::vector<std::vector<jet::Value>> rows = {}) {
  TableRows t;
  t.def.name = std::move(name);
  t.def.fields = std::move(fields);
  t.rows = std::move(rows);
  return t;
}

// Adds the rows of `table` to its table in `db`; an Empty value leaves the
// field as a new row has it.
inline void AddRows(jet::Database& db, const TableRows& table) {
  auto rs = db.OpenRecordset(table.def.name);
  for (const auto& row : table.rows) {
    rs->AddNew();
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i].IsEmpty()) rs->Set(static_cast<int>(i), row[i]);
    }
    rs->Update();
  }
  rs->Close();
}

// Makes `path` (an Access file of generation 3 or 4) holding `table`.
inline void MakeAccessTable(const std::filesystem::path& path, const TableRows& table, int generation = 4) {
  const jet::Engine engine(jet::Engine::Version::kDao36);
  jet::Database db = std::filesystem::exists(path)
                         ? engine.OpenDatabase(path)
                         : engine.CreateDatabase(path, jet::kLangGeneral,
                                                 generation == 3 ? jet::kDbVersion30 : jet::kDbVersion40);
  db.BeginTrans();
  db.AppendTableDef(table.def);
  for (const jet::Property& p : table.def.properties) db.SetProperty(table.def.name, "", p);
  for (const jet::Field& f : table.def.fields) {
    for (const jet::Property& p : f.properties) db.SetProperty(table.def.name, f.name, p);
  }
  AddRows(db, table);
  db.CommitTrans();
  db.Close();
}

// Makes the dBase table `table.def.name` (a ".dbf" file) in `folder`.
inline void MakeDbaseTable(const std::filesystem::path& folder, const TableRows& table) {
  jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(folder, false, false, "Dbase 5.0;");
  db.AppendTableDef(table.def);
  AddRows(db, table);
  db.CommitTrans();
  db.Close();
}

// The rows of a dBase file as python3-dbf (Debian) reads them, one line per
// row, the cells joined by "|": texts with their trailing blanks cut,
// numbers as Python prints them, dates as YYYY-MM-DD, Booleans True/False.
inline std::string ReadWithPythonDbf(const std::filesystem::path& file) {
  const char* script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "for r in t:\n"
      "    print('|'.join((v.rstrip() if isinstance(v, str) else str(v)) for v in r))\n";
  const auto r = RunProgram({"/usr/bin/python3", "-c", script, file.string()});
  EXPECT_EQ(r.status, 0) << "python3-dbf (Debian python3-dbf) must read " << file << ": " << r.out << r.err;
  return r.out;
}

// The columns and rows of a table as the engine reads them.
inline TableRows ReadTable(const std::filesystem::path& path, const std::string& table, std::string_view connect = "") {
  const jet::Engine engine(jet::Engine::Version::kDao36);
  jet::Database db = connect.empty() ? engine.OpenDatabase(path, false, true)
                                     : engine.OpenDatabase(path, false, false, connect);
  TableRows out;
  out.def = db.GetTableDef(table);
  auto rs = db.OpenRecordset(table);
  for (; !rs->Eof(); rs->MoveNext()) {
    std::vector<jet::Value> row;
    for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i));
    out.rows.push_back(std::move(row));
  }
  db.Close();
  return out;
}

inline jet::Field Column(std::string name, jet::FieldType type, int32_t size = 0) {
  jet::Field f;
  f.name = std::move(name);
  f.type = type;
  f.size = size != 0 ? size : jet::FixedSize(type);
  f.allowZeroLength = type == jet::FieldType::kText || type == jet::FieldType::kMemo;
  return f;
}

// A PDB file as Perl's Palm::PDB reads it.
struct PalmDump {
  std::map<std::string, std::string> fields;
  std::vector<std::string> recordHex;   // each record's bytes
  std::vector<std::string> recordMeta;  // "attr=0x.. id=N"
  std::string at(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? "<missing " + key + ">" : it->second;
  }
};

inline PalmDump DumpWithPerl(const std::filesystem::path& file) {
  const auto r = RunProgram({"perl", std::string(FL_SOURCE_DIR) + "/platform/pdb/tests/pdb_dump.pl", file.string()});
  EXPECT_EQ(r.status, 0) << "perl with Palm::PDB (Debian libpalm-pdb-perl) must read " << file << ": " << r.out << r.err;
  PalmDump d;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("record ", 0) == 0) {
      const auto data = line.find(" data=");
      const auto attr = line.find("attr=");
      const auto len = line.find(" len=");
      d.recordHex.push_back(data == std::string::npos ? "" : line.substr(data + 6));
      d.recordMeta.push_back(attr == std::string::npos ? "" : line.substr(attr, len - attr));
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      d.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return d;
}

inline std::string Hex(std::span<const uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += {digits[c >> 4], digits[c & 15]};
  return s;
}

// A table as mdb-export (Debian mdbtools) prints it, dates as
// "YYYY-MM-DD HH:MM:SS": the header's names, then each row's cells, an
// unquoted empty cell being a Null (nullopt).
struct MdbExport {
  std::vector<std::string> names;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

inline MdbExport ExportWithMdbTools(const std::filesystem::path& file, const std::string& table) {
  const auto r = RunProgram({"mdb-export", "-T", "%Y-%m-%d %H:%M:%S", "-b", "hex", file.string(), table});
  EXPECT_EQ(r.status, 0) << "mdb-export (Debian mdbtools) must read " << file << ": " << r.out << r.err;
  MdbExport out;
  std::vector<std::optional<std::string>> row;
  std::string cell;
  bool quoted = false, inQuotes = false, any = false;
  auto endCell = [&] {
    if (quoted || !cell.empty()) row.push_back(cell); else row.push_back(std::nullopt);
    cell.clear();
    quoted = false;
  };
  auto endRow = [&] {
    endCell();
    if (out.names.empty()) {
      for (auto& c : row) out.names.push_back(c.value_or(""));
    } else {
      out.rows.push_back(row);
    }
    row.clear();
    any = false;
  };
  const std::string& t = r.out;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < t.size() && t[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        cell += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      inQuotes = quoted = true;
    } else if (c == ',') {
      endCell();
    } else if (c == '\n') {
      endRow();
    } else {
      cell += c;
    }
  }
  if (any) endRow();
  return out;
}

// The Access file `file` is a real Jet file: mdbtools reads the table
// `table` with the columns and as many rows as `got`, our reading of it.
inline void ExpectMdbToolsReadsAlike(const std::filesystem::path& file, const std::string& table,
                                     const TableRows& got) {
  const MdbExport written = ExportWithMdbTools(file, table);
  std::vector<std::string> names;
  for (const auto& f : got.def.fields) names.push_back(f.name);
  EXPECT_EQ(written.names, names);
  EXPECT_EQ(written.rows.size(), got.rows.size());
}

// A value of ours as mdb-export prints one: Booleans 1/0, Currency with
// four decimals, dates "YYYY-MM-DD HH:MM:SS", bytes in hex; Null as nullopt.
inline std::optional<std::string> ExportText(const jet::Value& v) {
  using K = jet::Value::Kind;
  switch (v.GetKind()) {
    case K::kEmpty:
    case K::kNull: return std::nullopt;
    case K::kBool: return std::string(v.AsBool() ? "1" : "0");
    case K::kCurrency: {
      const int64_t t = v.AsCurrency().tenThousandths;
      const uint64_t a = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
      std::string frac = std::to_string(a % 10000);
      frac.insert(0, 4 - frac.size(), '0');
      return (t < 0 ? "-" : "") + std::to_string(a / 10000) + "." + frac;
    }
    case K::kDate: return base::ToIsoText(v.AsDate());
    case K::kBytes: {
      std::string h;
      static const char* d = "0123456789ABCDEF";
      for (uint8_t c : v.AsBytes()) h += {d[c >> 4], d[c & 15]};
      return h;
    }
    default: return v.ToText();
  }
}

// Two cells as the same number when both read as numbers (mdb-export and
// the engine print numbers in different forms), else as the same text.
inline bool SameCell(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a->c_str(), &ea);
  const double y = std::strtod(b->c_str(), &eb);
  if (!a->empty() && !b->empty() && *ea == 0 && *eb == 0) {
    return x == y || std::fabs(x - y) <= 1e-6 * std::max(std::fabs(x), std::fabs(y));
  }
  return *a == *b;
}

// Each test case: its own root, its own folder, a virtual clock as the
// system's clock and a fresh converter context.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tempDir_.emplace("fl-conv-");
    dir_ = tempDir_->Path();
    ::setenv("FERROLINK_ROOT", (dir_ / "root").c_str(), 1);
    std::filesystem::create_directory(dir_ / "root");
    base::SetDefaultClock(&clock_);
  }
  void TearDown() override {
    ctx_.reset();
    base::SetDefaultClock(nullptr);
    tempDir_.reset();
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  ConverterContext& ctx() { return *ctx_; }
  std::vector<uint8_t> Bytes(const std::string& name) const { return base::ReadWholeFile(dir_ / name); }
  void PutBytes(const std::string& name, std::span<const uint8_t> b) const { base::WriteFileAtomic(dir_ / name, b); }
  // Copies a file (a read-only fixture) into the test's folder under its
  // own name, writable there; gives the copy's path.
  std::string CopyIn(const std::filesystem::path& from) const {
    const std::filesystem::path to = dir_ / from.filename();
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to.string();
  }

  // What a table of an Access file in the test's folder gave on its road
  // through a converter's PDB file and back into a new Access file.
  struct Road {
    MdbExport expected;  // mdb-export's print of the source table
    TableRows source;    // the source table as the engine reads it
    TableRows got;       // the table that came back (named "road")
  };
  // Runs the road: `toPdb(file, pdb, table)` writes "road.pdb" and
  // `toTable(pdb, back)` reads it into "back.mdb", each true when the
  // converter succeeded. Checks what every road must give: the source has
  // rows, Perl counts one record a row, mdbtools reads what came back, and
  // as many rows came back. Nothing, after a test failure, when a step
  // fails.
  std::optional<Road> ThroughPdb(
      const std::string& file, const std::string& table,
      const std::function<bool(const std::string&, const std::string&, const std::string&)>& toPdb,
      const std::function<bool(const std::string&, const std::string&)>& toTable) {
    Road road;
    road.expected = ExportWithMdbTools(P(file), table);
    road.source = ReadTable(P(file), table);
    const std::string pdb = P("road.pdb");
    const std::string back = P("back.mdb");
    std::filesystem::remove(back);
    const bool ok = !road.expected.rows.empty() && toPdb(P(file), pdb, table);
    EXPECT_TRUE(ok) << file << " " << table << ": " << ctx().report.cause;
    if (!ok) return std::nullopt;
    EXPECT_EQ(DumpWithPerl(pdb).at("count"), std::to_string(road.expected.rows.size()));
    const bool backOk = toTable(pdb, back);
    EXPECT_TRUE(backOk) << file << " " << table << ": " << ctx().report.cause;
    if (!backOk) return std::nullopt;
    road.got = ReadTable(back, "road");
    ExpectMdbToolsReadsAlike(back, "road", road.got);
    EXPECT_EQ(road.got.rows.size(), road.expected.rows.size());
    if (road.got.rows.size() != road.expected.rows.size()) return std::nullopt;
    return road;
  }

  base::VirtualClock clock_{base::CivilTime{2026, 3, 4, 5, 6, 7}};

 private:
  std::optional<base::ScopedTempDir> tempDir_;
  std::filesystem::path dir_;
  std::unique_ptr<ConverterContext> ctx_ = std::make_unique<ConverterContext>();
};

}  // namespace fl::converters::testing
