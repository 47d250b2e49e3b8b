// C_SendFileToPalm: the control's copy of a handheld file in its work folder
// and the "TO_PALM" command text that hands it to the agent.
//
// The copy equals the file, except that a record database with a sort-info
// block loses that block (the record offsets move down by its size). The
// file's header is checked before anything is written: a file shorter than
// a header, or whose blocks and records do not lie in order inside it, is
// "Not a palm file"; a database name that cannot be a plain file name (a
// separator, "..", a character Windows refuses in names, "|") is a file path
// error, and so is a path that holds "|": no Windows path holds one, and in
// the command text it would split its field. The copy is written whole under
// a temporary name, then renamed.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"
#include "synccontrol/transfers.h"

namespace fl::synccontrol {

namespace {

// The database name of the header: blanks trimmed at both ends of the
// 32-byte field, then cut before the first zero byte; UTF-8. The codec has
// cut the name at its zero byte already: blanks behind the name go only
// where no zero byte ends it (a name of all 32 characters).
std::string HeaderName(const pdb::PdbHeader& header) {
  std::string_view name = header.name;
  const bool wholeField = base::AnsiCodec::FromUtf8(name).size() == pdb::kPdbNameFieldSize;
  if (wholeField) return std::string(base::TrimSpaces(name));
  name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
  return std::string(name);
}

bool UsableAsFileName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

// Entry i of a list the caller has checked lies in `image`.
pdb::PdbRecordEntry EntryAt(std::span<const uint8_t> image, size_t i) {
  return *pdb::PdbRecordEntryIn(image, i);
}

// The file less its sort-info block; nothing when the layout does not hold
// (entries, blocks and records out of order or outside the file). The name
// field is copied byte for byte.
std::optional<std::vector<uint8_t>> WithoutSortInfo(const std::vector<uint8_t>& src, pdb::PdbHeader header) {
  const size_t n = header.recordCount;
  const size_t list = pdb::PdbRecordListEnd(n);
  const uint64_t a = header.appInfoOffset, b = header.sortInfoOffset;
  if (src.size() < list || b < list || b > src.size() || (a != 0 && (a < list || a > b))) {
    return std::nullopt;
  }
  const uint64_t first = n ? EntryAt(src, 0).offset : src.size();
  if (first < b || first > src.size()) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t off = EntryAt(src, i).offset;
    if (off < first || off > src.size()) return std::nullopt;
  }
  const size_t shift = static_cast<size_t>(first - b);
  std::vector<uint8_t> out(src.size() - shift, 0);
  std::memcpy(out.data(), src.data(), list);
  header.sortInfoOffset = 0;
  pdb::EncodePdbHeaderFields(header, out);
  for (size_t i = 0; i < n; ++i) {
    pdb::PdbRecordEntry entry = EntryAt(src, i);
    entry.offset -= static_cast<uint32_t>(shift);
    pdb::PutPdbRecordEntry(out, i, entry);
  }
  if (a != 0) std::memcpy(out.data() + a, src.data() + a, static_cast<size_t>(b - a));
  if (n) std::memcpy(out.data() + b, src.data() + first, src.size() - static_cast<size_t>(first));
  return out;
}

}  // namespace

int32_t Transfers::SendFile(const std::string& fileName) {
  const std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
  const bool isPdb = base::EqualsIgnoringCase(ext, ".pdb");
  if (!isPdb && !base::EqualsIgnoringCase(ext, ".prc") && !base::EqualsIgnoringCase(ext, ".pqa")) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  auto badFileName = [this] {
    const base::RunTimeError rt = base::MakeRunTimeError(base::kRtBadFileName);
    Fail(rt.number, rt.text);
    return kFilePathError;
  };
  if (fileName.find('|') != std::string::npos) return badFileName();
  std::vector<uint8_t> src;
  try {
    src = base::ReadWholeFile(base::ToSlashes(fileName));
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), fileName);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  const std::optional<pdb::PdbHeader> header = pdb::DecodePdbHeader(src);
  if (!header) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string name = HeaderName(*header);
  if (name.empty()) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  if (!UsableAsFileName(name)) return badFileName();
  // Only a record database loses its sort-info block; a resource database
  // named ".pdb" has entries of another size and is copied whole.
  const bool resource = (header->attributes & pdb::kDbAttrResource) != 0;
  std::vector<uint8_t> copy;
  if (isPdb && !resource && header->sortInfoOffset != 0) {
    auto stripped = WithoutSortInfo(src, *header);
    if (!stripped) {
      Fail(kNotPalmFile, kNotPalmFileText);
      return kNotPalmFile;
    }
    copy = std::move(*stripped);
  } else {
    copy = std::move(src);
  }
  // A name that ends in ".pqa" names the copy whole; any other name gets
  // the file's extension, so that the copy stays a handheld file that the
  // install after the HotSync takes (a name such as "Quotepqa" would
  // otherwise leave a copy without an extension, never installed).
  const std::string suffix = base::EndsWithIgnoringCase(name, ".pqa") ? std::string() : ext;
  // A work copy that a queued or running command still names is never
  // overwritten: the next free number is taken instead.
  int64_t number = queue_.Sequence();
  std::string copyPath = environment_.workFolder + std::to_string(number) + name + suffix;
  while (queue_.Names(copyPath)) copyPath = environment_.workFolder + std::to_string(++number) + name + suffix;
  if (copyPath.find('|') != std::string::npos) return badFileName();
  try {
    base::WriteFileAtomic(base::ToSlashes(copyPath), copy);
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), copyPath);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  QueueToPalm(copyPath, fileName, "00");
  return kNoError;
}

}  // namespace fl::synccontrol
