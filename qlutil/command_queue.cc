/*
 * Keeps a fixed-size command ring, a few session fields and a wait counter inside a block shared
 * between processes, and holds the segment's lock for the whole of each operation. Add checks a
 * command and Push writes it into the next free slot. Only then does one 64-bit atomic store
 * publish both indices, so any reader sees either the old ring or the new one. Take copies the
 * oldest slot out and advances the read index. The wait counter keeps per-process shares in the
 * segment header, keyed by pid and process start time from /proc. ReapDeadHolders drops the shares
 * of ended processes before the counter is read or changed.
 */
#include "qlutil/command_queue.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qlutil/error_box.h"

namespace fl::qlutil {
namespace {

using Lock = SharedSegment::Lock;

// readIndex and writeIndex as one 64-bit word: readIndex in the low half.
using IndexWord = uint64_t __attribute__((may_alias));

// Ring position: read is -1 for an empty ring, otherwise the oldest slot; write is the next slot
// to fill. When read equals write (read not -1), the ring is full.
struct Indices {
  int32_t read;
  int32_t write;
};

// One acquire load through readIndex's address reads both indices. This relies on writeIndex
// sitting directly after readIndex in SharedQueueState. Casting through uint32_t turns a stored
// 0xFFFFFFFF back into -1.
Indices LoadIndices(const SharedQueueState& s) {
  uint64_t w = __atomic_load_n(reinterpret_cast<const IndexWord*>(&s.readIndex), __ATOMIC_ACQUIRE);
  return {static_cast<int32_t>(static_cast<uint32_t>(w)), static_cast<int32_t>(static_cast<uint32_t>(w >> 32))};
}

// Publishes both indices at once: a process that dies before this store
// leaves the ring as it was, one that dies after it leaves the new ring.
void StoreIndices(SharedQueueState& s, Indices i) {
  // Packing example: read 2 and write 5 give 0x0000000500000002; read -1 fills the low half with
  // 0xFFFFFFFF.
  uint64_t w = static_cast<uint64_t>(static_cast<uint32_t>(i.read)) |
               (static_cast<uint64_t>(static_cast<uint32_t>(i.write)) << 32);
  // This release store pairs with the acquire load in LoadIndices, so slot contents written before
  // it are visible to anyone who sees the new indices.
  __atomic_store_n(reinterpret_cast<IndexWord*>(&s.readIndex), w, __ATOMIC_RELEASE);
}

// Indices that no version of this library writes (a damaged block) are read
// as an empty ring rather than trusted.
Indices CheckedIndices(const SharedQueueState& s) {
  Indices i = LoadIndices(s);
  // read may be -1 or a slot, but write must always be a slot, even for an empty ring.
  bool readOk = i.read == -1 || (i.read >= 0 && i.read < kRingSize);
  bool writeOk = i.write >= 0 && i.write < kRingSize;
  // This is the same state Clear stores.
  if (!readOk || !writeOk) return {-1, 0};
  return i;
}

// Zero-filling the whole field first clears any tail left by a longer earlier text. With maxChars
// below kTextField the text is always terminated. A null text leaves the field empty.
void StoreText(char (&field)[kTextField], const char* text, size_t maxChars) {
  std::memset(field, 0, kTextField);
  if (!text) return;
  size_t n = strnlen(text, maxChars);
  std::memcpy(field, text, n);
}

// True when no terminator appears in the first kTextField characters, i.e. length >= kTextField. A
// null text is not "too long"; Add refuses it separately.
bool TooLong(const char* text) { return text && strnlen(text, kTextField) >= kTextField; }

}  // namespace

// Example: stored "abcdef" with size 4 leaves "abc\0" in the buffer and returns 6, so a return >=
// size tells the caller the text was cut. A null buffer or size 0 only reports the length.
int32_t CopyOutText(const char* stored, size_t storedCapacity, char* buffer, uint32_t size) {
  size_t len = strnlen(stored, storedCapacity);
  if (buffer && size != 0) {
    std::memset(buffer, 0, size);
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, stored, n);
  }
  return static_cast<int32_t>(len);
}

