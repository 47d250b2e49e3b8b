/*
 * Keeps one simulated handheld in a folder: the settings file, a lock file, an append-only event
 * log, and database images under rom and ram named "<seq>-<encoded name>" with .pdb or .prc.
 * Create lays out a new folder, and Open requires its settings file, then holds an exclusive flock
 * on the lock file until the store is destroyed. DatabaseFiles lists images with ROM first in
 * sequence order, ReadDatabaseFile reads one into a reusable buffer, and WriteDatabase renames and
 * rewrites one through an AtomicFile, reporting each step to the fault hooks.
 */
#include "platform/handheld/device_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "device.txt";
constexpr const char* kLockFile = "device.lock";
constexpr const char* kEventsFile = "events.log";
constexpr const char* kRomFolder = "rom";
constexpr const char* kRamFolder = "ram";
// Pieces of a database image are gathered up to this size before each write.
constexpr size_t kWriteStage = 256 * 1024;

// "<seq>-<encoded>.pdb": the sequence number, or nothing for another name.
std::optional<uint64_t> SeqOfFileName(const std::string& name) {
  // Leading digits become seq; more than 18 are refused, which keeps a kept seq within uint64_t.
  // E.g. "000012-Memo.pdb" gives 12, while "12.pdb" (no dash) and "-x.pdb" (no digits) give
  // nothing.
  size_t i = 0;
  uint64_t seq = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') seq = seq * 10 + uint64_t(name[i++] - '0');
  if (i == 0 || i > 18 || i >= name.size() || name[i] != '-') return std::nullopt;
  if (!base::HasExtension(name, ".pdb") && !base::HasExtension(name, ".prc")) return std::nullopt;
  return seq;
}

std::string Errno(int err) { return std::strerror(err); }

}  // namespace

bool DeviceStore::IsDeviceFolder(const fs::path& folder) {
  std::error_code ec;
  // Only the settings file marks a device folder; rom and ram are not checked.
  return fs::is_regular_file(folder / kSettingsFile, ec);
}

void DeviceStore::Create(const fs::path& folder, std::string_view settingsText) {
  if (IsDeviceFolder(folder)) throw DeviceError(folder.string() + " holds a handheld already");
  std::error_code ec;
  // The folders come before the settings file, so a failure partway leaves no settings file and
  // Create can run on the folder again.
  fs::create_directories(folder / kRomFolder, ec);
  if (!ec) fs::create_directories(folder / kRamFolder, ec);
  if (ec) throw DeviceError("cannot create " + folder.string() + ": " + ec.message());
  try {
    base::WriteFileAtomic(folder / kSettingsFile, settingsText);
  } catch (const base::SystemError& e) {
    throw DeviceError(e.what());
  }
}

std::unique_ptr<DeviceStore> DeviceStore::Open(const fs::path& folder) {
  if (!IsDeviceFolder(folder)) throw DeviceError(folder.string() + " is not a handheld folder");
  const fs::path lock = folder / kLockFile;
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    throw DeviceError("cannot open " + lock.string() + ": " + Errno(err));
  }
  // The store owns fd from here, so the throw below closes it through the destructor.
  std::unique_ptr<DeviceStore> store(new DeviceStore(folder, fd));
  // The flock lasts until the store closes lockFd_; LOCK_NB makes a second opener fail at once
  // with EWOULDBLOCK instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    throw DeviceError(err == EWOULDBLOCK ? "the handheld " + folder.string() + " is in use by another process"
                                         : "cannot lock " + lock.string() + ": " + Errno(err));
  }
  // The holder's pid replaces the lock file's contents; failures here are ignored and leave the
  // lock in place.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return store;
}

