// The handheld command methods: argument checks and the command texts they
// queue for the agent. The transfer methods hand over to Transfers once the
// session is checked.
#include <exception>
#include <limits>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/civil_time.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/hotsync_admin/users.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/protocol.h"

namespace fl::synccontrol {

namespace {

// The handheld clock holds seconds since 1904 in 32 bits: the latest moment
// it can take is 2040-02-06 06:28:15, 1896589695 seconds after 1980.
constexpr int64_t kLatestHandheldSeconds = 1896589695;
// The lower bound on seconds since 1980 is the smallest signed 32-bit number, and the upper bound
// is kLatestHandheldSeconds.
constexpr int64_t kEarliestSeconds = std::numeric_limits<int32_t>::min();

}  // namespace

// Turns a desktop-style date into seconds since 1980-01-01 00:00, or returns nothing when the year
// falls outside 100 to 9999. Month and day may lie outside their ranges and roll over, and hours
// and minutes are added as they stand.
std::optional<int64_t> SecondsSince1980(int32_t year, int32_t month, int32_t day, int32_t hour,
                                        int32_t minutes) {
  // Two-digit years as the desktop's date functions read them.
  if (year >= 0 && year <= 29) year += 2000;
  if (year >= 30 && year <= 99) year += 1900;
  // Months are counted from year 0 so that month overflow carries into the year. For example, 2024
  // with month 14 gives 24301, which splits into y 2025 and m 2.
  const int64_t months = int64_t{year} * 12 + (month - 1);
  // Floor division keeps negative month counts right: -1 gives y -1 and m 12.
  const int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  const int64_t m = months - y * 12 + 1;
  if (y < 100 || y > 9999) return std::nullopt;
  // Day 0 means the last day of the previous month, and day 32 spills into the next month.
  const int64_t days = base::DaysFromCivil(static_cast<int32_t>(y), static_cast<int32_t>(m), 1) +
                       (day - 1);
  const int64_t days1980 = base::DaysFromCivil(1980, 1, 1);
  // For example, 1980-01-02 01:00 gives 1 * 86400 + 3600 = 90000.
  const int64_t seconds =
      (days - days1980) * 86400 + int64_t{hour} * 3600 + int64_t{minutes} * 60;
  // The date must stay inside the desktop's date range (years 100..9999).
  if (days < base::DaysFromCivil(100, 1, 1) || days > base::DaysFromCivil(9999, 12, 31)) {
    return std::nullopt;
  }
  return seconds;
}

// Each queuing method calls this first. Without a connected engine it calls Fail with the
// no-session error, and the caller returns that code without queuing.
bool Ferrolink::CheckSession() {
  if (engine_->Connected()) return true;
  Fail(kNoHotSyncSessionActive, kNoSessionText);
  return false;
}

int32_t Ferrolink::QueueCommandText(const std::string& text) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  queue_.Add(text, CommandQueue::Place::kEnd);
  return kNoError;
}

void Ferrolink::ExecuteThisFirst(int16_t areYouSure) {
  // Any other value leaves the queue untouched.
  if (areYouSure == kExecuteThisFirstGuard) queue_.AskFirst();
}

int32_t Ferrolink::C_Wait(int16_t seconds) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  // For example, 0 becomes 2 and 300 becomes 120.
  const int32_t s = std::clamp<int32_t>(seconds, 2, 120);
  const int32_t seq = queue_.NextSequence();
  queue_.Add("WAIT|" + std::to_string(seq) + "|" + std::to_string(s) + "|",
             CommandQueue::Place::kEnd);
  return kNoError;
}

int32_t Ferrolink::C_EndSync(int16_t forceNow) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const std::string text = "END_IT|" + std::to_string(queue_.NextSequence()) + "|";
  // A non-zero forceNow places the end command at the head of the queue, ahead of anything already
  // queued.
  queue_.Add(text, forceNow != 0 ? CommandQueue::Place::kHead : CommandQueue::Place::kEnd);
  return kNoError;
}

int32_t Ferrolink::C_SetPalmDate(int16_t year, int16_t month, int16_t day, int16_t hour,
                                 int16_t minutes) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const std::optional<int64_t> seconds = SecondsSince1980(year, month, day, hour, minutes);
  // An impossible date raises the invalid-procedure-call error and a date past the handheld clock
  // raises the overflow error; both return kTimeError and queue nothing.
  if (!seconds) {
    Fail(base::kRtInvalidProcedureCall, base::RunTimeErrorText(base::kRtInvalidProcedureCall));
    return kTimeError;
  }
  if (*seconds < kEarliestSeconds || *seconds > kLatestHandheldSeconds) {
    Fail(base::kRtOverflow, base::RunTimeErrorText(base::kRtOverflow));
    return kTimeError;
  }
  const int32_t seq = queue_.NextSequence();
  queue_.Add("SET_TIME|" + std::to_string(seq) + "|" + std::to_string(*seconds) + "|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_ClearCommandList() {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  queue_.Clear();
  return kNoError;
}