// The name field sits in parentheses and may itself contain spaces or ')', so parsing starts after
// the last ')'. Field numbers follow the proc(5) layout; starttime is in clock ticks since boot. A
// pid of 0 or below, or an unreadable file, gives 0.
uint64_t ProcessStartTime(int32_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return 0;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Fields after the name: state (3), ppid (4), ... starttime (22).
  for (int index = 3; rest >> field; ++index) {
    // Zombie and dead states count as ended, so their holders get reaped.
    if (index == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
    if (index == 22) {
      uint64_t v = std::strtoull(field.c_str(), nullptr, 10);
      // A real start time of 0 is reported as 1, keeping 0 to mean "ended or unreadable".
      return v == 0 ? 1 : v;
    }
  }
  return 0;
}

// One copy buffer per ring slot, so each slot's taken plug-in text has its own storage.
CommandQueue::CommandQueue(SharedSegment& segment) : seg_(segment), takenPluginFiles_(kRingSize) {}

// The checks run in a fixed order and the first refusal wins. The one exception is type 7 or 8
// with creator 0 and no file, which shows both boxes. kCmdNoOp skips the creator and file checks
// but still goes through the length check.
int32_t CommandQueue::Add(const CommandFields& c) {
  if (!IsQueueableType(c.type)) {
    ShowDllError(kErrUnknownType);
    return 0;
  }
  if (c.type != kCmdNoOp) {
    if ((c.type == kCmdInstallAppCreator || c.type == kCmdInstallTableCreator) && c.creator == 0) {
      ShowDllError(kErrBadCreator);
      if (!c.file) ShowDllError(kErrBadFilename);
      return 0;
    }
    if (!c.file) {
      ShowDllError(kErrBadFilename);
      return 0;
    }
  }
  // A name that would fill its whole field is refused: cut, it would name
  // another file.
  if (TooLong(c.file) || (CarriesPluginFile(c.type) && TooLong(c.pluginFile))) {
    ShowDllError(kErrBadFilename);
    return 0;
  }
  // A block that could not be shared was reported when the library
  // loaded; a command queued there would never reach the conduit.
  if (!seg_.IsShared()) return 0;
  return Push(c) ? 1 : 0;
}

// Runs under the lock, so no other process can move the indices between the full test and the
// publish.
bool CommandQueue::Push(const CommandFields& c) {
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  Indices i = CheckedIndices(s);
  // Only a non-empty ring can meet this, because write is never -1 after CheckedIndices.
  if (i.read == i.write) return false;  // full
  // An empty ring restarts at slot 0 whatever write held. Otherwise the new command goes at write;
  // for example, read 3 and write 5 fill slot 5.
  int32_t slot = i.read == -1 ? 0 : i.write;

  // The slot is written completely before the indices publish it.
  QueuedCommand& q = s.ring[slot];
  q.type = c.type;
  StoreText(q.fileName, c.file, kTextField - 1);
  q.creator = c.creator;
  // The attachment id marks whose pointer this is, so Take can hand the pointer back only inside
  // the attachment that added it.
  q.pluginFileRef = c.pluginFile ? seg_.AttachId() : 0;
  // The raw pointer stays in this process's own array; only the id token goes into the shared
  // slot.
  pluginPointers_[slot] = c.pluginFile;
  q.options = c.options;
  q.versionMajor = c.versionMajor;
  q.versionMinor = c.versionMinor;
  // Only command types for which CarriesPluginFile holds get their plug-in text copied into the
  // shared slot.
  if (CarriesPluginFile(c.type)) StoreText(q.pluginFile, c.pluginFile, kTextField - 1);

  // A ring that was empty gets read 0. If the new write equals read, the ring is now full.
  StoreIndices(s, {i.read == -1 ? 0 : i.read, (slot + 1) % kRingSize});
  return true;
}

// A null out.type returns 0 before taking the lock, so nothing is consumed and nothing is written.
int32_t CommandQueue::Take(const TakeOutputs& out) {
  if (!out.type) return 0;
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  Indices i = CheckedIndices(s);
  if (i.read == -1) return 0;
  const int32_t slot = i.read;
  const QueuedCommand& q = s.ring[slot];

  *out.type = q.type;
  if (out.fileBuffer) CopyOutText(q.fileName, kTextField, out.fileBuffer, out.fileBufferSize);
  if (out.creator) *out.creator = q.creator;
  if (out.options) *out.options = q.options;
  if (out.versionMajor) *out.versionMajor = q.versionMajor;
  if (out.versionMinor) *out.versionMinor = q.versionMinor;
  if (out.pluginFile) {
    if (CarriesPluginFile(q.type)) {
      // The text is copied into this process's memory so the pointer handed out stays valid after
      // a later Push reuses the shared slot. It lasts until this process takes the same slot
      // again.
      auto& copy = takenPluginFiles_[slot];
      // Reading at most kTextField - 1 characters leaves room for the terminator at copy[n].
      size_t n = strnlen(q.pluginFile, kTextField - 1);
      std::memcpy(copy.data(), q.pluginFile, n);
      copy[n] = '\0';
      *out.pluginFile = copy.data();
    } else if (q.pluginFileRef != 0 && q.pluginFileRef == seg_.AttachId()) {
      *out.pluginFile = pluginPointers_[slot];  // this process's own pointer
    } else {
      *out.pluginFile = nullptr;  // another process's pointer means nothing here
    }
  }

  int32_t next = (slot + 1) % kRingSize;
  // When the next slot is the write position, the ring has been drained and read becomes -1. For
  // example, with read at the last slot and write 0, taking makes next 0, which equals write, so
  // the ring is empty.
  StoreIndices(s, {next == i.write ? -1 : next, i.write});
  return 1;
}

void CommandQueue::Clear() {
  Lock lock(seg_);
  StoreIndices(seg_.State(), {-1, 0});
}

// Example with kRingSize 8: read 6 and write 2 give (2 - 6 + 8) % 8 = 4. Read equal to write gives
// 0 from the formula but means full, so kRingSize is returned.
int32_t CommandQueue::Count() {
  Lock lock(seg_);
  Indices i = CheckedIndices(seg_.State());
  if (i.read == -1) return 0;
  int32_t n = (i.write - i.read + kRingSize) % kRingSize;
  return n == 0 ? kRingSize : n;
}

uint16_t CommandQueue::GetMessageId() {
  Lock lock(seg_);
  return seg_.State().messageId;
}

void CommandQueue::SetMessageId(uint16_t id) {
  Lock lock(seg_);
  seg_.State().messageId = id;
}

// Returns the stored name's full length, as CopyOutText does, even when the buffer is too small.
int32_t CommandQueue::GetUserName(char* buffer, uint32_t size) {
  Lock lock(seg_);
  return CopyOutText(seg_.State().userName, kTextField, buffer, size);
}

void CommandQueue::SetUserName(const char* text) {
  Lock lock(seg_);
  StoreText(seg_.State().userName, text, kTextField - 1);
}

int32_t CommandQueue::GetCmdFilename(char* buffer, uint32_t size) {
  Lock lock(seg_);
  return CopyOutText(seg_.State().commandFile, kTextField, buffer, size);
}

void CommandQueue::SetCmdFilename(const char* text) {
  Lock lock(seg_);
  StoreText(seg_.State().commandFile, text, kTextField - 1);
}

int32_t CommandQueue::GetCmdType() {
  Lock lock(seg_);
  return seg_.State().commandType;
}
// Each session setter returns the value it stored.
int32_t CommandQueue::SetCmdType(int32_t v) {
  Lock lock(seg_);
  return seg_.State().commandType = v;
}
uint32_t CommandQueue::GetUserId() {
  Lock lock(seg_);
  return seg_.State().userId;
}
uint32_t CommandQueue::SetUserId(uint32_t v) {
  Lock lock(seg_);
  return seg_.State().userId = v;
}
uint32_t CommandQueue::GetCreatorId() {
  Lock lock(seg_);
  return seg_.State().creatorId;
}
uint32_t CommandQueue::SetCreatorId(uint32_t v) {
  Lock lock(seg_);
  return seg_.State().creatorId = v;
}
uint32_t CommandQueue::GetHotSyncUserId() {
  Lock lock(seg_);
  return seg_.State().hotSyncUserId;
}
uint32_t CommandQueue::SetHotSyncUserId(uint32_t v) {
  Lock lock(seg_);
  return seg_.State().hotSyncUserId = v;
}

// --- the wait counter ---

WaitHolder* CommandQueue::OwnHolder(SegmentHeader& h, bool create) {
  // The start time is read again whenever the pid changes, so a forked child does not reuse its
  // parent's identity.
  int32_t pid = static_cast<int32_t>(::getpid());
  if (pid != ownPid_) {  // first call, or a forked child
    ownPid_ = pid;
    ownStartTime_ = ProcessStartTime(pid);
  }
  WaitHolder* freeEntry = nullptr;
  // Matching the start time as well as the pid keeps a later process with a reused pid from taking
  // over a dead process's share. The first entry with count <= 0 is remembered as free.
  for (WaitHolder& w : h.holders) {
    if (w.count > 0 && w.pid == pid && w.startTime == ownStartTime_) return &w;
    if (!freeEntry && w.count <= 0) freeEntry = &w;
  }
  // Returns null when the caller has no entry and either create is false or the table has no free
  // entry.
  if (!create || !freeEntry) return nullptr;
  *freeEntry = WaitHolder{pid, 0, ownStartTime_};
  return freeEntry;
}

// An entry whose process has ended, or whose pid now belongs to a process started at another time,
// gives its share back. For example, counter 5 with a dead share of 3 becomes 2; a dead share of 7
// clamps the counter to 0.
void CommandQueue::ReapDeadHolders(SharedQueueState& s, SegmentHeader& h) {
  for (WaitHolder& w : h.holders) {
    if (w.count <= 0) continue;
    uint64_t start = ProcessStartTime(w.pid);
    if (start != 0 && start == w.startTime) continue;  // still running
    s.waitFlag = w.count >= s.waitFlag ? 0 : s.waitFlag - w.count;
    w = WaitHolder{};
  }
  if (s.waitFlag < 0) s.waitFlag = 0;
}

// Dead shares are reaped first, so the value returned excludes them.
int32_t CommandQueue::GetWaitFlag() {
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  ReapDeadHolders(s, seg_.Header());
  return s.waitFlag;
}

// Every recorded share is wiped and the whole value becomes the caller's share, so no reap is
// needed. A value of 0 or below leaves the table empty.
int32_t CommandQueue::SetWaitFlag(int32_t v) {
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  SegmentHeader& h = seg_.Header();
  if (v < 0) v = 0;
  for (WaitHolder& w : h.holders) w = WaitHolder{};
  if (v > 0) {
    if (WaitHolder* own = OwnHolder(h, true)) own->count = v;
  }
  return s.waitFlag = v;
}

int32_t CommandQueue::IncWaitFlag() {
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  SegmentHeader& h = seg_.Header();
  ReapDeadHolders(s, h);
  // At INT32_MAX the counter stays put and no share is recorded.
  if (s.waitFlag == INT32_MAX) return s.waitFlag;
  ++s.waitFlag;
  // With a full holder table the share stays unrecorded (and is released
  // only by a decrement or the conduit's reset).
  if (WaitHolder* own = OwnHolder(h, true)) ++own->count;
  return s.waitFlag;
}

// At 0 or below the counter is stored as 0 and returned unchanged.
int32_t CommandQueue::DecWaitFlag() {
  Lock lock(seg_);
  SharedQueueState& s = seg_.State();
  SegmentHeader& h = seg_.Header();
  ReapDeadHolders(s, h);
  if (s.waitFlag <= 0) return s.waitFlag = 0;
  // The sum of recorded shares is taken before the decrement and compared with the lowered
  // counter.
  int64_t recorded = 0;
  for (const WaitHolder& w : h.holders)
    if (w.count > 0) recorded += w.count;
  --s.waitFlag;
  // Example: counter 3 with shares A=2 and B=1, lowered by process C, which holds no share. The
  // counter becomes 2 and the shares sum to 3, which is more, so A drops to 1. With counter 4 and
  // shares summing to 3, C's decrement leaves the shares alone.
  if (WaitHolder* own = OwnHolder(h, false)) {
    // A share that falls to 0 makes its entry free for OwnHolder.
    --own->count;
  } else if (recorded > s.waitFlag) {
    // The process lowers what another raised: take it from that share so
    // the shares never add up to more than the counter.
    for (WaitHolder& w : h.holders) {
      if (w.count > 0) {
        --w.count;
        break;
      }
    }
  }
  return s.waitFlag;
}

}  // namespace fl::qlutil
