// The tally of the values of one table that did not arrive as they were,
// kept by a plug-in while it reads or writes the table's rows, and the box
// that says so. Every plug-in says it the same way, so the conduit and the
// programs that run a plug-in know such a box from its first words, and a
// program that prints it can take the count and the first place back out.
//
// The box, one per kind of loss, with the exclamation icon and OK:
//   Values not kept: "<file>": <n> values <what>, the first at row <r>,
//   column "<name>".
// where <what> is one of the texts below. Rows count from 1.
//
// What it never does: decide what a column can hold (the plug-in does) or
// change the values themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char kValuesNotKeptLead[] = "Values not kept: ";
inline constexpr const char kWhatLeftEmpty[] = "the target cannot hold left empty";
inline constexpr const char kWhatReplaced[] =
    "written with what the target cannot hold replaced (a character its code page lacks as \"?\")";
inline constexpr const char kWhatCut[] = "cut to the width of their column";

// True for the box text of a value loss.
bool IsValuesNotKeptText(std::string_view text);

class ValueLosses {
 public:
  void LeftEmpty(uint64_t row, std::string_view column) { Note(leftEmpty_, row, column); }
  void Replaced(uint64_t row, std::string_view column) { Note(replaced_, row, column); }
  void Cut(uint64_t row, std::string_view column) { Note(cut_, row, column); }
  bool Any() const { return leftEmpty_.count != 0 || replaced_.count != 0 || cut_.count != 0; }

  // Shows the box of each kind of loss noted, naming `file`, and forgets
  // them; nothing when none was noted.
  void ShowAndForget(std::string_view file);
  void Forget() { *this = ValueLosses(); }

 private:
  struct Kind {
    uint64_t count = 0;
    uint64_t row = 0;
    std::string column;
  };
  static void Note(Kind& kind, uint64_t row, std::string_view column) {
    if (kind.count++ == 0) {
      kind.row = row;
      kind.column = std::string(column);
    }
  }
  Kind leftEmpty_;
  Kind replaced_;
  Kind cut_;
};
