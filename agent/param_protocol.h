// The parameter database: how the agent asks the handheld's companion
// application for work and reads its answer.
//
// A request is one 40-byte record in a one-record database of type "DATA",
// creator "RU18" (the companion finds it by type and creator, the agent by
// name):
//   0..31  request text in the code page, then one zero byte, then blanks;
//          a text of 32 characters or more keeps its first 32 and no zero
//   32..37 "YAP12", 0
//   38     mode letter: R (compressed quick read), N (flat quick read),
//          S (unpack a transfer database now), T (set the clock),
//          U (quick directory)
//   39     0
// The companion answers in the same record: "OlduValla" at 0 and "OPOK" or
// "ERRR" at 32; a compressed quick read puts its size limit as decimal text
// at 12. The agent starts the companion once, reads the record at once and
// then every 2 s, 10 reads in all, before it gives up.
//
// The record builder and the answer parser touch no handheld; the polling
// loop takes the read as a callable so tests can script it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"

namespace fl::agent {

inline constexpr size_t kParameterRecordSize = 40;
inline constexpr int kParameterReads = 10;
inline constexpr base::Duration kParameterReadGap = std::chrono::seconds(2);
inline constexpr int32_t kTransferSizeDefault = 3000000;
inline constexpr int32_t kTransferSizeFloor = 1000000;
inline constexpr int32_t kTransferSizeCap = 20000000;
inline constexpr int32_t kErrParameters = 69991;
inline constexpr std::string_view kErrParametersText = "Can Not read parameters from HandHeld";
inline constexpr std::string_view kParamDbCreator = "RU18";
inline constexpr std::string_view kParamDbType = "DATA";

enum class ParamMode : char {
  kQuickCompressed = 'R',
  kQuickFlat = 'N',
  kUnpackNow = 'S',
  kSetTime = 'T',
  kQuickDir = 'U',
};

// The 40 bytes of a request; `text` is UTF-8 and goes out in the code page.
std::vector<uint8_t> BuildParameterRecord(std::string_view text, ParamMode mode);

struct ParameterAnswer {
  enum Kind { kNone, kOk, kError } kind = kNone;
  // For kOk: the transfer size limit the answer gives (3,000,000 when it
  // gives none below 1,000,000; at most 20,000,000).
  int32_t maxTransferSize = 0;
};

// Reads record 0 as the companion left it. kNone: no answer yet (a short
// record, the request itself, junk).
ParameterAnswer ParseParameterAnswer(std::span<const uint8_t> record);

// Polls for the answer: `read` gives record 0 (nothing when it cannot be
// read); the first read is at once, then one every 2 s on `clock`, while
// `pump` runs the desktop's messages. Returns the first answer that is not
// kNone, or kNone after 10 reads.
ParameterAnswer PollParameterAnswer(
    base::Clock& clock, const std::function<void(base::Duration)>& pumpFor,
    const std::function<std::optional<std::vector<uint8_t>>()>& read);

}  // namespace fl::agent
