// The desktop's word sort: the order in which texts stand in a sorted list
// of the desktop (LANGID 0x0409, en-US), through ICU's collation.
//
// Given by libfl_base; the order itself lives in a library of its own
// (libfl_collation, the one that needs ICU), opened from libfl_base's folder
// at the first compare, so that no program loads ICU at its start and only
// a program that puts texts in that order loads it at all. Texts are UTF-8; bytes that are not UTF-8 count as U+FFFD. Nothing here
// changes a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

// Compares two texts as the desktop's word sort does (ICU's en-US
// collation): letter case ignored; base letters first, then accents
// ("eclair" < "Éclair" < "ecluse"); the hyphen and the apostrophe ignored,
// except that a text differing from another only by them sorts after it
// ("coop" < "co'op" < "co-op"); the blank and every other punctuation mark
// or symbol before digits, digits before letters. Negative, 0 or positive as
// a sorts before, with or after b. Throws std::runtime_error when the
// collation cannot be opened (libfl_collation missing, untrusted or without
// its export; the text says which).
int CollateCompare(std::string_view a, std::string_view b);

// Sorts texts in that order; texts that compare equal keep their order. A
// list of fewer than two texts is left as it is, without opening anything.
void CollateSort(std::vector<std::string>& texts);

}  // namespace fl::base
