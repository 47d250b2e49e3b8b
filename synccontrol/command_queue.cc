/*
 * Holds queued command texts in a deque. TakeNext moves the head into the current command.
 */
#include "synccontrol/command_queue.h"

#include <algorithm>

namespace fl::synccontrol {

void CommandQueue::Add(std::string text, Place place) {
  bool head = place == Place::kHead;
  // The request is used only here. Without it, kHeadIfAsked appends.
  if (place == Place::kHeadIfAsked && first_) {
    first_ = false;
    head = true;
  }
  if (head) {
    texts_.push_front(std::move(text));
  } else {
    texts_.push_back(std::move(text));
  }
}

bool CommandQueue::TakeNext() {
  if (texts_.empty()) return false;
  current_ = std::move(texts_.front());
  texts_.pop_front();
  return true;
}

bool CommandQueue::Names(std::string_view path) const {
  // The pipes make the match a whole field: "x" matches "a|x|b" but not "a|xy|b".
  const std::string field = "|" + std::string(path) + "|";
  auto holds = [&field](const std::string& text) { return text.find(field) != std::string::npos; };
  return holds(current_) || std::any_of(texts_.begin(), texts_.end(), holds);
}

}  // namespace fl::synccontrol
