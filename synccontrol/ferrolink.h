// The sync control Ferrolink: what a host program places on its form to drive
// a HotSync. It queues handheld commands for its host, talks to the sync agent
// through its mailbox window, and tells the host what happens through the
// events of FerrolinkEvents.
//
// One class serves both builds of the control: the public Kestramil build and
// the Veltrane build behind the facade (wider extension lines in Kestramil;
// the logo file "FerroSet.Fss" and "Info8"/"Info9" only in Veltrane).
//
// The container calls InitProperties (a new control) or ReadProperties (a
// control loaded from its saved property bag) once, right after
// construction; both do the control's start-up work. WriteProperties fills a
// bag for the container to keep.
//
// Everything runs on the host's thread, from inside the host's pump of its
// Desktop. The handheld command methods never throw: they return an
// E_ConduitErrors value and set LastError/LastErrorText on failure only.
// Property assignments and the conduit-administration methods raise their
// errors as com::ComError (number, source, description). An exception thrown
// by the host inside an event is caught and the session goes on.
//
// A host may destroy the control at any time, also from inside one of its
// events: the control then stops where the event returned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/com/dispatch.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/command_queue.h"
#include "synccontrol/conduit_admin.h"
#include "synccontrol/table_converters.h"

namespace fl::synccontrol {

enum class Build : uint8_t { kKestramil, kVeltrane };

// E_ConduitErrors values produced so far.
enum ConduitError : int32_t {
  kNoError = 0,
  kNoHotSyncSessionActive = 1,
  kFilePathError = 3,
  kNotPalmFile = 4,
  kOnlyPdbWithoutQuickMode = 5,
  kTimeError = 6,
  kConvertError = 7,
  kNotSupportedDatabase = 8,
  kPdbTypeNotSupported = -1,
};

// PalmPdbType: the handheld table formats of the conversions.
enum PalmPdbType : int16_t {
  kPdbAppForge = 123,
  kPdbMarbolinth = 125,
  kPdbQuillet = 127,
  kPdbQuillet31S = 128,
  kPdbQuillet31E = 129,
  kPdbQuillet35S = 130,
  kPdbQuillet35E = 131,
  kPdbQuillet41 = 132,
  kPdbQuillet51 = 133,
  kPdbOther = 1125,
};

// C_CommandType.
enum CommandType : int32_t {
  CT_Unknown = -1,
  CT_ClearCommandList = 0,
  CT_DeleteFile = 1,
  CT_EndSync = 2,
  CT_GetFileFromPalm = 3,
  CT_GetFileinfo = 4,
  CT_GetPalmDir = 5,
  CT_GetPalmInfo = 6,
  CT_GetPalmUsers = 7,
  CT_SendFileToPalm = 8,
  CT_StartProgram = 9,
  CT_Wait = 10,
  CT_SetPalmDate = 11,
  CT_GetPalmDate = 12,
  CT_CopyTableToPalmPilot = 13,
  CT_GetTableFromPalmPilot = 14,
  CT_CopyAppForgeTableToPalmPilot = 15,
  CT_GetAppForgeTableFromPalmPilot = 16,
  CT_CopyPcDatabaseToPalmPilot = 17,
  CT_GetPcDatabaseFromPalmPilot = 18,
};

inline constexpr std::string_view kNoSessionText = "No Hotsync Session Active";
inline constexpr std::string_view kCompleteFilenameText =
    "Complete Filename must be given,Like C:\\MYDATA\\Myusers.pdb";
inline constexpr std::string_view kNotPalmFileText = "Not a palm file";
inline constexpr std::string_view kOnlyPdbText =
    "Wihout quick Mode only Getting Pdb files is possible";
inline constexpr std::string_view kCancelledText = "Hotsync Cancelled";
inline constexpr std::string_view kFilePathNotFoundText = "File Path Not found";
inline constexpr std::string_view kNotSupportedDatabaseText = "Not Supported Database";
inline constexpr std::string_view kPdbTypeNotSupportedText = "Pdb Type Not Supported";

// The number a host passes to ExecuteThisFirst.
inline constexpr int16_t kExecuteThisFirstGuard = 7331;
// The value of Z_Cdebug that opens a debug session (commands queue, nothing
// is sent).
inline constexpr int16_t kDebugLock = 29635;
// The debug session's agent window: never a real window.
inline constexpr desktop::Hwnd kDebugSessionWindow = 1;

// The event interface __Ferrolink, in the order of its declaration.
class FerrolinkEvents {
 public:
  virtual ~FerrolinkEvents() = default;
  virtual void HSyncExecutingComNotify(const std::string& executingCommand, int16_t direction) {
    (void)executingCommand, (void)direction;
  }
  virtual void HSyncStart(const std::string& userName, int32_t userId,
                          const std::string& userLocalPath, int32_t syncType,
                          int32_t& cancelSync) {
    (void)userName, (void)userId, (void)userLocalPath, (void)syncType, (void)cancelSync;
  }
  virtual void HSyncEnd() {}
  virtual void HSyncWantsCommand() {}
  virtual void HSyncCompletedCommand(int32_t commandType, const std::string& commandText,
                                     const std::string& returnParameter, int32_t errorState,
                                     const std::string& errorText) {
    (void)commandType, (void)commandText, (void)returnParameter, (void)errorState,
        (void)errorText;
  }
};

// What the container tells the control.
class ControlSite {
 public:
  virtual ~ControlSite() = default;
  // Run mode (true) or design mode (false).
  virtual bool UserMode() const { return true; }
  // Debug lines (DebugStop, caught host exceptions, the debug switch's boxes).
  virtual void DebugLine(std::string_view text) { (void)text; }
  // A persisted property changed: the container saves the control later.
  virtual void PropertyChanged(std::string_view name) { (void)name; }
};

struct FerrolinkOptions {
  Build build = Build::kKestramil;
  // The desktop of the host's process; nullptr: desktop::Current().
  desktop::Desktop* desktop = nullptr;
  // The host's form; the control's windows are created under it. kNoWindow:
  // the control makes a top-level window of its own to hold its mailbox.
  desktop::Hwnd parent = desktop::kNoWindow;
  ControlSite* site = nullptr;       // nullptr: always run mode, no debug lines
  FerrolinkEvents* events = nullptr; // may be set later with SetEvents
  // HotSync Manager's conduit registrations and the start of outside
  // programs; nullptr: MakeHotSyncConduitManager() and MakeDetachedStarter().
  // Given ones must outlive the control.
  ConduitManager* conduitManager = nullptr;
  ProgramStarter* programStarter = nullptr;
  // The table converters; nullptr: LibraryTableConverters(). A given set
  // must outlive the control.
  TableConverters* converters = nullptr;
};

class Ferrolink {
 public:
  explicit Ferrolink(const FerrolinkOptions& options);
  // Sends the farewell "ENDBRUTA|OK|" when a session is active.
  virtual ~Ferrolink();
  Ferrolink(const Ferrolink&) = delete;
  Ferrolink& operator=(const Ferrolink&) = delete;

