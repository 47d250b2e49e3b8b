#include "platform/base/atomic_file.h"
// A table and its memo file as one: committed together, opened together.
#include "platform/base/file_commit.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::jet::dbf {
namespace {

// How often a reader opens a table again when a writer replaced it while
// it opened the table's two files.
constexpr int kOpenTries = 20;

fs::path FolderOf(const fs::path& file) {
  const std::string folder = base::FolderOf(file.string());
  return folder.empty() ? fs::path(".") : fs::path(folder);
}

// Adds to `set` the removal of the old files that the new table at
// `target` (with a memo file at `memoTarget`, or none) leaves behind.
void RemoveLeftovers(base::FileSet& set, const fs::path& target, const std::optional<fs::path>& memoTarget) {
  const fs::path folder = FolderOf(target);
  const std::string name = base::FileNameOf(target.string());
  if (const auto old = base::FindIgnoringCase(folder, name); old && old->filename() != target.filename()) {
    set.Remove(*old);
  }
  if (const auto oldMemo = FindMemoFile(target); oldMemo && (!memoTarget || oldMemo->filename() != memoTarget->filename())) {
    set.Remove(*oldMemo);
  }
}

}  // namespace

void CommitTable(TableWriter& table, MemoWriter* memo) {
  base::FileSet set(table.Target());
  table.Stage(set);
  std::optional<fs::path> memoTarget;
  if (memo) {
    memo->Stage(set);
    memoTarget = memo->Target();
  }
  RemoveLeftovers(set, table.Target(), memoTarget);
  set.Commit();
}

void CommitTableFiles(base::AtomicFile& table, base::AtomicFile* memo) {
  base::FileSet set(table.Target());
  set.Replace(table);
  std::optional<fs::path> memoTarget;
  if (memo) {
    set.Replace(*memo);
    memoTarget = memo->Target();
  }
  RemoveLeftovers(set, table.Target(), memoTarget);
  set.Commit();
}

void MoveTableInto(const fs::path& table, const std::optional<fs::path>& memo, const fs::path& target) {
  base::FileSet set(target);
  set.Move(table, target);
  std::optional<fs::path> memoTarget;
  if (memo) {
    // The memo file beside a target keeps the letter case of an old one.
    const auto old = FindMemoFile(target);
    memoTarget = old ? *old : MemoPathFor(target);
    set.Move(*memo, *memoTarget);
  }
  RemoveLeftovers(set, target, memoTarget);
  set.Commit();
}

void RemoveTable(const fs::path& table) {
  base::FileSet set(table);
  set.Remove(table);
  if (const auto memo = FindMemoFile(table)) set.Remove(*memo);
  set.Commit();
}

OpenedTable OpenTable(const fs::path& path) {
  const fs::path folder = FolderOf(path);
  for (int tries = 0; tries < kOpenTries; ++tries) {
    base::RecoverFolder(folder);
    OpenedTable t;
    t.table = std::make_unique<TableReader>(path);
    bool memoColumns = false;
    for (const Column& c : t.table->GetHeader().columns) {
      memoColumns = memoColumns || c.letter == 'M' || c.letter == 'G' || c.letter == 'B';
    }
    if (memoColumns) {
      if (const auto memoPath = FindMemoFile(t.table->Path())) {
        try {
          t.memo = std::make_unique<MemoReader>(*memoPath, t.table->GetHeader().Dbase4Memo());
        } catch (const DbfError& e) {
          t.memoError = e.what();
        }
      } else if (const auto odd = base::ResolveIgnoringCase(MemoPathFor(t.table->Path()))) {
        // A FIFO, a folder or a device under the memo file's name.
        t.memoError = odd->string() + ": not a regular file";
      } else {
        t.memoError = t.table->Path().string() + ": its memo file (.dbt) is missing";
      }
    }
    if (!base::HasPendingCommit(folder, path) && t.table->IsCurrent() && (!t.memo || t.memo->IsCurrent())) return t;
  }
  throw DbfError(path, "a change of the table was left half done and its folder cannot be written");
}

}  // namespace fl::jet::dbf
