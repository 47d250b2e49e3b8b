// The names of the product's temporaries, and their sweep.
//
// Every file or folder a writer makes beside its target before the target
// is whole (an AtomicFile, a ScratchFolder, a journal's own temporary, the
// Access writer's working file) takes a name from TemporaryNameFor and no
// other: ".<target name>~fl<pid>-<start>-<random>", hidden, with no
// extension a table listing looks for, carrying the writer's process id and
// start time (clock ticks after boot). So the sweep knows every temporary
// this product makes, and tells one whose writer has gone from one whose
// writer still runs, even when the process id has been reused.
//
// The random part comes from the kernel's generator, so another user can
// neither guess a name ahead nor use up the names a writer may take.
//
// The sweep removes only entries that carry such a name, belong to the
// running user, are a regular file or a folder (never a symbolic link),
// whose writer has gone, and that no journal kept in the folder names (a
// commit left half done still needs them, journal_file.h). It never
// touches a file of any other name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::base {

// The path of a new temporary for `target`, beside it (the name is new but
// the file is not made here).
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);
// True for a name TemporaryNameFor gives.
bool IsTemporaryName(std::string_view name);
// True for a name TemporaryNameFor gives for a target named `targetName`.
bool IsTemporaryOf(std::string_view name, std::string_view targetName);
// True for a temporary whose writer process has gone.
bool IsStaleTemporary(std::string_view name);

// Removes the stale temporaries of every target in `folder`: what a program
// does before it reads or writes a table there. Nothing throws.
void SweepStaleTemporaries(const std::filesystem::path& folder);
// Removes the stale temporaries made for `target` only: what every writer
// does as it starts a new temporary of its own for it. Nothing throws.
void SweepStaleTemporariesOf(const std::filesystem::path& target);

// The part of a target's name that the name of a temporary or a journal
// made for it keeps.
inline constexpr size_t kTargetNameKept = 64;

// `n` random lowercase hexadecimal digits, for a new name.
std::string RandomHex(size_t n);

}  // namespace fl::base
