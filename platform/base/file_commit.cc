#include "platform/base/file_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "platform/base/paths.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTempMark = "~fl";
constexpr std::string_view kJournalMark = "~fljournal";
constexpr std::string_view kJournalMagic = "FLJOURNAL1\n";
// The part of a target's name a temporary or journal name keeps.
constexpr size_t kNameKept = 64;

testing::CommitStepHook g_hook = nullptr;

void Hook(std::string_view step) {
  if (g_hook) g_hook(step);
}

// The start time of a process in clock ticks after boot (field 22 of
// /proc/<pid>/stat), or nullopt when it has gone or is a zombie.
std::optional<uint64_t> StartTimeOf(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buf, static_cast<size_t>(n));
  // The command name in parentheses may hold blanks: fields count from the
  // last ")".
  size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return std::nullopt;
  at += 2;
  int field = 3;
  while (field < 22 && at < stat.size()) {
    if (field == 3 && stat[at] == 'Z') return std::nullopt;
    const size_t blank = stat.find(' ', at);
    if (blank == std::string_view::npos) return std::nullopt;
    at = blank + 1;
    ++field;
  }
  uint64_t v = 0;
  bool any = false;
  for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9'; ++at) {
    v = v * 10 + static_cast<uint64_t>(stat[at] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return v;
}

// Looked up again in a child made by fork: it has a start time of its own,
// and a name with its parent's would read as stale while it still runs.
uint64_t OwnStartTime() {
  static thread_local int64_t pid = 0;
  static thread_local uint64_t start = 0;
  if (pid != ::getpid()) {
    pid = ::getpid();
    start = StartTimeOf(pid).value_or(0);
  }
  return start;
}

std::string RandomHex(size_t n) {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(n, '0');
  for (char& c : s) c = kDigits[rng() & 15];
  return s;
}

