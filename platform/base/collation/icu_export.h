// What libfl_collation exports for word_sort.cc, which opens it at the first
// compare: one function, looked up by this plain name. It compares as
// CollateCompare (collation.h) says and throws std::runtime_error as it does.
#pragma once

#include <string_view>

inline constexpr char kWordSortLibrary[] = "libfl_collation.so";
inline constexpr char kWordSortExport[] = "FlWordSortCompare";

extern "C" {
using FlWordSortCompareFn = int(std::string_view a, std::string_view b);
FlWordSortCompareFn FlWordSortCompare;
}
