// Message boxes never block here: every box is recorded and answered at once,
// by default with its default button. Tests (and a program's environment)
// script the answers and inspect what was shown.
//
// FERROLINK_MSGBOX_LOG=1 writes each box as one line to stderr.
// FERROLINK_MSGBOX_ANSWERS="6,7,2" answers the next boxes of the process in
// that order (then the default button again).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

// Buttons (the low four bits of the style).
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbButtonMask = 0xF;
// Icons.
inline constexpr uint32_t kMbIconStop = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
// Default button (the first when none is given).
inline constexpr uint32_t kMbDefButton1 = 0x000;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefButtonMask = 0xF00;
// Modality (recorded, no effect).
inline constexpr uint32_t kMbSystemModal = 0x1000;

// Answers.
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdAbort = 3;
inline constexpr int32_t kIdRetry = 4;
inline constexpr int32_t kIdIgnore = 5;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;

struct MessageBoxRecord {
  std::string title;
  std::string text;
  uint32_t style = 0;
  int32_t answer = 0;
};

// The answers a box of this style offers, in button order ({kIdYes, kIdNo}).
std::vector<int32_t> ButtonAnswers(uint32_t style);
// The answer of the style's default button.
int32_t DefaultAnswer(uint32_t style);

// Shows (records) a box and returns its answer without blocking. A scripted
// answer the box does not offer is replaced by its default answer.
int32_t ShowMessageBox(std::string_view title, std::string_view text, uint32_t style = kMbOk);

// Every box shown in this process so far (oldest first), and clearing it.
std::vector<MessageBoxRecord> ShownMessageBoxes();
void ClearShownMessageBoxes();

// How many boxes this process has shown in all (a clearing does not count
// them back): the mark from which MessageBoxesShownSince finds the boxes of
// a call, a command or a script line.
uint64_t MessageBoxMark();
// The boxes shown since `mark` was taken, oldest first (those still kept,
// when the list was cleared in between); `markNow`, when given, receives
// the mark that follows the last of them, taken at the same instant.
std::vector<MessageBoxRecord> MessageBoxesShownSince(uint64_t mark, uint64_t* markNow = nullptr);

// A scripted sink for tests: while it lives, boxes take their answers from
// the queue (then from `fallback` when set, else the default button), and
// the boxes shown while it lives are in Shown(). Sinks nest; the newest one
// answers.
class ScopedMessageBoxSink {
 public:
  using Answerer = std::function<int32_t(const MessageBoxRecord&)>;
  explicit ScopedMessageBoxSink(std::vector<int32_t> answers = {}, Answerer fallback = nullptr);
  ~ScopedMessageBoxSink();
  ScopedMessageBoxSink(const ScopedMessageBoxSink&) = delete;
  ScopedMessageBoxSink& operator=(const ScopedMessageBoxSink&) = delete;

  void PushAnswer(int32_t answer);
  std::vector<MessageBoxRecord> Shown() const;

 private:
  friend int32_t ShowMessageBox(std::string_view, std::string_view, uint32_t);
  ScopedMessageBoxSink* previous_ = nullptr;
  std::deque<int32_t> answers_;
  Answerer fallback_;
  std::vector<MessageBoxRecord> shown_;
};

}  // namespace fl::base