// Reads a run of decimal digits at `at`; nullopt when there is none.
std::optional<uint64_t> Digits(std::string_view s, size_t& at) {
  const size_t start = at;
  uint64_t v = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 19) {
    v = v * 10 + static_cast<uint64_t>(s[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  return v;
}

struct TempTag {
  uint64_t pid = 0;
  uint64_t start = 0;
};

// The writer a temporary's name names: "...~fl<pid>-<start>-<hex>".
std::optional<TempTag> TagOf(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  size_t at = mark + kTempMark.size();
  TempTag tag;
  const auto pid = Digits(name, at);
  if (!pid || at >= name.size() || name[at] != '-') return std::nullopt;
  ++at;
  const auto start = Digits(name, at);
  if (!start || at >= name.size() || name[at] != '-') return std::nullopt;
  ++at;
  if (at == name.size()) return std::nullopt;
  for (; at < name.size(); ++at) {
    const char c = name[at];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  tag.pid = *pid;
  tag.start = *start;
  return tag;
}

std::string FolderText(const fs::path& path) {
  const std::string folder = SplitPath(path.string()).folder;
  return folder.empty() ? "." : folder;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The names of the entries of `folder`; empty when it cannot be read.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// --- the journal's bytes: magic, step count, steps, FNV-1a of all before ---

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool GetLe(std::string_view in, size_t& at, int bytes, uint32_t& v) {
  if (in.size() - at < static_cast<size_t>(bytes)) return false;
  v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += static_cast<size_t>(bytes);
  return true;
}

struct JournalStep {
  char op;
  std::string from;  // a file name in the journal's folder ('R' only)
  std::string to;
};

void PutName(std::string& out, const std::string& name) {
  PutLe(out, static_cast<uint32_t>(name.size()), 2);
  out += name;
}

bool GetName(std::string_view in, size_t& at, std::string& name) {
  uint32_t n = 0;
  if (!GetLe(in, at, 2, n) || in.size() - at < n) return false;
  name.assign(in.substr(at, n));
  at += n;
  return IsPlainFileName(name);
}

std::string EncodeJournal(const std::vector<JournalStep>& steps) {
  std::string out(kJournalMagic);
  PutLe(out, static_cast<uint32_t>(steps.size()), 4);
  for (const JournalStep& s : steps) {
    out += s.op;
    if (s.op == 'R') PutName(out, s.from);
    PutName(out, s.to);
  }
  PutLe(out, Fnv1a(out), 4);
  return out;
}

std::optional<std::vector<JournalStep>> DecodeJournal(std::string_view in) {
  if (in.size() < kJournalMagic.size() + 8 || in.substr(0, kJournalMagic.size()) != kJournalMagic) return std::nullopt;
  size_t at = in.size() - 4;
  uint32_t sum = 0;
  if (!GetLe(in, at, 4, sum) || sum != Fnv1a(in.substr(0, in.size() - 4))) return std::nullopt;
  const std::string_view body = in.substr(0, in.size() - 4);
  at = kJournalMagic.size();
  uint32_t count = 0;
  if (!GetLe(body, at, 4, count)) return std::nullopt;
  std::vector<JournalStep> steps;
  for (uint32_t i = 0; i < count; ++i) {
    if (at >= body.size()) return std::nullopt;
    JournalStep s;
    s.op = body[at++];
    if (s.op == 'R') {
      // Only a temporary is ever renamed, so a journal cannot move a user's
      // file.
      if (!GetName(body, at, s.from) || !IsTemporaryName(s.from)) return std::nullopt;
    } else if (s.op != 'D') {
      return std::nullopt;
    }
    if (!GetName(body, at, s.to)) return std::nullopt;
    steps.push_back(std::move(s));
  }
  if (at != body.size()) return std::nullopt;
  return steps;
}

// Runs one step; a rename whose temporary is gone was done already. Returns
// errno of a failure, 0 when done.
int RunStep(const std::string& folder, const JournalStep& s) {
  const std::string to = JoinPath(folder, s.to);
  if (s.op == 'R') {
    const std::string from = JoinPath(folder, s.from);
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    struct stat st {};
    if (err == ENOENT && ::lstat(from.c_str(), &st) != 0) return 0;
    return err;
  }
  if (::unlink(to.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Runs every step and removes the journal; the errno of the first step
// that failed (the journal then stays), else 0.
int RunJournal(const std::string& folder, const std::string& journalName, const std::vector<JournalStep>& steps) {
  int n = 0;
  for (const JournalStep& s : steps) {
    if (const int err = RunStep(folder, s)) return err;
    Hook("step " + std::to_string(++n));
  }
  SyncFolder(folder);
  const std::string journal = JoinPath(folder, journalName);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return errno;
  Hook("journal removed");
  return 0;
}

std::optional<std::string> ReadSmall(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (1u << 20)) break;  // no journal of ours is this long
  }
  ::close(fd);
  return out;
}

// Puts the sealed journal `temp` in place as `journal` unless a journal is
// there already (false then).
bool PlaceJournal(const std::string& temp, const std::string& journal) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, journal.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) throw SystemError(errno, "cannot write " + journal, journal);
  // A file system without the no-replace rename: a hard link refuses an
  // existing name just as well.
  if (::link(temp.c_str(), journal.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st {};
  if (::lstat(journal.c_str(), &st) == 0) return false;
  if (::rename(temp.c_str(), journal.c_str()) != 0) throw SystemError(errno, "cannot write " + journal, journal);
  return true;
}

void RecoverJournal(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  const auto bytes = ReadSmall(path);
  if (!bytes) return;
  const auto steps = DecodeJournal(*bytes);
  if (!steps) {
    // Not a journal this product wrote whole: it names nothing to do.
    ::unlink(path.c_str());
    return;
  }
  RunJournal(folder, name, *steps);
}

}  // namespace

fs::path TemporaryNameFor(const fs::path& target) {
  const PathParts parts = SplitPath(target.string());
  const std::string name = "." + parts.name.substr(0, kNameKept) + std::string(kTempMark) +
                           std::to_string(::getpid()) + "-" + std::to_string(OwnStartTime()) + "-" + RandomHex(10);
  return fs::path(JoinPath(parts.folder, name));
}

bool IsTemporaryName(std::string_view name) { return TagOf(name).has_value(); }

bool IsStaleTemporary(std::string_view name) {
  const auto tag = TagOf(name);
  if (!tag || tag->pid == 0 || tag->pid > INT32_MAX) return false;
  const auto start = StartTimeOf(static_cast<int64_t>(tag->pid));
  return !start || *start != tag->start;
}

fs::path JournalPathFor(const fs::path& anchor) {
  const PathParts parts = SplitPath(anchor.string());
  return fs::path(JoinPath(parts.folder, "." + parts.name.substr(0, kNameKept) + std::string(kJournalMark)));
}

bool IsJournalName(std::string_view name) {
  return name.size() > kJournalMark.size() + 1 && name[0] == '.' &&
         name.substr(name.size() - kJournalMark.size()) == kJournalMark;
}

FileSet::FileSet(fs::path anchor) : anchor_(std::move(anchor)) {}

FileSet::~FileSet() {
  for (const fs::path& p : moved_) ::unlink(p.c_str());
}

void FileSet::Replace(AtomicFile& file) {
  file.Seal();
  steps_.push_back({'R', file.TempPath(), file.Target()});
  files_.push_back(&file);
}

void FileSet::Move(const fs::path& from, const fs::path& target) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "cannot read " + from.string(), from);
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) throw SystemError(err, "cannot write " + from.string(), from);
  const fs::path temp = TemporaryNameFor(target);
  if (::rename(from.c_str(), temp.c_str()) != 0) throw SystemError(errno, "cannot move " + from.string(), from);
  moved_.push_back(temp);
  steps_.push_back({'R', temp, target});
}

void FileSet::Remove(const fs::path& target) { steps_.push_back({'D', {}, target}); }

void FileSet::Commit() {
  const std::string folder = FolderText(anchor_);
  std::vector<JournalStep> steps;
  for (const Step& s : steps_) {
    if (FolderText(s.to) != folder || (s.op == 'R' && FolderText(s.from) != folder)) {
      throw SystemError(EXDEV, "cannot replace " + s.to.string() + " together with " + anchor_.string(), s.to);
    }
    struct stat st {};
    if (s.op == 'R' && ::stat(s.to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      throw SystemError(EISDIR, "cannot replace " + s.to.string(), s.to);
    }
    steps.push_back({s.op, s.op == 'R' ? SplitPath(s.from.string()).name : std::string(),
                     SplitPath(s.to.string()).name});
  }
  Hook("sealed");
  if (steps.size() == 1 && steps[0].op == 'R') {
    // One rename is atomic on its own.
    const Step& s = steps_[0];
    if (::rename(s.from.c_str(), s.to.c_str()) != 0) throw SystemError(errno, "cannot replace " + s.to.string(), s.to);
    HandOver();
    SyncFolder(folder);
    return;
  }
  const fs::path journalPath = JournalPathFor(anchor_);
  AtomicFile journal(journalPath);
  journal.Write(EncodeJournal(steps));
  journal.Seal();
  Hook("journal written");
  bool placed = false;
  for (int tries = 0; tries < 8 && !placed; ++tries) {
    placed = PlaceJournal(journal.TempPath().string(), journalPath.string());
    // Another commit of this anchor is half done: finish it first.
    if (!placed) RecoverJournal(folder, SplitPath(journalPath.string()).name);
  }
  if (!placed) throw SystemError(EEXIST, "cannot write " + journalPath.string(), journalPath);
  journal.HandOver();
  SyncFolder(folder);
  // Committed: the temporaries now belong to the journal.
  HandOver();
  Hook("journal placed");
  if (const int err = RunJournal(folder, SplitPath(journalPath.string()).name, steps)) {
    throw SystemError(err, "cannot replace the files of " + anchor_.string(), anchor_);
  }
}

void FileSet::HandOver() {
  for (AtomicFile* f : files_) f->HandOver();
  moved_.clear();
}

ScratchFolder::ScratchFolder(const fs::path& target) : path_(TemporaryNameFor(target)) {
  if (::mkdir(path_.c_str(), 0700) != 0) throw SystemError(errno, "cannot create " + path_.string(), path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void RecoverFolder(const fs::path& folder) {
  const std::string dir = folder.empty() ? "." : folder.string();
  const std::vector<std::string> names = EntryNames(dir);
  for (const std::string& n : names) {
    if (IsJournalName(n)) RecoverJournal(dir, n);
  }
  for (const std::string& n : names) {
    if (!IsStaleTemporary(n)) continue;
    std::error_code ec;
    fs::remove_all(fs::path(JoinPath(dir, n)), ec);
  }
}

bool HasPendingCommit(const fs::path& folder) {
  for (const std::string& n : EntryNames(folder.empty() ? "." : folder.string())) {
    if (IsJournalName(n)) return true;
  }
  return false;
}

bool StillNames(int fd, const fs::path& path) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace testing {
void SetCommitStepHook(CommitStepHook hook) { g_hook = hook; }

std::optional<size_t> JournalStepCount(std::string_view bytes) {
  const auto steps = DecodeJournal(bytes);
  if (!steps) return std::nullopt;
  return steps->size();
}
}  // namespace testing

}  // namespace fl::base
