// The desktop's word sort as libfl_base gives it: ICU stays out of every
// program's start; libfl_collation (the one library that needs ICU) is
// opened, from the folder libfl_base was loaded from, at the first compare.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/base/collation/collation.h"
#include "platform/base/collation/icu_export.h"
#include "platform/base/loader.h"

namespace fl::base {
namespace {

// The folder of the library this code is in (the loader opened it by
// absolute path), or "" when it cannot be told.
std::filesystem::path WordSortFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&WordSortFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::filesystem::path file(info.dli_fname);
  return file.is_absolute() ? file.lexically_normal().parent_path() : std::filesystem::path();
}

struct WordSort {
  Library library;
  FlWordSortCompareFn* compare = nullptr;
  std::string error;
};

// Opened once, by the first thread that compares; kept until the end.
const WordSort& OpenedWordSort() {
  static const WordSort* opened = [] {
    auto* w = new WordSort;
    const std::filesystem::path folder = WordSortFolder();
    if (folder.empty()) {
      w->error = "cannot open the en-US collation: the folder of libfl_base is not known";
      return w;
    }
    std::string why;
    w->library = Library::TryOpen(folder / kWordSortLibrary, &why);
    if (!w->library.IsOpen()) {
      w->error = "cannot open the en-US collation: " + why;
      return w;
    }
    w->compare = w->library.Function<FlWordSortCompareFn>(kWordSortExport);
    if (w->compare == nullptr) {
      w->error = "cannot open the en-US collation: " + w->library.Path().string() + " exports no " + kWordSortExport;
    }
    return w;
  }();
  return *opened;
}

}  // namespace

int CollateCompare(std::string_view a, std::string_view b) {
  const WordSort& w = OpenedWordSort();
  if (w.compare == nullptr) throw std::runtime_error(w.error);
  return w.compare(a, b);
}

void CollateSort(std::vector<std::string>& texts) {
  if (texts.size() < 2) return;
  const WordSort& w = OpenedWordSort();
  if (w.compare == nullptr) throw std::runtime_error(w.error);
  std::stable_sort(texts.begin(), texts.end(),
                   [&w](const std::string& a, const std::string& b) { return w.compare(a, b) < 0; });
}

}  // namespace fl::base
