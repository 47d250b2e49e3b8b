/*
 * Shared steps for the plug-in's tests: running a program or the Python oracle and capturing its
 * status and output, writing a whole table through a plug-in object, reading every row back, and
 * turning one value into a short tag that can be compared. WriteTable and ReadAll open and close
 * the table themselves, so the object they are given holds no open table when they return.
 */
#include "plugins/dbf/tests/test_support.h"

#include <utility>

#include "platform/base/testing/run_program.h"

namespace fl::plugins::dbf::testing {

// The scratch path is not used. The status and both output streams are moved out of the runner's
// result.
Output Run(const std::vector<std::string>& argv, const fs::path& /*scratch*/) {
  base::testing::ProgramOutput r = base::testing::RunProgram(argv);
  return {r.status, std::move(r.out), std::move(r.err)};
}

Output Oracle(const std::vector<std::string>& args, const fs::path& scratch) {
  // The interpreter and script paths come from the FL_PYTHON and FL_DBF_ORACLE build macros, and
  // the caller's arguments follow them.
  std::vector<std::string> argv = {FL_PYTHON, FL_DBF_ORACLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, scratch);
}

bool WriteTable(CDesktopDatabase& db, const fs::path& path, const std::vector<FieldInfo>& columns,
                const std::vector<FieldValueList>& rows) {
  for (const FieldInfo& f : columns) db.AddField(f);
  // If the table cannot be created, no row is tried and CloseTable is not called.
  if (!db.CreateTable(path.c_str(), false)) return false;
  bool whole = true;
  // The write comes before the && so that every row is still written after one fails. Written the
  // other way round, the first failure would skip all later rows.
  for (const FieldValueList& row : rows) whole = db.WriteRecord(row) && whole;
  db.CloseTable();
  return whole;
}

std::vector<FieldValueList> ReadAll(CDesktopDatabase& db, const fs::path& path) {
  std::vector<FieldValueList> rows;
  // A table that cannot be opened gives an empty list.
  if (!db.OpenTable(path.c_str(), true)) return rows;
  // At most GetRecordCount rows are read, and reading stops early at the first move that does not
  // report kMoveDone.
  const int32_t n = db.GetRecordCount();
  for (int32_t i = 0; i < n; ++i) {
    if ((i == 0 ? db.MoveFirst() : db.MoveNext()) != kMoveDone) break;
    rows.push_back(*db.ReadRecord());
  }
  db.CloseTable();
  return rows;
}

std::string Describe(const FieldValue& v) {
  switch (v.kind) {
    // A string shows its text and its stored length, so padding or a cut shows in the tag, for
    // example "S:ab/2".
    case kValueString: return "S:" + std::string(v.Text()) + "/" + std::to_string(v.length);
    case kValueInt32: return "I:" + std::to_string(v.data.i32);
    case kValueInt64: return "L:" + std::to_string(v.data.i64);
    case kValueDouble: return "D:" + std::to_string(v.data.d);
    case kValueBool: return std::string("B:") + (v.data.b ? "T" : "F");
    case kValueDate: return "Date:" + std::to_string(v.data.i32);
    case kValueTime: return "Time:" + std::to_string(v.data.i32);
    case kValueTimestamp: return "TS:" + std::to_string(v.data.raw);
    case kValueBinary: return "Bin:" + std::to_string(v.length);
    case kValueNull: return "Null";
    // Any kind not listed, including a value never set, gives "Unset".
    default: return "Unset";
  }
}

}  // namespace fl::plugins::dbf::testing