  virtual void SetEvents(FerrolinkEvents* events);
  virtual Build GetBuild() const { return build_; }
  virtual desktop::Hwnd MailboxHandle() const { return mailbox_; }

  // ---- Persistence (the container's three handlers) ----
  // A new control: the defaults of a new instance, the conduit-file presence
  // flags, the agent's registration and the backup-conduit query.
  virtual void InitProperties();
  // A control loaded from its bag: every key with its load default, then the
  // whole start-up work (compression, work folder, PalmRootDir, sequence
  // number 1, registration, debug switch). A value that cannot be converted
  // to its holder leaves the holder as it was; no step stops the others.
  virtual void ReadProperties(const com::PropertyBag& bag);
  // Writes every key with its save default. Raises the bag's error for a
  // refused key: the Kestramil build stops there, the Veltrane build writes
  // every other key first.
  virtual void WriteProperties(com::PropertyBag& bag);

  // The dispatch interface _Ferrolink: every property and method by name,
  // with its help text.
  virtual com::Dispatch& Dispatch();

  // ---- Properties of _Ferrolink ----
  // A setter raises com::ComError where the property raises an error, and
  // tells the site which persisted property changed.
  virtual uint8_t AutoStartIndex() const { return autoStartIndex_; }
  virtual void SetAutoStartIndex(uint8_t value);  // ignored; marks the property changed
  virtual std::string AutoStartExeName();
  virtual void SetAutoStartExeName(std::string_view path);  // -2789 without a conduit name
  virtual std::string AutoStartConduitName() const { return autoStartConduitName_; }
  virtual void SetAutoStartConduitName(std::string_view name);
  // The instance suffix that keys this control's start-program entry.
  virtual std::string AutoStartConduitParent() const { return autoStartParent_; }
  virtual int16_t DbfCodePage() const;
  virtual void SetDbfCodePage(int16_t value);  // clamped to 0..255, the same value as FoxProCP
  virtual std::string QL_Versions();            // computed at the first read
  virtual bool UniCodeStr() const;
  virtual void SetUniCodeStr(bool value);
  virtual bool StayConnected() const { return stayConnected_; }
  virtual void SetStayConnected(bool value);
  virtual int32_t Priority() const { return priority_; }
  virtual void SetPriority(int32_t value);  // <0 -> 0, 5397 -> 3, >2 -> 2
  virtual std::string LastErrorText() const { return lastErrorText_; }
  virtual int32_t LastError() const { return lastError_; }
  // The HotSync data root, ending with a separator.
  virtual std::string PalmRootDir() const { return palmRootDir_; }
  virtual void SetPalmRootDir(std::string_view value);  // ignored; marks the property changed
  virtual int16_t QuickSend() const { return quickSend_; }
  // Overflow (6) outside 16 bits; clamped to 0..3; without compression
  // anything but 3 stores 3 and raises -2147221004.
  virtual void SetQuickSend(int32_t value);
  virtual int16_t QuickGet() const { return quickGet_; }
  // Clamped to 0..2; without compression 0 stores 1 and raises -2147221004.
  virtual void SetQuickGet(int32_t value);
  virtual int32_t MaxPdbSize() const { return maxPdbSize_; }
  virtual void SetMaxPdbSize(int32_t value);  // clamped to 3000000..10000000
  virtual std::string ConduitCreatorID() const { return admin_.CreatorId(); }
  virtual std::string Info() const { return info_; }
  virtual int32_t P_UserID() const { return userId_; }
  virtual std::string P_UserPath() const { return userPath_; }
  virtual std::string P_UserName() const { return userName_; }
  virtual int32_t StopWatch() const { return stopWatch_; }
  // The read-only members' assignment: 387 at design time, 382 at run time.
  [[noreturn]] virtual void AssignReadOnly() const;
  virtual int16_t QL_Version() const { return qlVersion_; }
  virtual void SetQL_Version(int32_t value);  // 30, 31, 34, 35, 40 or 50, else -4568
  virtual std::string Activex_Version() const;
  virtual std::string AConduit_Version() const { return agentVersion_; }
  virtual std::string QL_CreatorID() const { return qlCreatorId_; }
  virtual void SetQL_CreatorID(std::string_view value);  // four characters, else -4569
  virtual int16_t QL_VerMajor() const { return qlVerMajor_; }
  virtual void SetQL_VerMajor(int16_t value);  // clamped to 0..99
  virtual int16_t QL_VerMinor() const { return qlVerMinor_; }
  virtual void SetQL_VerMinor(int16_t value);  // clamped to 0..99
  // The agent's debug-log switch in the settings store.
  virtual int16_t Cdebug() const;
  virtual void SetCdebug(int16_t value);  // 387 at design time
  virtual bool BackupConduitDisabled();
  virtual void SetBackupConduitDisabled(bool value);
  virtual int16_t MdbVersion() const;
  virtual void SetMdbVersion(int32_t value);  // overflow outside 16 bits; non-zero stores 1
  virtual std::string AppF_TYPE() const { return appfType_; }
  virtual void SetAppF_TYPE(std::string_view value);  // ignored unless 4 characters after trimming
  virtual std::string AppF_CRID() const { return appfCrid_; }
  virtual void SetAppF_CRID(std::string_view value);
  virtual std::string Cnv_CRID() const { return cnvCrid_; }
  virtual void SetCnv_CRID(std::string_view value);  // held at 4 characters
  virtual std::string Cnv_TYPE() const { return cnvType_; }
  virtual void SetCnv_TYPE(std::string_view value);
  virtual int16_t Cnv_PdbType() const { return cnvPdbType_; }
  virtual void SetCnv_PdbType(int32_t value);  // overflow outside 16 bits
  virtual std::string Cnv_InputFile() const { return cnvInputFile_; }
  virtual void SetCnv_InputFile(std::string_view value);
  virtual std::string Cnv_OutPutFile() const { return cnvOutputFile_; }
  virtual void SetCnv_OutPutFile(std::string_view value);
  virtual std::string Cnv_Extraparameter(int32_t n) const;  // n = 1..4
  virtual void SetCnv_Extraparameter(int32_t n, std::string_view value);
  virtual int16_t FoxProCP() const { return DbfCodePage(); }
  virtual void SetFoxProCP(int16_t value);  // clamped to 0..255

