// The work the Access benchmarks time and measure in a process of its own,
// so its peak memory is its own (getrusage of the child):
//   tables_access_child jet3|jet4|sqlite ROWS FILE   writes ROWS rows into a
//       new file through the DAO face, in one transaction, as a converter
//       fills a table (jet3/jet4: a Jet file; sqlite: the SQLite form)
//   tables_access_child csv ROWS FILE                writes the same rows as
//       CSV, for the sqlite3 shell to import
// Exit status 0 done, 1 failed, 2 bad command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/tables/table_rows.h"
#include "platform/com/com_error.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dao.h"

namespace {

namespace fs = std::filesystem;
using fl::jet::Database;
using fl::jet::Engine;

void WriteRows(Database db, int rows) {
  db.AppendTableDef(fl::bench::AccessTable());
  auto rs = db.OpenRecordset("QLTable");
  db.BeginTrans();
  for (int i = 0; i < rows; ++i) {
    rs->AddNew();
    fl::bench::SetAccessRow(*rs, i);
    rs->Update();
  }
  db.CommitTrans();
  db.Close();
}

int WriteCsv(const fs::path& file, int rows) {
  FILE* f = std::fopen(file.c_str(), "w");
  if (f == nullptr) return 1;
  for (int i = -1; i < rows; ++i) std::fputs(fl::bench::AccessCsvLine(i).c_str(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tables_access_child jet3|jet4|sqlite|csv ROWS FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int rows = std::atoi(argv[2]);
  const fs::path file = argv[3];
  const Engine engine(Engine::Version::kDao36);
  try {
    if (kind == "csv") return WriteCsv(file, rows);
    if (kind == "jet3" || kind == "jet4") {
      WriteRows(engine.CreateDatabase(file, fl::jet::kLangGeneral,
                                      kind == "jet3" ? fl::jet::kDbVersion30 : fl::jet::kDbVersion40),
                rows);
      return 0;
    }
    if (kind == "sqlite") {
      fl::jet::CreateAccessSqlite(file, 4, fl::jet::kLangGeneral).reset();
      WriteRows(engine.OpenDatabase(file), rows);
      return 0;
    }
  } catch (const fl::com::ComError& e) {
    std::fprintf(stderr, "tables_access_child: %s: %s\n", file.c_str(), e.Description().c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: tables_access_child jet3|jet4|sqlite|csv ROWS FILE\n");
  return 2;
}
