// Outputs that change together: the commit rule for several files (a dBase
// table and its memo file, a text table and its schema.ini).
//
// A FileSet gathers the sealed temporaries and the files to remove; Commit
// then, after completing what killed writers left in the folder
// (RecoverFolder),
//   1. writes a journal naming every step (this temporary over that target,
//      that file removed; journal_codec.h) with the identity (device and
//      inode) of each file a step renames, replaces or removes, flushes it
//      and puts it in place in one rename under a new random name
//      ".<anchor name>~<random>~fljournal" beside the set's anchor (never
//      over a file that holds the name), readable and writable by its
//      owner only: from this instant the new set is committed;
//   2. runs the steps in order;
//   3. removes the journal.
// A program that finds the journal (RecoverFolder, recovery.h, called
// before a table of the folder is read or written) runs its steps again on
// the very files recorded (journal_file.h): a step whose temporary is gone
// or already in place was done, a removal of a missing file is done, and a
// step that meets other files than those recorded is never run. A writer stopped before its journal is in place leaves the
// old files as they were. So a reader that recovers the folder first, and
// after opening its files checks that no journal appeared and that the
// names still lead to the files it holds (StillNames), sees the whole old
// set or the whole new one. A set of one replacement and nothing to remove
// is one rename and needs no journal.
//
// Invariants kept here: every step of a set lies in its anchor's folder;
// a set that needs a journal is anchored at a table of a kind the writers
// commit and stays in the anchor's table set (journal_codec.h), which a
// recovery also demands of a journal it runs.
//
// Nothing here locks: two writers of one table at once are not supported
// (the last commit wins), as the tables' own formats lock nothing either.
//
// The rest of the temporaries' home has headers of its own: their names
// (temporaries.h), AtomicFile (atomic_file.h), ScratchFolder
// (scratch_folder.h), the journal on disk (journal_file.h) and the
// recovery (recovery.h).
#pragma once

#include <filesystem>
#include <vector>

namespace fl::base {

class AtomicFile;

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
  // Removes `target` at Commit (nothing when it is missing then; never
  // schema.ini, which a text table's set only replaces).
  void Remove(const std::filesystem::path& target);
  // Runs the commit described above. Throws SystemError; when the journal
  // was not yet in place the old files are untouched and the temporaries
  // are removed as their AtomicFiles go. A step outside the anchor's folder,
  // or a set that needs a journal and leaves the anchor's table set, is
  // refused (EXDEV) before anything changes.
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

}  // namespace fl::base
