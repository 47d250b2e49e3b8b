// One process's view of the shared block: the command ring, the session
// fields and the wait counter. Every operation holds the block's robust
// mutex for its whole length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qlutil/shared_block.h"
#include "qlutil/shared_segment.h"

namespace fl::qlutil {

// A command as the designer queues it.
struct CommandFields {
  int32_t type = 0;
  const char* file = nullptr;        // absent allowed for type 6 only
  uint32_t creator = 0;
  const char* pluginFile = nullptr;  // the caller's plug-in text
  int32_t options = 0;
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
};

// Where a take writes; every pointer but `type` may be null.
struct TakeOutputs {
  int32_t* type = nullptr;
  char* fileBuffer = nullptr;
  uint32_t fileBufferSize = 0;
  uint32_t* creator = nullptr;
  const char** pluginFile = nullptr;
  int32_t* options = nullptr;
  int32_t* versionMajor = nullptr;
  int32_t* versionMinor = nullptr;
};

class CommandQueue {
 public:
  explicit CommandQueue(SharedSegment& segment);

  SharedSegment& Segment() { return seg_; }

  // The add export: checks the command in order (type 1..9; type 6 needs no
  // file; types 7 and 8 need a creator; a file is needed; names of 260
  // characters or more are refused), shows the error box for a refusal and
  // returns 0; otherwise stores it and returns 1, or 0 when the ring is full
  // or the block is not shared (a stand-in: the failure was shown when the
  // library loaded).
  int32_t Add(const CommandFields& c);
  // Stores a checked command; false when the ring is full.
  bool Push(const CommandFields& c);
  // Takes the oldest command; 0 when the ring is empty or `type` is null
  // (nothing is taken then and no output is written).
  int32_t Take(const TakeOutputs& out);
  // Empties the ring (readIndex -1, writeIndex 0).
  void Clear();
  // Commands waiting in the ring.
  int32_t Count();

  // Session fields.
  uint16_t GetMessageId();
  void SetMessageId(uint16_t id);
  int32_t GetUserName(char* buffer, uint32_t size);
  void SetUserName(const char* text);
  int32_t GetCmdFilename(char* buffer, uint32_t size);
  void SetCmdFilename(const char* text);
  int32_t GetCmdType();
  int32_t SetCmdType(int32_t v);
  uint32_t GetUserId();
  uint32_t SetUserId(uint32_t v);
  uint32_t GetCreatorId();
  uint32_t SetCreatorId(uint32_t v);
  uint32_t GetHotSyncUserId();
  uint32_t SetHotSyncUserId(uint32_t v);

  // The wait counter. Every live process's share of it is recorded; the
  // share of a process that has ended is dropped whenever the counter is
  // read or changed, so a listener that died no longer holds HotSync. The
  // counter never goes below 0.
  int32_t GetWaitFlag();
  // Stores the value (a negative value as 0) and makes it the caller's share.
  int32_t SetWaitFlag(int32_t v);
  int32_t IncWaitFlag();
  int32_t DecWaitFlag();

 private:
  void ReapDeadHolders(SharedQueueState& s, SegmentHeader& h);
  WaitHolder* OwnHolder(SegmentHeader& h, bool create);

  SharedSegment& seg_;
  // The plug-in text pointers this process passed with its adds, by slot:
  // a slot whose token is this attachment's id gives its pointer back.
  std::array<const char*, kRingSize> pluginPointers_{};
  // The plug-in texts of taken type 3, 4 and 8 commands, by slot: a copy in
  // this process's memory, kept until this process takes that slot again.
  std::vector<std::array<char, kTextField>> takenPluginFiles_;
  int32_t ownPid_ = 0;
  uint64_t ownStartTime_ = 0;
};

// Copies a stored text out: when a buffer is given and size is not 0, the
// whole buffer is zero-filled and at most size-1 characters are copied.
// Returns the stored text's full length.
int32_t CopyOutText(const char* stored, size_t storedCapacity, char* buffer, uint32_t size);

// The process's start time (ticks since boot) while it runs; 0 when it has
// ended (a zombie counts as ended) or cannot be read.
uint64_t ProcessStartTime(int32_t pid);

}  // namespace fl::qlutil
