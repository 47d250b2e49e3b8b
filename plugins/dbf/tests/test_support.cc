#include "plugins/dbf/tests/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/base/paths.h"

extern char** environ;

namespace fl::plugins::dbf::testing {

Output Run(const std::vector<std::string>& argv, const fs::path& scratch) {
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  Output result;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = base::ReadWholeText(out);
    result.err = base::ReadWholeText(err);
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

Output Oracle(const std::vector<std::string>& args, const fs::path& scratch) {
  std::vector<std::string> argv = {FL_PYTHON, FL_DBF_ORACLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, scratch);
}

bool WriteTable(CDesktopDatabase& db, const fs::path& path, const std::vector<FieldInfo>& columns,
                const std::vector<FieldValueList>& rows) {
  for (const FieldInfo& f : columns) db.AddField(f);
  if (!db.CreateTable(path.c_str(), false)) return false;
  for (const FieldValueList& row : rows) {
    if (!db.WriteRecord(row)) return false;
  }
  db.CloseTable();
  return true;
}

std::vector<FieldValueList> ReadAll(CDesktopDatabase& db, const fs::path& path) {
  std::vector<FieldValueList> rows;
  if (!db.OpenTable(path.c_str(), true)) return rows;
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
    default: return "Unset";
  }
}

}  // namespace fl::plugins::dbf::testing
