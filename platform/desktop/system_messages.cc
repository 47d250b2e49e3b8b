/*
 * Maps message names to numbers shared by every process. Register answers from a per-object cache
 * when it can. Otherwise it takes the flock of "messages.lock", reads and parses "messages", and
 * uses the name's listed number or the lowest free one. A new name is written by rewriting the
 * whole file through WithName before the lock is released. ParseMessages turns the text into the
 * name table. WithName rebuilds the text from that table, so only lines it accepted survive.
 */
#include "platform/desktop/system_messages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/base/text.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {
namespace {

constexpr std::size_t kMaxMessagesFileBytes = 16u * 1024u * 1024u;

// The numbers of the well-formed lines, by lower-case name.
std::map<std::string, uint32_t> ParseMessages(const std::string& text) {
  std::map<std::string, uint32_t> out;
  std::set<uint32_t> used;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;  // an unfinished line is ignored
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t sp = line.find(' ');
    // The first space must come after exactly four characters: "00C0 Foo" passes, while "C0 Foo"
    // and a line with no space are skipped.
    if (sp != 4) continue;
    uint32_t id = 0;
    bool ok = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = line[i];
      // Only digits and upper-case 'A'..'F' count; a lower-case hex letter gives -1 and rejects
      // the line.
      const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) ok = false;
      id = id * 16 + static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    const std::string name = line.substr(sp + 1);
    if (!ok || id < kFirstRegisteredMessage || id > kLastRegisteredMessage || !ValidMessageName(name)) continue;
    std::string key = base::ToLowerAscii(name);
    // The first line for a name, and the first for a number, wins; later duplicates are dropped.
    if (out.count(key) || used.count(id)) continue;
    out.emplace(std::move(key), id);
    used.insert(id);
  }
  return out;
}

// The file's text with `name` added under `id`; every name listed keeps the
// spelling it was first registered with.
std::string WithName(const std::string& text, const std::map<std::string, uint32_t>& table, uint32_t id,
                     std::string_view name) {
  std::map<uint32_t, std::string> byId;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // A line needs more than five characters to carry a name. Its number comes from the parsed
    // table, not from the line, and each number keeps the first spelling met.
    if (line.size() > 5) {
      auto t = table.find(base::ToLowerAscii(line.substr(5)));
      if (t != table.end() && !byId.count(t->second)) byId[t->second] = line.substr(5);
    }
  }
  // byId is ordered by number, so the rewritten file lists lines in ascending numeric order, the
  // new one included.
  byId[id] = std::string(name);
  std::string out;
  for (const auto& [v, n] : byId) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", v);
    out += hex;
    out += ' ';
    out += n;
    out += '\n';
  }
  return out;
}

}  // namespace

uint32_t MessageNames::Register(std::string_view name) {
  if (!ValidMessageName(name)) return 0;
  const std::string key = base::ToLowerAscii(name);
  // A cached name skips the lock and the file; names are cached only after success, at the end.
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  int lock = ::openat(folder_.fd(), "messages.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return 0;
  if (::flock(lock, LOCK_EX) != 0) {
    ::close(lock);
    return 0;
  }
  std::string text;
  // A missing or unreadable file counts as empty, so numbering starts at kFirstRegisteredMessage.
  if (!folder_.ReadFile("messages", kMaxMessagesFileBytes, text)) text.clear();
  const std::map<std::string, uint32_t> table = ParseMessages(text);
  uint32_t id = 0;
  if (auto it = table.find(key); it != table.end()) {
    id = it->second;
  } else {
    std::set<uint32_t> used;
    for (const auto& [k, v] : table) used.insert(v);
    // The lowest unused number in the range is taken; id stays 0 when all are used.
    for (uint32_t c = kFirstRegisteredMessage; c <= kLastRegisteredMessage; ++c)
      if (!used.count(c)) {
        id = c;
        break;
      }
    // A failed rewrite returns 0 and caches nothing, so a later call tries again.
    if (id != 0 && !folder_.WriteWhole("messages", WithName(text, table, id, name))) id = 0;
  }
  ::close(lock);
  if (id) cache_[key] = id;
  return id;
}

}  // namespace fl::desktop
