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
//
// The control is the dispatch interface _Ferrolink over parts that each keep
// their own state: the SessionEngine (windows, mailbox, step timer, session
// state, events), the CommandQueue, Persistence (the bag handlers over the
// property holders of control_properties.h), ConduitAdmin (HotSync
// Manager's registrations) and Transfers (files and tables to and from the
// handheld). Ferrolink's own code is the property accessors (properties.cc)
// and the handheld command methods (methods.cc); a method that needs a
// session checks it before it hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/command_queue.h"
#include "synccontrol/conduit_admin.h"
#include "synccontrol/control_context.h"
#include "synccontrol/control_properties.h"
#include "synccontrol/control_types.h"
#include "synccontrol/persistence.h"
#include "synccontrol/session_engine.h"
#include "synccontrol/table_converters.h"
#include "synccontrol/transfers.h"

namespace fl::synccontrol {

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
  virtual Build GetBuild() const { return context_.build; }
  virtual desktop::Hwnd MailboxHandle() const { return engine_->Mailbox(); }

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
  // The container's resize: the control keeps its 32 x 32 pixels, in twips,
  // whatever size the container asked for.
  virtual void Resize(int32_t& widthTwips, int32_t& heightTwips) const {
    widthTwips = kControlSidePixels * kScreenTwipsPerPixel;
    heightTwips = kControlSidePixels * kScreenTwipsPerPixel;
  }

  // The dispatch interface _Ferrolink: every property and method by name,
  // with its help text.
  virtual com::Dispatch& Dispatch();

  // ---- Properties of _Ferrolink ----
  // A setter raises com::ComError where the property raises an error, and
  // tells the site which persisted property changed.
  virtual uint8_t AutoStartIndex() const { return properties_.autoStartIndex; }
  virtual void SetAutoStartIndex(uint8_t value);  // ignored; marks the property changed
  virtual std::string AutoStartExeName();
  virtual void SetAutoStartExeName(std::string_view path);  // -2789 without a conduit name
  virtual std::string AutoStartConduitName() const { return properties_.autoStartConduitName; }
  virtual void SetAutoStartConduitName(std::string_view name);
  // The instance suffix that keys this control's start-program entry.
  virtual std::string AutoStartConduitParent() const { return properties_.autoStartParent; }
  virtual int16_t DbfCodePage() const;
  virtual void SetDbfCodePage(int16_t value);  // clamped to 0..255, the same value as FoxProCP
  virtual std::string QL_Versions();            // computed at the first read
  virtual bool UniCodeStr() const;
  virtual void SetUniCodeStr(bool value);
  virtual bool StayConnected() const { return properties_.stayConnected; }
  virtual void SetStayConnected(bool value);
  virtual int32_t Priority() const { return properties_.priority; }
  virtual void SetPriority(int32_t value);  // <0 -> 0, 5397 -> 3, >2 -> 2
  virtual std::string LastErrorText() const { return context_.lastError.text; }
  virtual int32_t LastError() const { return context_.lastError.number; }
  // The HotSync data root, ending with a separator.
  virtual std::string PalmRootDir() const { return environment_.palmRootDir; }
  virtual void SetPalmRootDir(std::string_view value);  // ignored; marks the property changed
  virtual int16_t QuickSend() const { return properties_.quickSend; }
  // Overflow (6) outside 16 bits; clamped to 0..3; without compression
  // anything but 3 stores 3 and raises -2147221004.
  virtual void SetQuickSend(int32_t value);
  virtual int16_t QuickGet() const { return properties_.quickGet; }
  // Clamped to 0..2; without compression 0 stores 1 and raises -2147221004.
  virtual void SetQuickGet(int32_t value);
  virtual int32_t MaxPdbSize() const { return properties_.maxPdbSize; }
  virtual void SetMaxPdbSize(int32_t value);  // clamped to 3000000..10000000
  virtual std::string ConduitCreatorID() const { return admin_.CreatorId(); }
  virtual std::string Info() const { return properties_.info; }
  virtual int32_t P_UserID() const { return engine_->UserId(); }
  virtual std::string P_UserPath() const { return engine_->UserPath(); }
  virtual std::string P_UserName() const { return engine_->UserName(); }
  virtual int32_t StopWatch() const { return engine_->StopWatch(); }
  // The read-only members' assignment: 387 at design time, 382 at run time.
  [[noreturn]] virtual void AssignReadOnly() const;
  virtual int16_t QL_Version() const { return properties_.qlVersion; }
  virtual void SetQL_Version(int32_t value);  // 30, 31, 34, 35, 40 or 50, else -4568
  virtual std::string Activex_Version() const;
  virtual std::string AConduit_Version() const { return engine_->AgentVersion(); }
  virtual std::string QL_CreatorID() const { return properties_.qlCreatorId; }
  virtual void SetQL_CreatorID(std::string_view value);  // four characters, else -4569
  virtual int16_t QL_VerMajor() const { return properties_.qlVerMajor; }
  virtual void SetQL_VerMajor(int16_t value);  // clamped to 0..99
  virtual int16_t QL_VerMinor() const { return properties_.qlVerMinor; }
  virtual void SetQL_VerMinor(int16_t value);  // clamped to 0..99
  // The agent's debug-log switch in the settings store.
  virtual int16_t Cdebug() const;
  virtual void SetCdebug(int16_t value);  // 387 at design time
  virtual bool BackupConduitDisabled();
  virtual void SetBackupConduitDisabled(bool value);
  virtual int16_t MdbVersion() const;
  virtual void SetMdbVersion(int32_t value);  // overflow outside 16 bits; non-zero stores 1
  virtual std::string AppF_TYPE() const { return properties_.appfType; }
  virtual void SetAppF_TYPE(std::string_view value);  // ignored unless 4 characters after trimming
  virtual std::string AppF_CRID() const { return properties_.appfCrid; }
  virtual void SetAppF_CRID(std::string_view value);
  virtual std::string Cnv_CRID() const { return properties_.cnvCrid; }
  virtual void SetCnv_CRID(std::string_view value);  // held at 4 characters
  virtual std::string Cnv_TYPE() const { return properties_.cnvType; }
  virtual void SetCnv_TYPE(std::string_view value);
  virtual int16_t Cnv_PdbType() const { return properties_.cnvPdbType; }
  virtual void SetCnv_PdbType(int32_t value);  // overflow outside 16 bits
  virtual std::string Cnv_InputFile() const { return properties_.cnvInputFile; }
  virtual void SetCnv_InputFile(std::string_view value);
  virtual std::string Cnv_OutPutFile() const { return properties_.cnvOutputFile; }
  virtual void SetCnv_OutPutFile(std::string_view value);
  virtual std::string Cnv_Extraparameter(int32_t n) const;  // n = 1..4
  virtual void SetCnv_Extraparameter(int32_t n, std::string_view value);
  virtual int16_t FoxProCP() const { return DbfCodePage(); }
  virtual void SetFoxProCP(int16_t value);  // clamped to 0..255

