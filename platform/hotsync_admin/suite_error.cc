/*
 * Builds Sync Suite errors and the per-process fault plan. SuiteError fills a zero number with
 * kErrHandheld and an empty description with SuiteErrorText. Raise adds details to the standard
 * text. FaultPlan::Check, reached through Faults(), counts each call and throws the planned
 * SuiteError, while FailNth, FailAlways and Clear set or drop plans under the same mutex.
 */
#include "platform/hotsync_admin/suite_error.h"

namespace fl::syncsuite {

namespace {
// A failure always has a number and a text, and what() tells the same.
int32_t NonZero(int32_t number) { return number != 0 ? number : kErrHandheld; }
std::string Described(int32_t number, std::string description) {
  return description.empty() ? SuiteErrorText(number) : std::move(description);
}
}  // namespace

// what() reads "description (number)" with the number in signed decimal: kErrNotFound with no
// description gives "Database not found (-2147220990)". number_ is declared first, so it is set
// before description_ reads it.
SuiteError::SuiteError(int32_t number, std::string description)
    : std::runtime_error(Described(NonZero(number), description) + " (" +
                         std::to_string(NonZero(number)) + ")"),
      number_(NonZero(number)),
      description_(Described(number_, std::move(description))) {}

std::string SuiteErrorText(int32_t number) {
  switch (number) {
    case kErrInvalidName: return "Invalid database name";
    case kErrNotFound: return "Database not found";
    case kErrAlreadyExists: return "Database already exists";
    case kErrReadOnly: return "Database is read-only";
    case kErrDatabaseOpen: return "Database is open";
    case kErrStorageFull: return "Not enough storage on the handheld";
    case kErrIndexOutOfRange: return "Record index out of range";
    case kErrRecordNotFound: return "Record not found";
    case kErrRecordDeleted: return "Record has no data";
    case kErrTooLarge: return "Record or block too large";
    case kErrInvalidArgument: return "Invalid argument";
    case kErrWrongAdapter: return "Wrong adapter for this database";
    case kErrAdapterClosed: return "Adapter is closed";
    case kErrAppNotFound: return "Application not found on the handheld";
    case kErrAppFailed: return "Application failed on the handheld";
    case kErrNoSuchUser: return "No such HotSync user";
    case kErrAlreadyQueued: return "A file of that name is already queued for installation";
    case kErrFileNotFound: return "File not found";
    case kErrFileIo: return "Cannot copy the file";
    case kErrNoSuchCard: return "No such card on the handheld";
    case kErrNotConnected: return "No handheld is connected";
    case kErrOpenConflict: return "Database is opened for writing elsewhere";
    case kErrHandheld: return "Handheld error";
    case kErrNoUsers: return "HotSync users are not available";
    case kErrInjected: return "Simulated failure";
    default: return "Unknown Sync Suite error";
  }
}

void Raise(int32_t number) { throw SuiteError(number, SuiteErrorText(number)); }

// Example: Raise(kErrFileNotFound, "/tmp/a.prc") describes "File not found: /tmp/a.prc"; an empty
// detail gives the plain text.
void Raise(int32_t number, const std::string& detail) {
  throw SuiteError(number, detail.empty() ? SuiteErrorText(number)
                                          : SuiteErrorText(number) + ": " + detail);
}

const char* CallName(Call call) {
  static const char* const kNames[] = {
      "DbQuery.ListNames", "DbQuery.Information", "DbQuery.Open", "DbQuery.CreateRecordDatabase",
      "DbQuery.CreateResourceDatabase", "DbQuery.Delete",
      "Info.Name", "Info.Creator", "Info.Type", "Info.Version", "Info.Attributes", "Info.Value1",
      "Info.Created", "Info.Modified", "Info.BackedUp", "Info.Value2", "Info.AppInfoSize",
      "Info.SortInfoSize",
      "Record.ReadByIndex", "Record.ReadNext", "Record.Write", "Record.PreDelete", "Record.AppInfo",
      "Record.SortInfo", "Record.Close", "Record.Setting", "Record.EndOfRecords", "Record.Count",
      "Record.WriteAppInfo", "Record.WriteSortInfo",
      "Resource.Write", "Resource.Setting", "Resource.Read", "Resource.Count",
      "System.VersionPair1", "System.VersionPair2", "System.CallApplication",
      "System.HandheldUser", "System.CardInfo", "System.SyncInfo", "System.Clock",
      "System.Value", "System.Text",
      "Card.ValueA", "Card.ValueB", "Card.ValueC", "Card.Text", "Card.ValueD", "Card.ValueE",
      "User.IdByName", "User.IdByFolder", "User.RootFolder", "User.FolderById", "User.NameById",
      "User.Count", "User.Ids",
      "Install.Install", "Install.SecondOperation",
      "Utility.Swap16", "Utility.Swap32", "Utility.CodeText", "Utility.CreatorValue",
  };
  // The names must follow the enum's order; this check catches only a wrong count, not two swapped
  // names.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Call::kCount));
  const auto i = static_cast<size_t>(call);
  // Values past the table, such as kCount, give "?".
  return i < static_cast<size_t>(Call::kCount) ? kNames[i] : "?";
}

void FaultPlan::FailNth(Call call, uint32_t nth, std::optional<SuiteError> error) {
  std::lock_guard lock(mu_);
  Plan p;
  // An nth of 0 counts as 1. With nth 3, Check lowers remaining 3→2→1→0, so the third call fails.
  p.remaining = nth == 0 ? 1 : nth;
  // Without an error, the Plan's default, kErrInjected "Simulated failure", stays.
  if (error) p.error = *error;
  plans_[call] = p;
}

void FaultPlan::FailAlways(Call call, std::optional<SuiteError> error) {
  std::lock_guard lock(mu_);
  Plan p;
  p.always = true;
  if (error) p.error = *error;
  plans_[call] = p;
}

void FaultPlan::Clear() {
  std::lock_guard lock(mu_);
  plans_.clear();
  // Counts are reset along with the plans, so Count afterwards starts at 0.
  counts_.clear();
}

uint32_t FaultPlan::Count(Call call) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

void FaultPlan::Check(Call call) {
  std::lock_guard lock(mu_);
  // Calls are counted before any throw, so failed calls count too.
  counts_[call]++;
  auto it = plans_.find(call);
  if (it == plans_.end()) return;
  Plan& p = it->second;
  // An always plan stays in place and throws a copy of its error each time.
  if (p.always) throw p.error;
  if (--p.remaining == 0) {
    // The error is copied before erase destroys the plan. The plan is then gone, so later calls
    // pass.
    SuiteError e = p.error;
    plans_.erase(it);
    throw e;
  }
}

FaultPlan& Faults() {
  // A function-local static: built on first use, with initialization the language makes
  // thread-safe, and shared by the whole process.
  static FaultPlan plan;
  return plan;
}

}  // namespace fl::syncsuite