  // ---- Handheld-extension settings, published at CONNECT ----
  virtual std::string HeINFO_line(int32_t line) const;  // line 1..5, at its fixed width
  virtual void SetHeINFO_line(int32_t line, std::string_view text);
  virtual std::string HeStartApp() const { return heStartApp_; }
  virtual void SetHeStartApp(std::string_view text);  // ignored unless 4 characters after trimming
  virtual std::string HeTransferPdbName() const { return heTransferPdbName_; }
  // Raises 19789 when fewer than 8 characters remain after trimming.
  virtual void SetHeTransferPdbName(std::string_view text);
  virtual bool HeBeep() const { return heBeep_; }  // Veltrane build
  virtual void SetHeBeep(bool value);
  // The logo picture (Veltrane build). Setting it raises 382 at run time
  // unless the control is being loaded, and 481 for a picture that cannot
  // be read; outside loading it rebuilds the logo bytes.
  virtual com::Picture HePalmLogo() const { return logoPicture_; }
  virtual void SetHePalmLogo(const com::Picture& picture);
  virtual std::vector<uint8_t> LogoBytes() const { return logoBytes_; }

  // ---- Conduit administration ----
  // -789 "Change Creator" for a creator that is not four characters or a
  // wrong guard number.
  virtual void Z_ChangeMainCreatorForConduit(std::string_view newCreatorId, int32_t magicNumber);
  virtual int32_t HS_ConduitGetCount();
  virtual int32_t HS_ConduitApply();
  virtual int32_t HS_RestartHotSyncMgr(int32_t startFlags = 0);
  virtual std::string HS_ConduitGetCreator(int32_t conduitIndex);
  virtual std::string HS_ConduitGetDispLayName(int32_t conduitIndex);
  virtual int32_t HS_ConduitDisable(std::string_view conduitCreatorId);
  virtual int32_t HS_ConduitEnable(std::string_view conduitCreatorId);
  virtual std::string HS_ConduitGetFileName(int32_t conduitIndex);

