// Errors of the Sync Suite objects, and the hook with which tests make any
// chosen call fail.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace fl::syncsuite {

// A failed Suite call: the Suite's error number (never 0) and description
// (never empty). Every operation of every object raises this and nothing
// else.
class SuiteError : public std::runtime_error {
 public:
  SuiteError(int32_t number, std::string description);
  int32_t Number() const { return number_; }
  const std::string& Description() const { return description_; }

 private:
  int32_t number_;
  std::string description_;
};

// The Suite's error numbers (interface errors, 0x8004xxxx as signed 32-bit
// values) with their descriptions (SuiteErrorText).
inline constexpr int32_t kErrInvalidName = int32_t(0x80040201u);      // "Invalid database name"
inline constexpr int32_t kErrNotFound = int32_t(0x80040202u);         // "Database not found"
inline constexpr int32_t kErrAlreadyExists = int32_t(0x80040203u);    // "Database already exists"
inline constexpr int32_t kErrReadOnly = int32_t(0x80040204u);         // "Database is read-only"
inline constexpr int32_t kErrDatabaseOpen = int32_t(0x80040205u);     // "Database is open"
inline constexpr int32_t kErrStorageFull = int32_t(0x80040206u);      // "Not enough storage on the handheld"
inline constexpr int32_t kErrIndexOutOfRange = int32_t(0x80040207u);  // "Record index out of range"
inline constexpr int32_t kErrRecordNotFound = int32_t(0x80040208u);   // "Record not found"
inline constexpr int32_t kErrRecordDeleted = int32_t(0x80040209u);    // "Record has no data"
inline constexpr int32_t kErrTooLarge = int32_t(0x8004020Au);         // "Record or block too large"
inline constexpr int32_t kErrInvalidArgument = int32_t(0x8004020Bu);  // "Invalid argument"
inline constexpr int32_t kErrWrongAdapter = int32_t(0x8004020Cu);     // "Wrong adapter for this database"
inline constexpr int32_t kErrAdapterClosed = int32_t(0x8004020Du);    // "Adapter is closed"
inline constexpr int32_t kErrAppNotFound = int32_t(0x8004020Eu);      // "Application not found on the handheld"
inline constexpr int32_t kErrAppFailed = int32_t(0x8004020Fu);        // "Application failed on the handheld"
inline constexpr int32_t kErrNoSuchUser = int32_t(0x80040210u);       // "No such HotSync user"
inline constexpr int32_t kErrAlreadyQueued = int32_t(0x80040211u);    // "A file of that name is already queued for installation"
inline constexpr int32_t kErrFileNotFound = int32_t(0x80040212u);     // "File not found"
inline constexpr int32_t kErrFileIo = int32_t(0x80040213u);           // "Cannot copy the file"
inline constexpr int32_t kErrNoSuchCard = int32_t(0x80040214u);       // "No such card on the handheld"
inline constexpr int32_t kErrNotConnected = int32_t(0x80040215u);     // "No handheld is connected"
inline constexpr int32_t kErrOpenConflict = int32_t(0x80040216u);     // "Database is opened for writing elsewhere"
inline constexpr int32_t kErrHandheld = int32_t(0x80040217u);         // "Handheld error"
inline constexpr int32_t kErrNoUsers = int32_t(0x80040218u);          // "HotSync users are not available"
inline constexpr int32_t kErrInjected = int32_t(0x8004021Fu);         // "Simulated failure"

// The description of one of the numbers above ("Unknown Sync Suite error"
// for others).
std::string SuiteErrorText(int32_t number);
// SuiteError(number, SuiteErrorText(number)).
[[noreturn]] void Raise(int32_t number);
// The same with a detail appended to the description ("...: detail").
[[noreturn]] void Raise(int32_t number, const std::string& detail);

// Every operation of every object, for fault injection.
enum class Call : uint16_t {
  kQueryListNames, kQueryInformation, kQueryOpen, kQueryCreateRecordDatabase,
  kQueryCreateResourceDatabase, kQueryDelete,
  kInfoName, kInfoCreator, kInfoType, kInfoVersion, kInfoAttributes, kInfoValue1, kInfoCreated,
  kInfoModified, kInfoBackedUp, kInfoValue2, kInfoAppInfoSize, kInfoSortInfoSize,
  kRecordReadByIndex, kRecordReadNext, kRecordWrite, kRecordPreDelete, kRecordAppInfo,
  kRecordSortInfo, kRecordClose, kRecordSetting, kRecordEndOfRecords, kRecordCount,
  kRecordWriteAppInfo, kRecordWriteSortInfo,
  kResourceWrite, kResourceSetting, kResourceRead, kResourceCount,
  kSystemVersionPair1, kSystemVersionPair2, kSystemCallApplication, kSystemHandheldUser,
  kSystemCardInfo, kSystemSyncInfo, kSystemClock, kSystemValue, kSystemText,
  kCardValueA, kCardValueB, kCardValueC, kCardText, kCardValueD, kCardValueE,
  kUserIdByName, kUserIdByFolder, kUserRootFolder, kUserFolderById, kUserNameById, kUserCount,
  kUserIds,
  kInstall, kInstallSecond,
  kUtilitySwap16, kUtilitySwap32, kUtilityCodeText, kUtilityCreatorValue,
  kCount
};
const char* CallName(Call call);

// The process's plan of injected failures. Every Suite operation asks it
// first (Check) and raises what it returns. Thread-safe.
class FaultPlan {
 public:
  // The nth call of that kind from now on (1 = the next) fails with `error`
  // (default: kErrInjected). Setting a call again replaces its plan.
  void FailNth(Call call, uint32_t nth = 1, std::optional<SuiteError> error = std::nullopt);
  // Every call of that kind fails until Clear.
  void FailAlways(Call call, std::optional<SuiteError> error = std::nullopt);
  void Clear();
  // How many calls of that kind were made since the last Clear.
  uint32_t Count(Call call) const;
  // Counts the call and throws when it is planned to fail.
  void Check(Call call);

 private:
  struct Plan {
    uint32_t remaining = 0;  // fail when it reaches 1; 0 = always
    bool always = false;
    SuiteError error{kErrInjected, "Simulated failure"};
  };
  mutable std::mutex mu_;
  std::map<Call, Plan> plans_;
  std::map<Call, uint32_t> counts_;
};

FaultPlan& Faults();

}  // namespace fl::syncsuite
