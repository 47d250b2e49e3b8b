// Outputs that change together, and the temporary files every writer makes
// beside its outputs.
//
// Temporary names. A writer writes a new file under a temporary name in its
// target's folder (AtomicFile, paths.h) and renames it into place when it is
// whole. That name is ".<target name>~fl<pid>-<start>-<random>": hidden, with
// no extension a table listing looks for, and carrying the writer's process
// id and start time. A program that works in a folder later (RecoverFolder)
// removes the temporaries whose writer has gone: never one of a writer that
// still runs, never a file of another name.
//
// The commit rule for several files (a dBase table and its memo file, a text
// table and its schema.ini). A FileSet gathers the sealed temporaries and the
// files to remove; Commit then
//   1. writes a journal naming every step (this temporary over that target,
//      that file removed), flushes it and puts it in place in one rename as
//      ".<anchor name>~fljournal" beside the set's anchor: from this instant
//      the new set is committed;
//   2. runs the steps in order;
//   3. removes the journal.
// A program that finds a journal (RecoverFolder, called before a table of the
// folder is read or written) runs its steps again: a step whose temporary is
// gone was done already, a removal of a missing file is done. A writer
// stopped before its journal is in place leaves the old files as they were.
// So a reader that recovers the folder first, and after opening its files
// checks that no journal appeared and that the names still lead to the files
// it holds (OpenedFilesCurrent), sees the whole old set or the whole new one.
// A set of one replacement and nothing to remove is one rename and needs no
// journal.
//
// Nothing here locks: two writers of one table at once are not supported
// (the last commit wins), as the tables' own formats lock nothing either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

class AtomicFile;

// The path of a new temporary for `target`, beside it (the name is new but
// the file is not made here).
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);
// True for a name TemporaryNameFor gives.
bool IsTemporaryName(std::string_view name);
// True for a temporary whose writer process has gone.
bool IsStaleTemporary(std::string_view name);

// The journal a FileSet anchored at `anchor` writes beside it.
std::filesystem::path JournalPathFor(const std::filesystem::path& anchor);
// True for a journal's file name.
bool IsJournalName(std::string_view name);

class FileSet {
 public:
  // `anchor` names the set (the table's main file); its folder holds every
  // file of the set.
  explicit FileSet(std::filesystem::path anchor);
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  ~FileSet();

  // Puts `file`'s temporary over its target at Commit. The file is sealed
  // (flushed to disk and closed) now; it must outlive the set's Commit.
  void Replace(AtomicFile& file);
  // Puts the whole file `from` over `target` at Commit. `from` lies on the
  // target's file system (in a ScratchFolder beside it); it is flushed to
  // disk and becomes a temporary beside the target now, removed again when
  // the set is destroyed uncommitted.
  void Move(const std::filesystem::path& from, const std::filesystem::path& target);
  // Removes `target` at Commit (nothing when it is missing then).
  void Remove(const std::filesystem::path& target);
  // Runs the commit described above. Throws SystemError; when the journal
  // was not yet in place the old files are untouched and the temporaries
  // are removed as their AtomicFiles go.
  void Commit();

 private:
  void HandOver();
  struct Step {
    char op;  // 'R' rename, 'D' remove
    std::filesystem::path from;
    std::filesystem::path to;
  };
  std::filesystem::path anchor_;
  std::vector<Step> steps_;
  std::vector<AtomicFile*> files_;
  std::vector<std::filesystem::path> moved_;  // temporaries Move made, until committed
};

// A folder beside `target` for a writer's work files, named as a temporary
// (hidden; a later program removes it when its writer has gone), removed
// with everything in it when destroyed.
class ScratchFolder {
 public:
  // Throws SystemError when it cannot be made.
  explicit ScratchFolder(const std::filesystem::path& target);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs the steps of every journal in `folder` and then removes the stale
// temporaries there. Failures are left for the next program: nothing
// throws. A folder that cannot be read is left alone.
void RecoverFolder(const std::filesystem::path& folder);
// True when a journal lies in `folder`: a commit running now, or one that
// could not be completed (the folder cannot be written).
bool HasPendingCommit(const std::filesystem::path& folder);
// True when the open descriptor `fd` is the file `path` names now.
bool StillNames(int fd, const std::filesystem::path& path);

namespace testing {
// The number of steps a journal's bytes name, or nothing when they are not
// a whole journal this product wrote (what recovery reads; for the fuzz
// target of that reader).
std::optional<size_t> JournalStepCount(std::string_view bytes);
// Called with each step's name as a commit or a recovery runs ("sealed",
// "journal written", "journal placed", "step 1"..., "journal removed"); a
// test ends its child process there to see what a kill leaves.
using CommitStepHook = void (*)(std::string_view step);
void SetCommitStepHook(CommitStepHook hook);
}  // namespace testing

}  // namespace fl::base