  // ---- Handheld-extension settings, published at CONNECT ----
  virtual std::string HeINFO_line(int32_t line) const;  // line 1..5, at its fixed width
  virtual void SetHeINFO_line(int32_t line, std::string_view text);
  virtual std::string HeStartApp() const { return properties_.heStartApp; }
  virtual void SetHeStartApp(std::string_view text);  // ignored unless 4 characters after trimming
  virtual std::string HeTransferPdbName() const { return properties_.heTransferPdbName; }
  // Raises 19789 when fewer than 8 characters remain after trimming.
  virtual void SetHeTransferPdbName(std::string_view text);
  virtual bool HeBeep() const { return properties_.heBeep; }  // Veltrane build
  virtual void SetHeBeep(bool value);
  // The logo picture (Veltrane build). Setting it raises 382 at run time
  // unless the control is being loaded, and 481 for a picture that cannot
  // be read; outside loading it rebuilds the logo bytes.
  virtual com::Picture HePalmLogo() const { return properties_.logoPicture; }
  virtual void SetHePalmLogo(const com::Picture& picture);
  virtual std::vector<uint8_t> LogoBytes() const { return properties_.logoBytes; }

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
  virtual bool SessionActive() const { return engine_->Connected(); }
  virtual std::string WorkFolder() const { return environment_.workFolder; }
  // 1 when the compression library answered at the last load, else 0.
  virtual int32_t CompressionFlag() const { return environment_.compression; }
  // The hidden debug mode, switched on at load by the setting
  // "Ferrolink"/"Debug"/"Value" = 5397.
  virtual bool DebugSwitch() const { return environment_.debugSwitch; }

 private:
  // True while a session (or the debug session) is connected; otherwise
  // LastError becomes "No Hotsync Session Active".
  bool CheckSession();
  void Fail(int32_t number, std::string_view text) { context_.lastError.Set(number, text); }
  void Changed(std::string_view name) { context_.Changed(name); }
  bool UserMode() const { return context_.UserMode(); }

  ControlContext context_;
  CommandQueue queue_;
  ControlProperties properties_;
  ControlEnvironment environment_;
  ConduitAdmin admin_;
  Persistence persistence_;
  Transfers transfers_;
  // Made after the holders have the values of a new control; destroyed
  // before the parts it uses, so its farewell goes out while they stand.
  std::unique_ptr<SessionEngine> engine_;
  std::shared_ptr<com::Dispatch> dispatch_;  // shared: hosts hold references to it
};

// The whole seconds from 1980-01-01 00:00:00 to the date formed as the
// desktop's date functions form it (a month or day beyond its range carries
// over), plus hours and minutes; nullopt when the date cannot be formed.
std::optional<int64_t> SecondsSince1980(int32_t year, int32_t month, int32_t day, int32_t hour,
                                        int32_t minutes);

}  // namespace fl::synccontrol