  // ---- Handheld command methods ----
  virtual void ExecuteThisFirst(int16_t areYouSure);
  virtual int32_t C_Wait(int16_t seconds);
  virtual int32_t C_EndSync(int16_t forceNow = 0);
  virtual int32_t C_SetPalmDate(int16_t year, int16_t month, int16_t day, int16_t hour,
                                int16_t minutes);
  virtual int32_t C_ClearCommandList();
  virtual int32_t C_GetPalmDir(int16_t ramRom);
  virtual int32_t C_GetPalmDateTime();
  virtual int32_t C_GetFileinfo(const std::string& palmFile);
  virtual int32_t C_DeleteFile(const std::string& palmFile);
  virtual std::string C_GetPalmUsers();
  virtual int32_t C_GetPalmInfo();
  virtual int32_t C_WaitCancel();
  virtual void Z_Cdebug(int16_t value);
  virtual int32_t C_GetFileFromPalm(const std::string& fileName);
  // Copies a ".pdb", ".prc" or ".pqa" file into the work folder (a record
  // database without its sort-info block) and queues "TO_PALM" for it with
  // the flags of QuickSend (send_file.cc).
  virtual int32_t C_SendFileToPalm(const std::string& fileName);
  // ---- Table and database transfers (table_transfers.cc) ----
  virtual int32_t CopyTableToPalmPilot(const std::string& fileName);
  virtual int32_t CopyAppForgeTableToPalmPilot(const std::string& database,
                                               const std::string& pdbTableName);
  virtual int32_t CopyDatabaseToPalmPilot(const std::string& database, const std::string& pdbName);
  virtual int32_t GetTableFromPalmPilot(const std::string& fileName);
  virtual int32_t GetAppForgeTableFromPalmPilot(const std::string& database,
                                                const std::string& pdbTableName);
  virtual int32_t GetDatabaseFromPalmPilot(const std::string& database,
                                           const std::string& pdbTableName);

  // Converts Cnv_InputFile (a ".mdb" or ".dbf" table, or a ".pdb") in the
  // format Cnv_PdbType names; needs no session and never throws.
  virtual int32_t Cnv_Convert();
  virtual void ZZ_DeneFile(const std::vector<std::string>& pars = {}) { (void)pars; }

  // Tools and tests: queues a command text exactly as given (session check
  // only; the sequence number is not touched).
  virtual int32_t QueueCommandText(const std::string& text);