DeviceStore::~DeviceStore() {
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

fs::path DeviceStore::SettingsFile() const { return folder_ / kSettingsFile; }

std::string DeviceStore::ReadSettings() const {
  try {
    // Any exception from reading becomes a DeviceError with the same message.
    return base::ReadWholeText(SettingsFile());
  } catch (const std::exception& e) {
    throw DeviceError(e.what());
  }
}

void DeviceStore::WriteSettings(std::string_view text) const {
  try {
    base::WriteFileAtomic(SettingsFile(), text);
  } catch (const base::SystemError& e) {
    throw DeviceError(e.what());
  }
}

std::vector<DeviceStore::DatabaseFile> DeviceStore::DatabaseFiles(std::vector<LoadProblem>& problems) const {
  std::vector<DatabaseFile> found;
  for (const char* sub : {kRomFolder, kRamFolder}) {
    const fs::path dir = folder_ / sub;
    std::error_code ec;
    // A missing rom or ram folder is created; a listing error ends that folder's scan without a
    // problem entry.
    fs::create_directories(dir, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Dot names are never listed, but only those containing ".tmp" are deleted.
      if (!name.empty() && name[0] == '.') {
        // A temporary file of a write that never finished: the database
        // file it was to replace is still whole.
        if (name.find(".tmp") != std::string::npos) {
          std::error_code rm;
          fs::remove(it->path(), rm);
        }
        continue;
      }
      const auto seq = SeqOfFileName(name);
      if (!seq || !it->is_regular_file()) {
        problems.push_back({it->path(), "not a database file of this handheld; ignored"});
        continue;
      }
      found.push_back({*seq, std::string_view(sub) == kRomFolder, it->path()});
    }
  }
  // ROM files sort before RAM, then by seq, with the path deciding between equal seqs.
  std::sort(found.begin(), found.end(), [](const DatabaseFile& a, const DatabaseFile& b) {
    if (a.rom != b.rom) return a.rom;
    return a.seq != b.seq ? a.seq < b.seq : a.path < b.path;
  });
  return found;
}

std::span<const uint8_t> DeviceStore::ReadDatabaseFile(const fs::path& file, std::vector<uint8_t>& buffer) const {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw DeviceError("cannot read " + file.string() + ": " + Errno(err));
  }
  struct stat st {};
  // A directory or other non-regular file is reported as EISDIR.
  const int err = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    ::close(fd);
    throw DeviceError("cannot read " + file.string() + ": " + Errno(err));
  }
  const auto size = static_cast<size_t>(st.st_size);
  // The buffer only grows, so reusing it across calls avoids reallocation; the returned span
  // covers only the bytes read and lasts until buffer is next resized or destroyed.
  if (buffer.size() < size) buffer.resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int readErr = errno;
      ::close(fd);
      throw DeviceError("cannot read " + file.string() + ": " + Errno(readErr));
    }
    if (n == 0) break;  // shorter than it was a moment ago
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return std::span<const uint8_t>(buffer.data(), got);
}

fs::path DeviceStore::DatabasePath(bool rom, uint64_t seq, std::string_view name, bool resource) const {
  char number[24];
  // Pads to at least six digits, e.g. seq 12 gives "000012", which SeqOfFileName reads back.
  std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(seq));
  return folder_ / (rom ? kRomFolder : kRamFolder) /
         (std::string(number) + "-" + EncodeName(name) + (resource ? ".prc" : ".pdb"));
}

void DeviceStore::WriteDatabase(fs::path& current, const fs::path& target, const pdb::PdbView& image,
                                const FaultHooks& hooks) const {
  // current is the file's present path, or empty for a new database; after success it equals
  // target.
  if (!current.empty() && current != target) {
    // A rename: the file takes its new name in one step, before anything
    // else changes, so it never stands under both names.
    if (::rename(current.c_str(), target.c_str()) == 0) {
      current = target;
    } else if (const int err = errno; err == ENOENT) {
      current.clear();  // gone already: the new contents make a new file
    } else {
      throw DeviceError("cannot rename " + current.string() + " to " + target.filename().string() + ": " +
                        Errno(err));
    }
    hooks.ReachStoreStep(StoreStep::kMoved);
  }
  try {
    base::AtomicFile file(target);
    std::vector<uint8_t> stage;
    stage.reserve(kWriteStage);
    // Small pieces are gathered in stage and flushed when the next would overflow kWriteStage; a
    // piece of kWriteStage or more goes straight to the file after any flush, keeping byte order.
    // E.g. with 200 KB staged, a 100 KB piece flushes the 200 KB and is then staged.
    auto put = [&](std::span<const uint8_t> piece) {
      if (stage.size() + piece.size() > kWriteStage) {
        file.Write(stage);
        stage.clear();
      }
      if (piece.size() >= kWriteStage) {
        file.Write(piece);
      } else {
        stage.insert(stage.end(), piece.begin(), piece.end());
      }
    };
    const auto laid = pdb::StreamPdbView(image, {}, put);
    if (!laid) throw DeviceError("cannot lay out " + target.string() + ": " + laid.error());
    // Writes what remains staged; Commit comes only after the kWritten hook, so a throw before it
    // leaves the AtomicFile uncommitted.
    file.Write(stage);
    hooks.ReachStoreStep(StoreStep::kWritten);
    file.Commit();
  } catch (const base::SystemError& e) {
    throw DeviceError(e.what());
  }
  current = target;
  hooks.ReachStoreStep(StoreStep::kStored);
}

bool DeviceStore::RemoveFile(const fs::path& file) const {
  std::error_code ec;
  // A file already gone gives no error, so this returns true for it too.
  fs::remove(file, ec);
  return !ec;
}

void DeviceStore::AppendEvent(std::string_view line) const {
  const int fd = ::open((folder_ / kEventsFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // Events are dropped silently when the log cannot be opened or written.
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::string DeviceStore::EncodeName(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Letters, digits, blank, underscore and dash pass through; every other byte becomes '%' and two
  // upper-case hex digits, e.g. "Memo/DB" gives "Memo%2FDB". Dots are escaped too, so the
  // extension holds the only dot in the file name.
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace fl::handheld
