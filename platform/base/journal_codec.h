// The bytes of a commit journal (file_commit.h), and the rule a journal's
// steps keep: what a writer encodes and what recovery decodes.
//
// Layout, every number little-endian:
//   "FLJOURNAL2\n"
//   anchor     2-byte length, then the anchor's file name
//   count      4 bytes: the number of steps
//   per step   'R' (a rename: 2-byte length and name of the temporary, then
//              of the target) or 'D' (a removal: 2-byte length and name)
//   check      4 bytes: FNV-1a of every byte before it
// Every name is a plain file name of the journal's own folder.
//
// The rule (InTableSet): a journal anchored at a table touches only that
// table's set of files: the table itself under any letter case, its memo
// file (the table's name with ".dbt", any case) and the folder's
// schema.ini; and a rename moves only a temporary made for its target
// (temporaries.h). DecodeJournal refuses bytes that break the rule as it
// refuses bytes that do not decode, so no journal, however it came into a
// folder, can remove or replace a file outside its table's set.
// A journal decodes to exactly the steps it was encoded from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

struct JournalStep {
  char op = 'R';     // 'R' rename, 'D' remove
  std::string from;  // the temporary ('R' only)
  std::string to;
  bool operator==(const JournalStep&) const = default;
};

struct Journal {
  std::string anchor;
  std::vector<JournalStep> steps;
  bool operator==(const Journal&) const = default;
};

// True when a journal anchored at `anchor` may touch the file `name`.
bool InTableSet(std::string_view anchor, std::string_view name);
// True when every step of `journal` keeps the rule above.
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