int32_t Ferrolink::C_GetPalmDir(int16_t ramRom) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const std::string result = environment_.palmRootDir + "TavGenDR.TXT";
  try {
    // Any earlier copy of the answer file is removed first; a failed delete is ignored, and the
    // command is still queued.
    base::DeleteIgnoringCase(result);
  } catch (const std::exception&) {
  }
  const int32_t seq = queue_.NextSequence();
  // The fields are the sequence, the answer file, ramRom and then 1, each closed by '|'.
  queue_.Add("PALMDIR|" + std::to_string(seq) + "|" + result + "|" + std::to_string(ramRom) + "|1|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_GetPalmDateTime() {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  queue_.Add("GETTIME|" + std::to_string(queue_.NextSequence()) + "|0",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_GetFileinfo(const std::string& palmFile) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const std::optional<std::string> name = HandheldName(palmFile);
  // '|' separates the command's fields, so a name holding one is refused just like a name
  // HandheldName cannot convert.
  if (!name || palmFile.find('|') != std::string::npos) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const int32_t seq = queue_.NextSequence();
  queue_.Add("PDBINFO|" + std::to_string(seq) + "|" + *name + "|" + environment_.palmRootDir +
                 "TavGenFI.TXT|1|" + palmFile + "|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_DeleteFile(const std::string& palmFile) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const std::optional<std::string> name = HandheldName(palmFile);
  // The same name checks as C_GetFileinfo, for the same reason.
  if (!name || palmFile.find('|') != std::string::npos) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const int32_t seq = queue_.NextSequence();
  queue_.Add("KILLPDB|" + std::to_string(seq) + "|" + *name + "|" + palmFile + "|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_GetPalmInfo() {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  const int32_t seq = queue_.NextSequence();
  queue_.Add("PALMINFO|" + std::to_string(seq) + "|" + environment_.palmRootDir + "TavGenPI.TXT|1|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::C_WaitCancel() {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  // Acts on the engine at once instead of queuing a command.
  engine_->CancelWait();
  return kNoError;
}

void Ferrolink::Z_Cdebug(int16_t value) {
  // Needs no session: the engine and the converters get the same flag, which is set only for
  // kDebugLock.
  engine_->SetDebugLock(value == kDebugLock);
  SetConvertersDebugFlag(value == kDebugLock);
}

int32_t Ferrolink::C_GetFileFromPalm(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  // The transfer methods only check the session and then return whatever transfers_ returns.
  return transfers_.Fetch(fileName);
}

// Needs no session. It writes one CRLF-ended line per user, in the form "id|name|folder", to
// TavGenUL.TXT under the data root and returns that path, or an empty string when listing or
// conversion fails.
std::string Ferrolink::C_GetPalmUsers() {
  std::string lines;
  try {
    for (const hotsync::HotSyncUser& user : hotsync::ListUsers()) {
      // Relative folders are joined to the data root, and absolute ones stay as they are.
      const std::string folder =
          !user.folder.empty() && user.folder[0] == '/' ? user.folder : environment_.palmRootDir + user.folder;
      lines += std::to_string(user.id) + "|" + user.name + "|" + folder + "\r\n";
    }
  } catch (const std::exception&) {
    return std::string();
  }
  // The list is ANSI text. A user or folder name the code page cannot hold
  // is a failure of the list: the older file stays, no "?" stands in a
  // folder's name.
  const std::optional<std::string> ansi = base::AnsiCodec::FromUtf8Exact(lines);
  // The debug note names only the first text that has no mapping.
  if (!ansi) {
    context_.Debug("TavGenUL.TXT: a user holds \"" +
                   base::AnsiCodec::FirstUnmapped(lines).value_or("") +
                   "\", which Windows-1252 cannot hold");
    return std::string();
  }
  const std::string path = environment_.palmRootDir + "TavGenUL.TXT";
  try {
    base::WriteFileAtomic(path, std::string_view(*ansi));
  } catch (const std::exception& e) {
    context_.Debug(std::string("TavGenUL.TXT: ") + e.what());
  }
  return path;
}

int32_t Ferrolink::C_SendFileToPalm(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.SendFile(fileName);
}

int32_t Ferrolink::CopyTableToPalmPilot(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.CopyTable(fileName);
}

int32_t Ferrolink::CopyAppForgeTableToPalmPilot(const std::string& database,
                                                const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.CopyAppForgeTable(database, pdbTableName);
}

int32_t Ferrolink::CopyDatabaseToPalmPilot(const std::string& database,
                                           const std::string& pdbName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.CopyDatabase(database, pdbName);
}

int32_t Ferrolink::GetTableFromPalmPilot(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.GetTable(fileName);
}

int32_t Ferrolink::GetAppForgeTableFromPalmPilot(const std::string& database,
                                                 const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.GetAppForgeTable(database, pdbTableName);
}

int32_t Ferrolink::GetDatabaseFromPalmPilot(const std::string& database,
                                            const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return transfers_.GetDatabase(database, pdbTableName);
}

// Conversion needs no session and goes straight to transfers_.
int32_t Ferrolink::Cnv_Convert() { return transfers_.Convert(); }

}  // namespace fl::synccontrol
