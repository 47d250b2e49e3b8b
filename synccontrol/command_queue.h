// The sync control's command queue: the command texts a host queued for the
// agent, in the order the agent gets them, the command that went out last,
// the sequence number the command texts carry, and the one-shot request of
// ExecuteThisFirst to put the next command at the head.
//
// It holds texts only: it never builds, checks or sends one. The queue is
// emptied at the end of every session; the sequence number and the one-shot
// request outlive sessions.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace fl::synccontrol {

class CommandQueue {
 public:
  // Where Add puts a text.
  enum class Place : uint8_t {
    kEnd,          // at the end
    kHead,         // at the head
    kHeadIfAsked,  // at the head when ExecuteThisFirst asked for it (the request is used up)
  };

  void Add(std::string text, Place place);
  void Clear() { texts_.clear(); }
  bool Empty() const { return texts_.empty(); }
  std::vector<std::string> Texts() const { return {texts_.begin(), texts_.end()}; }

  // Takes the head: it becomes the current command. False when the queue is
  // empty (the current command stays what it was).
  bool TakeNext();
  // The command taken last ("" before the first).
  const std::string& Current() const { return current_; }
  // Whether the current command or a queued one holds `path` as a whole
  // field.
  bool Names(std::string_view path) const;

  // ExecuteThisFirst's request, and its reset when the control is loaded.
  void AskFirst() { first_ = true; }
  void ForgetFirst() { first_ = false; }

  // The sequence number: the last one a command text carries.
  int32_t Sequence() const { return sequence_; }
  int32_t NextSequence() { return ++sequence_; }
  void SetSequence(int32_t value) { sequence_ = value; }

 private:
  std::deque<std::string> texts_;
  std::string current_;
  int32_t sequence_ = 0;
  bool first_ = false;
};

}  // namespace fl::synccontrol
