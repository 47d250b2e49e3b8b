// Paths and file names: split and join, the drive-root rule, extensions, the
// one case-insensitive sibling look-up and whole-file reads. (Writing a file
// whole or not at all: atomic_file.h.)
//
// Paths on disk are POSIX. A path is split at its last "/" or "\\"; joins use
// "/". Windows file names ignore case and Linux's do not, so every existence
// test, delete or look-up of a file this system did not just name itself goes
// through FindIgnoringCase (the ASCII case rules of text.h). New files are
// created under exactly the name the caller gave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

// --- split and join ---
struct PathParts {
  std::string folder;  // "" when the path has no separator; "/" for "/x"
  std::string name;    // text after the last separator ("" for "a/")
};
// Splits at the last "/" or "\\". "a/b/c.txt" -> {"a/b", "c.txt"},
// "/c.txt" -> {"/", "c.txt"}, "c.txt" -> {"", "c.txt"}, "a\\b" -> {"a", "b"}.
// A run of separators before the name counts as one ("a//b" -> {"a", "b"}).
PathParts SplitPath(std::string_view path);
std::string FolderOf(std::string_view path);    // SplitPath(path).folder
std::string FileNameOf(std::string_view path);  // SplitPath(path).name
// Joins with "/": "" + "x" -> "x"; "a/" + "x" and "a\\" + "x" -> "a/x" and
// "a\\x" (an existing final separator is kept, never doubled); "a" + "" -> "a/".
std::string JoinPath(std::string_view folder, std::string_view name);
// Turns every "\\" into "/".
std::string ToSlashes(std::string_view path);
// The "drive root" rule: true when the path has no folder part or names a
// file directly in "/" ("x.pdb", "/x.pdb", "/"); false for "a/x", "/a/x".
bool IsDriveRoot(std::string_view path);

// --- extensions (of the file name part) ---
// The extension exactly as written, with its dot ("a/b.PDB" -> ".PDB");
// "" when the name has no dot or only a leading one (".profile").
std::string ExtensionOf(std::string_view path);
// True when the extension equals ext ignoring case; ext with or without dot.
bool HasExtension(std::string_view path, std::string_view ext);
// The path without its extension ("a/b.pdb" -> "a/b").
std::string StripExtension(std::string_view path);
// The path with its extension replaced (ext with or without dot; "" removes).
std::string ReplaceExtension(std::string_view path, std::string_view ext);

// A name taken from outside (a file, a message, shared memory) is usable as
// a file name only when it is non-empty, holds no "/", "\\" or NUL and is not
// "." or "..".
bool IsPlainFileName(std::string_view name);

// --- case-insensitive look-up ---
// The entry of `folder` whose name equals `name` ignoring ASCII case: the
// exact name when it exists, else the byte-wise smallest of the matching
// names. nullopt when none matches or the folder cannot be read. `name` must
// be a plain file name (else nullopt).
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& folder,
                                                      std::string_view name);
// Splits `path` and looks its file name up in its folder ("" = current
// folder). nullopt when nothing matches.
std::optional<std::filesystem::path> ResolveIgnoringCase(const std::filesystem::path& path);
// True when ResolveIgnoringCase finds an entry that is a regular file
// (symbolic links followed).
bool FileExistsIgnoringCase(const std::filesystem::path& path);
// Deletes the file that ResolveIgnoringCase finds. false when there was
// none; throws SystemError when it exists and cannot be deleted.
bool DeleteIgnoringCase(const std::filesystem::path& path);

// Reads the whole file; throws SystemError ("cannot read <path>: The system
// cannot find the file specified.") on failure.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
std::string ReadWholeText(const std::filesystem::path& path);

}  // namespace fl::base
