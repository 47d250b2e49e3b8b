// A commit journal on disk (file_commit.h): its name beside its anchor,
// reading one found in a folder, and running its steps.
//
// A journal found in a folder is acted on only when it is trusted: a
// regular file (not a link, not a pipe: it is opened without following a
// link and without blocking) of the running user that no one else may
// write, whose bytes decode (journal_codec.h, which keeps its steps inside
// its own table's set of files), and whose steps meet the very files they
// were written for: each rename's temporary, where it still lies, is the
// file recorded (device and inode) and replaces only the target recorded
// (or a target that is gone), and each removal removes only the file
// recorded. A rename whose target is already its temporary, or whose
// temporary has gone, was done; a removal of a missing file is done.
// Anything else with a journal's name is left exactly as it is, and said
// once per process on the standard error ("<program>: <path>: <reason>; it
// was left as it is"): it never deletes, replaces or blocks a file.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/journal_codec.h"

namespace fl::base {

// A new name for the journal of a FileSet anchored at `anchor`, beside it:
// ".<anchor>~<16 random hexadecimal digits>~fljournal". No one can guess
// it, so no file another user puts in a shared folder holds it ahead.
std::filesystem::path JournalPathFor(const std::filesystem::path& anchor);
// True for a journal's file name (of any layout this product ever used).
bool IsJournalName(std::string_view name);
// True for a name JournalPathFor gives for the anchor named `anchor`.
bool IsJournalOf(std::string_view name, std::string_view anchor);

// The names of the journals in `folder`; none when it cannot be read.
std::vector<std::string> JournalNamesIn(const std::string& folder);

// The journal `name` of `folder` when it is trusted; nothing otherwise (a
// distrusted one is reported as said above, a missing one silently).
std::optional<Journal> ReadTrustedJournal(const std::string& folder, const std::string& name);
// The temporaries named by the journals of `folder` that are the running
// user's own and decode, whether or not their steps can still run: the
// files the sweep (temporaries.h) leaves, since such a journal may still
// need them.
std::set<std::string> TemporariesKeptByJournals(const std::string& folder);

// Runs every step of `journal` in `folder` as said above, then removes the
// journal file `name`. Returns the errno of the first step that failed
// (ESTALE for a step whose files are not the ones recorded; the journal
// then stays and keeps every temporary it names), else 0.
int RunJournal(const std::string& folder, const std::string& name, const Journal& journal);

// The identity of the file `path` names (the link itself for a symbolic
// link); nothing when there is none.
std::optional<FileId> IdentityOf(const std::string& path);

// Says once per process that the file `path` was left alone and why.
void ReportLeft(const std::string& path, std::string_view reason);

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
