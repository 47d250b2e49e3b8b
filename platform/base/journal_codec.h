// The bytes of a commit journal (file_commit.h), and the rule a journal's
// steps keep: what a writer encodes and what recovery decodes.
//
// Layout, every number little-endian:
//   "FLJOURNAL3\n"
//   anchor     2-byte length, then the anchor's file name
//   count      4 bytes: the number of steps
//   per step   'R' (a rename): 2-byte length and name of the temporary, its
//              identity, 2-byte length and name of the target, then 1 byte
//              (1 when the target existed, 0 when not) and, after a 1, the
//              target's identity;
//              'D' (a removal): 2-byte length and name, then its identity
//   identity   8 bytes device, 8 bytes inode: the file as it was when the
//              journal was written
//   check      4 bytes: FNV-1a of every byte before it
// Every name is a plain file name of the journal's own folder.
//
// The rule (KeepsTableSet): a journal is anchored at a table of a kind the
// writers commit (a dBase table ".dbf", a text table ".csv", ".txt", ".tab"
// or ".asc", a worksheet ".xls") and touches only that table's set of
// files: the table itself under any letter case, and for a dBase table its
// memo file (the table's name with ".dbt", any case), for a text table the
// folder's schema.ini, which is only ever replaced by a temporary made for
// it, never removed. A rename moves only a temporary made for its target
// (temporaries.h); no two steps name one file. DecodeJournal refuses bytes
// that break the rule as it refuses bytes that do not decode, and a
// journal of an older layout.
// A journal decodes to exactly the steps it was encoded from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

// A file's identity: the device and inode number it has while it exists.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

struct JournalStep {
  char op = 'R';     // 'R' rename, 'D' remove
  std::string from;  // the temporary ('R' only)
  std::string to;
  FileId fromId;               // the temporary ('R' only)
  std::optional<FileId> toId;  // the target; nothing for a rename whose target did not exist
  bool operator==(const JournalStep&) const = default;
};

struct Journal {
  std::string anchor;
  std::vector<JournalStep> steps;
  bool operator==(const Journal&) const = default;
};

// True for the name of a table of a kind whose files the writers commit
// together (the kinds above).
bool IsCommittedTableName(std::string_view name);
// True when a journal anchored at `anchor` may touch the file `name`.
bool InTableSet(std::string_view anchor, std::string_view name);
// True when `journal` keeps the rule above.
bool KeepsTableSet(const Journal& journal);

std::string EncodeJournal(const Journal& journal);
// The journal `bytes` hold, or nothing (with the reason in `*why` when
// given) when they are not a whole journal that keeps the rule.
std::optional<Journal> DecodeJournal(std::string_view bytes, std::string* why = nullptr);

namespace testing {
// The number of steps a journal's bytes name, or nothing when they do not
// decode (for the fuzz target of the reader).
std::optional<size_t> JournalStepCount(std::string_view bytes);
}  // namespace testing

}  // namespace fl::base
