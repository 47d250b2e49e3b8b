// Fuzz target for the PDB reader: any bytes go through ParsePdbView and
// ParsePdbImage. Both must agree: a clear error, or a database whose every
// block and record lies inside the bytes. What was read is laid out again
// and read back, and must come back the same. A broken promise aborts, so
// the fuzzer (and the replay of the seed corpus) reports it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/pdb/pdb_image.h"

namespace {

using fl::pdb::PdbView;

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The same database, as far as the file image carries it (the name goes
// through the code page and back, so it is left out).
bool SameDatabase(const PdbView& a, const PdbView& b) {
  if (a.isResource != b.isResource || a.records.size() != b.records.size() ||
      a.resources.size() != b.resources.size() || !SameBytes(a.appInfo, b.appInfo) ||
      !SameBytes(a.sortInfo, b.sortInfo) || a.header.type != b.header.type || a.header.creator != b.header.creator)
    return false;
  for (size_t i = 0; i < a.records.size(); ++i) {
    const auto& x = a.records[i];
    const auto& y = b.records[i];
    if (x.attributes != y.attributes || x.uniqueId != y.uniqueId || !SameBytes(x.data, y.data)) return false;
  }
  for (size_t i = 0; i < a.resources.size(); ++i) {
    const auto& x = a.resources[i];
    const auto& y = b.resources[i];
    if (x.type != y.type || x.id != y.id || !SameBytes(x.data, y.data)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto view = fl::pdb::ParsePdbView(bytes);
  const auto image = fl::pdb::ParsePdbImage(bytes);
  Require(view.ok() == image.ok());
  if (!view) {
    Require(!view.error().empty() && view.kind() == image.kind());
    return 0;
  }
  Require(Inside(view->appInfo, bytes) && Inside(view->sortInfo, bytes));
  for (const auto& r : view->records) Require(Inside(r.data, bytes));
  for (const auto& r : view->resources) Require(Inside(r.data, bytes));
  Require(image->records.size() == view->records.size() && image->resources.size() == view->resources.size());

  const auto again = fl::pdb::SerializePdbView(*view);
  Require(again.ok());
  const auto back = fl::pdb::ParsePdbView(*again);
  Require(back.ok() && SameDatabase(*view, *back));
  return 0;
}
