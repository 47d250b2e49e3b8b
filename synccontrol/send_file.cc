// C_SendFileToPalm: the control's copy of a handheld file in its work folder
// and the "TO_PALM" command text that hands it to the agent.
//
// The copy equals the file, except that a record database with a sort-info
// block loses that block (the record offsets move down by its size). The
// file's header is checked before anything is written: a file shorter than
// a header, or whose blocks and records do not lie in order inside it, is
// "Not a palm file"; a database name that cannot be a plain file name (a
// separator, "..", a character Windows refuses in names, "|") is a file path
// error. The copy is written whole under a temporary name, then renamed.
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

namespace {

constexpr size_t kHeader = 78;

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void SetBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// The database name of the header: blanks trimmed at both ends, then cut
// before the first zero byte; UTF-8.
std::string HeaderName(const std::vector<uint8_t>& file) {
  std::string raw(file.begin(), file.begin() + 32);
  const size_t first = raw.find_first_not_of(' ');
  const size_t last = raw.find_last_not_of(' ');
  raw = first == std::string::npos ? std::string() : raw.substr(first, last - first + 1);
  raw = raw.substr(0, raw.find('\0'));
  return base::AnsiCodec::ToUtf8(raw);
}

bool UsableAsFileName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

// The file less its sort-info block; nothing when the layout does not hold
// (entries, blocks and records out of order or outside the file).
std::optional<std::vector<uint8_t>> WithoutSortInfo(const std::vector<uint8_t>& src) {
  const size_t n = (size_t{src[76]} << 8) | src[77];
  const size_t list = kHeader + 8 * n;
  const uint64_t a = Be32(src, 52), b = Be32(src, 56);
  if (src.size() < list || b < list || b > src.size() || (a != 0 && (a < list || a > b))) {
    return std::nullopt;
  }
  const uint64_t first = n ? Be32(src, kHeader) : src.size();
  if (first < b || first > src.size()) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t off = Be32(src, kHeader + 8 * i);
    if (off < first || off > src.size()) return std::nullopt;
  }
  const size_t shift = static_cast<size_t>(first - b);
  std::vector<uint8_t> out(src.size() - shift, 0);
  std::memcpy(out.data(), src.data(), list);
  SetBe32(out, 56, 0);
  for (size_t i = 0; i < n; ++i) SetBe32(out, kHeader + 8 * i, Be32(src, kHeader + 8 * i) - static_cast<uint32_t>(shift));
  if (a != 0) std::memcpy(out.data() + a, src.data() + a, static_cast<size_t>(b - a));
  if (n) std::memcpy(out.data() + b, src.data() + first, src.size() - static_cast<size_t>(first));
  return out;
}

}  // namespace

int32_t Ferrolink::C_SendFileToPalm(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const bool sendNow = quickSend_ < 2;
  const bool compressed = quickSend_ != 3;
  const bool unzipLater = quickSend_ != 1;
  const std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
  const bool isPdb = base::EqualsIgnoringCase(ext, ".pdb");
  if (!isPdb && !base::EqualsIgnoringCase(ext, ".prc") && !base::EqualsIgnoringCase(ext, ".pqa")) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  std::vector<uint8_t> src;
  try {
    src = base::ReadWholeFile(base::ToSlashes(fileName));
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), fileName);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  if (src.size() < kHeader) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string name = HeaderName(src);
  if (name.empty()) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  if (!UsableAsFileName(name)) {
    const base::RunTimeError rt = base::MakeRunTimeError(52);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  // Only a record database loses its sort-info block; a resource database
  // named ".pdb" has entries of another size and is copied whole.
  const bool resource = (src[33] & 0x01) != 0;
  std::vector<uint8_t> copy;
  if (isPdb && !resource && Be32(src, 56) != 0) {
    auto stripped = WithoutSortInfo(src);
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
  std::string copyPath = workFolder_ + std::to_string(number) + name + suffix;
  while (queue_.Names(copyPath)) copyPath = workFolder_ + std::to_string(++number) + name + suffix;
  try {
    base::WriteFileAtomic(base::ToSlashes(copyPath), copy);
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), copyPath);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  const int32_t seq = queue_.NextSequence();
  const std::string text = "TO_PALM|" + std::to_string(seq) + "|" + copyPath + "|" +
                           (sendNow ? "1" : "0") + "|" + (compressed ? "1" : "0") + "|" + fileName +
                           "|" + (unzipLater ? "1" : "0") + "|00|";
  queue_.Add(text, CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

}  // namespace fl::synccontrol
