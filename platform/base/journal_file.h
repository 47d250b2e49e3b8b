// A commit journal on disk (file_commit.h): its name beside its anchor,
// reading one found in a folder, and running its steps.
//
// A journal found in a folder is acted on only when it is trusted: a
// regular file (not a link) of the running user that no one else may
// write, whose bytes decode (journal_codec.h, which keeps its steps inside
// its own table's set of files). Anything else with a journal's name is
// left exactly as it is, and said once per process on the standard error
// ("<program>: <path>: <reason>; it was left as it is"): it never deletes,
// replaces or blocks a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/journal_codec.h"

namespace fl::base {

// The journal a FileSet anchored at `anchor` writes beside it:
// ".<anchor>~fljournal", or for `n` > 0 ".<anchor>~<n>~fljournal", the
// name a commit takes when a file it does not trust holds the first (so
// such a file blocks no commit).
std::filesystem::path JournalPathFor(const std::filesystem::path& anchor, int n = 0);
// True for a journal's file name.
bool IsJournalName(std::string_view name);
// True for a name JournalPathFor gives for the anchor named `anchor`.
bool IsJournalOf(std::string_view name, std::string_view anchor);

// The journal `name` of `folder` when it is trusted; nothing otherwise (a
// distrusted one is reported as said above, a missing one silently).
std::optional<Journal> ReadTrustedJournal(const std::string& folder, const std::string& name);

// Runs every step of `journal` in `folder`, then removes the journal file
// `name`. A rename whose temporary is gone was done already; a removal of a
// missing file is done. Returns the errno of the first step that failed
// (the journal then stays), else 0.
int RunJournal(const std::string& folder, const std::string& name, const Journal& journal);

// Flushes `folder`'s entries to disk.
void SyncFolder(const std::string& folder);

namespace testing {
// Called with each step's name as a commit or a recovery runs ("sealed",
// "journal written", "journal placed", "step 1"..., "journal removed"); a
// test ends its child process there to see what a kill leaves.
using CommitStepHook = void (*)(std::string_view step);
void SetCommitStepHook(CommitStepHook hook);
// Calls the hook set, if any.
void CommitStep(std::string_view step);
}  // namespace testing

}  // namespace fl::base
