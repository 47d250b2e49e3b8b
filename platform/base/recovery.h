// What a program does in a folder before it reads or writes a table there:
// completes the commits (file_commit.h) that a killed writer left half
// done, and removes the temporaries of writers that have gone
// (temporaries.h); and what a reader checks after opening a table's files.
//
// Only trusted journals are run (journal_file.h), so a planted, foreign or
// broken journal neither changes a file nor blocks a reader: the tables
// of the folder read as they are. A journal whose step fails is kept with
// every temporary it names, said once ("... was left half done"), and
// holds back the readers of its own table only.
#pragma once

#include <filesystem>

namespace fl::base {

// Runs the steps of every trusted journal in `folder` and then removes the
// stale temporaries there. Failures are left for the next program: nothing
// throws. A folder that cannot be read is left alone.
void RecoverFolder(const std::filesystem::path& folder);
// True when a trusted journal in `folder` touches the file named `table`
// (its anchor, or a file one of its steps replaces or removes, any letter
// case): a commit of that table running now, or one that could not be
// completed (the folder cannot be written).
bool HasPendingCommit(const std::filesystem::path& folder, const std::filesystem::path& table);
// True when the open descriptor `fd` is the file `path` names now.
bool StillNames(int fd, const std::filesystem::path& path);

}  // namespace fl::base