  // ---- Introspection for hosts and tests ----
  virtual std::vector<std::string> QueuedCommands() const { return queue_.Texts(); }
  virtual int32_t SequenceNumber() const { return queue_.Sequence(); }
  virtual bool SessionActive() const { return active_ != desktop::kNoWindow; }
  virtual std::string WorkFolder() const { return workFolder_; }
  // 1 when the compression library answered at the last load, else 0.
  virtual int32_t CompressionFlag() const { return compression_; }
  // The hidden debug mode, switched on at load by the setting
  // "Ferrolink"/"Debug"/"Value" = 5397.
  virtual bool DebugSwitch() const { return debugSwitch_; }

 private:
  enum class Step : uint8_t { kNone, kAskFor, kGettDone, kDoneOk, kDoneErr, kEnd, kEndCancel };

  void OnMailboxChange(desktop::Hwnd self);
  void HandleMessage(const std::vector<std::string>& fields);
  void HandlePrio(const std::vector<std::string>& fields);
  void HandleConnect(const std::vector<std::string>& fields);
  bool AcceptUserFolder(const std::string& given, std::string* folder) const;
  void PublishExtensionSettings(const std::string& folder);
  void DeleteTransferLeftovers(const std::string& folder);
  void OnTimer();
  void RunStep(Step step);
  void RunAskFor();
  void RunCompletion(Step step);
  void RunEnd(bool cancelled);
  // Runs a pending END or ENDCANCEL step at once; false when the host
  // destroyed the control inside HSyncEnd.
  bool ReportEndedSession();
  void Arm(Step step);
  // A send of the session's steps: skipped once END/ENDCANCEL arrived; a
  // failed send arms the END step. True when delivered (or skipped).
  bool StepSend(std::string_view text);
  // An inline answer (PRIO, ALIVE, CONNECT): a failed send arms END.
  void AnswerSend(desktop::Hwnd to, std::string_view text);
  void UpdateStopWatch();
  void DropSession();  // forget the agent without HSyncEnd
  void StartSession();

  // Results of a completed command (current command).
  std::string GetOldCommandParam(int32_t& commandType, std::string& secondText,
                                 int32_t& conversionError);
  bool NotifyExecutingCommand();
  void ConvertFetched(const std::string& pdb, const std::string& target, int64_t type,
                      bool agentError, int32_t& commandType, std::string& secondText,
                      int32_t& conversionError);
  void StampDbfCodePage(const std::string& path);

  TableConverters& Converters();
  int32_t QueueConvertedPdb(const std::string& pdb, const std::string& field5,
                            std::string_view marker);
  int32_t FetchTable(const std::string& database, const std::string& pdbTableName, int16_t type,
                     bool marbolinthOnly);
  int32_t FetchWithConversion(const std::string& local, const std::string& target, int16_t type);
  std::string ConversionFolder();

  // Command methods' helpers.
  bool CheckSession();
  void Fail(int32_t number, std::string_view text);

  // Events, each guarded against host exceptions.
  bool RaiseExecuting(const std::string& text, int16_t direction);
  bool RaiseStart(const std::string& name, int32_t id, const std::string& path, int32_t type,
                  int32_t& cancel);
  bool RaiseEnd();
  bool RaiseWantsCommand();
  bool RaiseCompleted(int32_t type, const std::string& text, const std::string& ret,
                      int32_t errorState, const std::string& errorText);
  void HostFailed(std::string_view event);
  void Debug(std::string_view text);

  // Properties and their persistence.
  void Changed(std::string_view name);
  bool UserMode() const { return site_ == nullptr || site_->UserMode(); }
  size_t LineWidth(int32_t line) const;
  void SetWorkFolder();
  void ReadPresenceFlags();
  void ReadDebugSwitch();
  void LoadCompression();
  void LoadPalmRootDir();
  std::string InstanceSuffix() const;
  std::string SuffixSaveDefault() const;
  void SetNewInstanceHolders();
  void ReadHolders(const com::PropertyBag& bag);

  Build build_;
  desktop::Desktop* desktop_;
  ControlSite* site_;
  FerrolinkEvents* events_;
  desktop::Hwnd form_ = desktop::kNoWindow;  // our own holder, when we made one
  desktop::Hwnd control_ = desktop::kNoWindow;
  desktop::Hwnd mailbox_ = desktop::kNoWindow;
  desktop::TimerId timer_ = 0;
  bool timerArmed_ = false;

