/*
 * Answers every message box at once and keeps a process-wide record of it. ShowMessageBox takes
 * its answer from the newest linked ScopedMessageBoxSink (its queue, then its fallback), otherwise
 * from the environment list, and uses the style's default button when nothing is scripted or the
 * scripted answer is not a button the box offers. One mutex guards the record, the running count,
 * the sink chain and each sink's queue and shown list, so readers get copies taken under it. The
 * count only grows, so a mark taken earlier still finds later boxes after a clearing.
 */
#include "platform/base/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <mutex>
#include <optional>

namespace fl::base {
namespace {

struct State {
  std::mutex mu;
  std::vector<MessageBoxRecord> shown;
  uint64_t shownInAll = 0;  // boxes shown, cleared or not
  ScopedMessageBoxSink* sink = nullptr;
  bool envRead = false;
  // Filled once by ReadEnvAnswers and consulted only while no sink is linked, so boxes answered by
  // a sink leave these answers for later boxes.
  std::deque<int32_t> envAnswers;
};

State& TheState() {
  // Allocated and never freed, so the state and its mutex stay usable during static destruction at
  // exit.
  static State* s = new State;
  return *s;
}

// FERROLINK_MSGBOX_ANSWERS="6,7,2", read once.
void ReadEnvAnswers(State& s) {
  if (s.envRead) return;
  s.envRead = true;
  const char* v = std::getenv("FERROLINK_MSGBOX_ANSWERS");
  if (!v) return;
  std::string text(v);
  size_t pos = 0;
  // A trailing comma gives pos == text.size() and an empty item, which is skipped; "6,x,9" keeps
  // only 6, since x fails the whole-string parse and 9 is outside 1..7.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    char* end = nullptr;
    long n = std::strtol(item.c_str(), &end, 10);
    if (!item.empty() && end && *end == '\0' && n >= 1 && n <= 7) s.envAnswers.push_back(static_cast<int32_t>(n));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

bool LogSwitchOn() {
  const char* v = std::getenv("FERROLINK_MSGBOX_LOG");
  return v && v[0] == '1';
}

// Control characters shown escaped so one box stays one line.
std::string OneLine(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else r += c;
  }
  return r;
}

}  // namespace

std::vector<int32_t> ButtonAnswers(uint32_t style) {
  switch (style & kMbButtonMask) {
    case kMbOkCancel: return {kIdOk, kIdCancel};
    case kMbAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
    case kMbYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
    case kMbYesNo: return {kIdYes, kIdNo};
    case kMbRetryCancel: return {kIdRetry, kIdCancel};
    default: return {kIdOk};
  }
}

int32_t DefaultAnswer(uint32_t style) {
  std::vector<int32_t> answers = ButtonAnswers(style);
  // The default-button nibble becomes an index: kMbYesNoCancel | kMbDefButton3 gives 0x200 >> 8 =
  // 2, answering kIdCancel; kMbDefButton3 on kMbYesNo is out of range and falls back to the first
  // button.
  size_t index = (style & kMbDefButtonMask) >> 8;
  return index < answers.size() ? answers[index] : answers[0];
}

int32_t ShowMessageBox(std::string_view title, std::string_view text, uint32_t style) {
  State& s = TheState();
  MessageBoxRecord rec{std::string(title), std::string(text), style, 0};
  std::vector<int32_t> offered = ButtonAnswers(style);
  std::optional<int32_t> scripted;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    ReadEnvAnswers(s);
    // A linked sink hides the environment answers entirely; with an empty queue and no fallback
    // the box takes its default.
    if (ScopedMessageBoxSink* sink = s.sink) {
      if (!sink->answers_.empty()) {
        scripted = sink->answers_.front();
        sink->answers_.pop_front();
      } else if (sink->fallback_) {
        // The fallback runs while mu is held, so it must not call back into these functions.
        scripted = sink->fallback_(rec);
      }
    } else if (!s.envAnswers.empty()) {
      scripted = s.envAnswers.front();
      s.envAnswers.pop_front();
    }
    // A scripted 6 for a kMbOkCancel box is not in {1, 2}, so the default answer is recorded and
    // returned; the scripted value is consumed all the same.
    bool offeredAnswer = scripted && std::find(offered.begin(), offered.end(), *scripted) != offered.end();
    rec.answer = offeredAnswer ? *scripted : DefaultAnswer(style);
    s.shown.push_back(rec);
    ++s.shownInAll;
    // Only the newest sink records the box; outer sinks do not see it.
    if (s.sink) s.sink->shown_.push_back(rec);
  }
  // Logging runs after the lock is released, and the switch is read anew for each box.
  if (LogSwitchOn()) {
    std::string line = "message box [" + OneLine(rec.title) + "] " + OneLine(rec.text) +
                       " (style " + std::to_string(style) + ") -> " + std::to_string(rec.answer) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return rec.answer;
}

std::vector<MessageBoxRecord> ShownMessageBoxes() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.shown;
}

void ClearShownMessageBoxes() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.shown.clear();
}

uint64_t MessageBoxMark() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.shownInAll;
}

std::vector<MessageBoxRecord> MessageBoxesShownSince(uint64_t mark, uint64_t* markNow) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  if (markNow != nullptr) *markNow = s.shownInAll;
  // The boxes since the mark are the difference of counts; a mark above the count is clamped,
  // giving none. With count 10, mark 4 and three records left after a clearing, since is 6 and
  // kept is 3, so all three are returned.
  const uint64_t since = s.shownInAll - std::min(mark, s.shownInAll);
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(since, s.shown.size()));
  return std::vector<MessageBoxRecord>(s.shown.end() - static_cast<std::ptrdiff_t>(kept), s.shown.end());
}

ScopedMessageBoxSink::ScopedMessageBoxSink(std::vector<int32_t> answers, Answerer fallback)
    : answers_(answers.begin(), answers.end()), fallback_(std::move(fallback)) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  previous_ = s.sink;
  s.sink = this;
}

ScopedMessageBoxSink::~ScopedMessageBoxSink() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  // Sinks end in reverse order; an out-of-order end unlinks just this one.
  if (s.sink == this) {
    s.sink = previous_;
  } else {
    // Walks from the newest sink to the one whose previous_ is this sink and splices it out; a
    // sink not found in the chain changes nothing.
    for (ScopedMessageBoxSink* p = s.sink; p; p = p->previous_)
      if (p->previous_ == this) {
        p->previous_ = previous_;
        break;
      }
  }
}

// Takes the global mutex because ShowMessageBox pops from this same queue.
void ScopedMessageBoxSink::PushAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(TheState().mu);
  answers_.push_back(answer);
}

std::vector<MessageBoxRecord> ScopedMessageBoxSink::Shown() const {
  std::lock_guard<std::mutex> lock(TheState().mu);
  return shown_;
}

}  // namespace fl::base