  // Session state.
  desktop::Hwnd answerWindow_ = desktop::kNoWindow;
  desktop::Hwnd active_ = desktop::kNoWindow;
  Step pending_ = Step::kNone;
  bool waitRunning_ = false;
  base::Duration commandStart_{0};
  int32_t stopWatch_ = 0;
  int32_t agentError_ = 0;
  std::string agentErrorText_;
  std::string handheldDate_;
  int32_t lastError_ = 0;
  std::string lastErrorText_;
  int32_t userId_ = 0;
  std::string userPath_;
  std::string userName_;
  std::string agentVersion_;
  CommandQueue queue_;

  // Guards of the step machine.
  bool stepRunning_ = false;
  Step runningStep_ = Step::kNone;
  bool sendingAskForAnswer_ = false;  // inside the send of a command, STARTP or END|OK|
  bool sendingConfirm_ = false;       // inside the send of "Confirm"
  bool terminalSeen_ = false;         // END or ENDCANCEL arrived, its step not yet run
  bool commandOut_ = false;           // a command text went out, its DONE not yet in
  uint64_t sessionGeneration_ = 0;    // changes whenever a session starts or is dropped
  // False once the control is destroyed; code that raised an event checks it
  // before it touches the control again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Conduit administration and the dispatch interface.
  TableConverters* converters_ = nullptr;
  ConduitAdmin admin_;
  std::unique_ptr<com::Dispatch> dispatch_;

  // Properties (the values of a new instance until InitProperties or
  // ReadProperties runs).
  int32_t priority_ = 0;
  bool stayConnected_ = false;
  int32_t maxPdbSize_ = 10000000;
  int16_t quickGet_ = 0;
  int16_t quickSend_ = 0;
  std::string palmRootDir_;
  std::string workFolder_;
  uint8_t autoStartIndex_ = 1;
  std::string autoStartConduitName_;
  std::string autoStartParent_;
  std::string info_;
  int16_t qlVersion_ = 40;
  std::string qlCreatorId_ = "LBQL";
  int16_t qlVerMajor_ = 0;
  int16_t qlVerMinor_ = 0;
  std::optional<std::string> qlVersions_;
  std::string appfType_ = "DATA";
  std::string appfCrid_ = "LBQL";
  std::string cnvCrid_ = "XXXX";
  std::string cnvType_ = "DATA";
  int16_t cnvPdbType_ = 123;
  std::string cnvInputFile_;
  std::string cnvOutputFile_;
  std::string cnvExtra_[4];
  std::string cnvPalmPdbName_;  // only loaded and saved
  std::string heLines_[5];
  std::string heStartApp_ = "0000";
  std::string heTransferPdbName_ = "TavlinGenericPdbTransfer";
  bool heBeep_ = true;
  com::Picture logoPicture_;
  std::vector<uint8_t> logoBytes_;
  std::string logoFilePath_;
  // True only while ReadProperties applies the stored picture and bytes.
  bool loading_ = false;
  int32_t compression_ = 0;
  bool debugSwitch_ = false;
  // Conversion request of the fetching table methods (empty and 0 otherwise).
  std::string conversionTarget_;
  int16_t conversionType_ = 0;
};

// The converters' debug flag, shared by every control of the thread.
bool ConvertersDebugFlag();

// The whole seconds from 1980-01-01 00:00:00 to the date formed as the
// desktop's date functions form it (a month or day beyond its range carries
// over), plus hours and minutes; nullopt when the date cannot be formed.
std::optional<int64_t> SecondsSince1980(int32_t year, int32_t month, int32_t day, int32_t hour,
                                        int32_t minutes);

// The default 64 x 64 1-bit logo: a Palm bitmap header and a blank picture.
std::vector<uint8_t> DefaultLogoBytes();

// Errors the properties raise (number; source and description as given).
inline constexpr int32_t kErrNoCompression = -2147221004;  // "Compress"
inline constexpr int32_t kErrWrongQuilletVersion = -4568;  // "Ferrolink"
inline constexpr int32_t kErrWrongCreatorId = -4569;       // "Ferrolink"
inline constexpr int32_t kErrShortTransferName = 19789;    // "Ferrolink"
inline constexpr int32_t kErrSetAtRunTime = 382;           // the platform's
inline constexpr int32_t kErrSetNotPermitted = 387;        // the platform's
inline constexpr int32_t kErrInvalidPicture = 481;         // the platform's
// The number Priority turns into Reserved (3) and the debug setting's value
// that switches the debug mode on.
inline constexpr int32_t kAccessCode = 5397;

}  // namespace fl::synccontrol
