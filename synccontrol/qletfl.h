// The facade QletFL: the public control of the Veltrane library, for desktop
// programs of the forms engine. It holds one private sync control, FL1 (a
// Ferrolink of the Veltrane build), whose windows and mailbox are the ones
// the agent finds and which does all the real work. The facade reaches FL1's
// members late-bound, by name through FL1's dispatch interface, passing
// results and errors back unchanged, and turns FL1's four session events into
// one event, HotSyncStatus, with the codes of StatusHotSync.
//
// A host places a facade as it places a control: the container calls
// InitProperties (a new facade) or ReadProperties (one loaded from its bag)
// once, right after construction. The facade's bag holds its own keys and,
// under the key "FL1", FL1's whole bag in the bag's file form; loading reads
// FL1 from that bag first and then applies the facade's keys on top. A bag
// without it loads FL1 from the facade's design state. StayConnected and the
// DBF code page are never saved with the facade.
//
// Everything runs on the host's thread. The facade's event handlers run
// inside FL1's raising of its events, and the host's HotSyncStatus handler
// runs inside them: commands the host queues there go straight into FL1's
// queue. A host may destroy the facade from inside HotSyncStatus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/base/loader.h"
#include "platform/com/dispatch.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

// The codes of HotSyncStatus (enumeration Status_HotSync).
enum StatusHotSync : int32_t {
  Status_HotSyncStart = 1,               // Param 0: the place to queue the session's commands
  Status_HotSyncEnd = 2,                 // Param 0
  Status_HotSyncCommandComplete = 3,     // Param 1 when the command succeeded, else 0
  Status_HotSyncWaitingforCommands = 4,  // Param 0; only while StayConnected is True
};

// The forms engine's command codes that CmdType reports.
inline constexpr int32_t kCmdInstallPrc = 9;
inline constexpr int32_t kCmdInstallTable = 3;
inline constexpr int32_t kCmdBringTableBack = 4;

// The facade's side length, in twips, whatever size the container asks for.
inline constexpr int32_t kFacadeSizeTwips = 480;

// The source of the error GetTableFromPalmPilot raises, and the title of the
// box CopyTableToPalmPilot shows instead.
inline constexpr std::string_view kFacadeErrorSource = "Ferrolink Error ";
inline constexpr std::string_view kFacadeBoxTitle = "FELNK EXT";

// The bag key that carries FL1's own bag.
inline constexpr std::string_view kFl1BagKey = "FL1";

// The event interface of the facade.
class QletFLEvents {
 public:
  virtual ~QletFLEvents() = default;
  virtual void HotSyncStatus(int32_t statusCode, int32_t param) { (void)statusCode, (void)param; }
};

struct QletFLOptions {
  // As FerrolinkOptions: the host's desktop and form, the container site, and
  // the test seams that FL1 gets unchanged.
  desktop::Desktop* desktop = nullptr;
  desktop::Hwnd parent = desktop::kNoWindow;
  ControlSite* site = nullptr;
  QletFLEvents* events = nullptr;
  ConduitManager* conduitManager = nullptr;
  ProgramStarter* programStarter = nullptr;
  TableConverters* converters = nullptr;
};

class QletFL {
 public:
  explicit QletFL(const QletFLOptions& options);
  virtual ~QletFL();
  QletFL(const QletFL&) = delete;
  QletFL& operator=(const QletFL&) = delete;

  virtual void SetEvents(QletFLEvents* events) { events_ = events; }

  // ---- Persistence (the container's three handlers) ----
  // A new facade: FL1 loaded from the design state, then the creation
  // defaults (forms-engine 4.0 tables of creator "LBQL", quick modes 0).
  virtual void InitProperties();
  // FL1 from the bag's "FL1" key (or the design state), then the facade's
  // keys; a key that cannot be applied is skipped. Enabled becomes True.
  virtual void ReadProperties(const com::PropertyBag& bag);
  // Every key is written; a key the bag refuses is reported after the others
  // were written.
  virtual void WriteProperties(com::PropertyBag& bag);

  // The dispatch interface of the facade: every member by name.
  virtual com::Dispatch& Dispatch();

  // ---- Members of the facade ----
  // FL1 itself (hosts reach HeBeep, HePalmLogo, LastError... through it).
  virtual Ferrolink& Extendet() { return *fl1_; }
  virtual std::string CreatorString();
  // The five arguments of FL1's last completed command.
  virtual int32_t FlCommandType() const { return flCommandType_; }
  virtual std::string FlCommandText() const { return flCommandText_; }
  virtual std::string FlReturnParameter() const { return flReturnParameter_; }
  virtual int32_t FlErrorState() const { return flErrorState_; }
  virtual std::string FlErrorText() const { return flErrorText_; }

  virtual bool Enabled() const { return enabled_; }
  // False also clears FL1's queue and puts the end of the session at its
  // head (errors ignored); new sessions are refused until it is True again.
  virtual void SetEnabled(bool value);

  // Set by the session events only: assignment raises 387 at design time
  // and 382 at run time.
  virtual int32_t CmdType() const { return cmdType_; }
  virtual std::string CmdFilename() const { return cmdFilename_; }
  virtual std::string PilotUserName() const { return pilotUserName_; }
  virtual int32_t UserID() const { return userId_; }
  [[noreturn]] virtual void AssignReadOnly() const;

  // The table methods in the forms engine's form. A creator of exactly four
  // characters and a version part below 100 are set on FL1 first (and stay
  // set); the plug-in name and the create flag are ignored. A failure of
  // FL1's method: Get raises it (number, kFacadeErrorSource, "ERR: " and
  // FL1's LastErrorText); Copy shows its description in the kFacadeBoxTitle
  // box and returns normally.
  virtual void GetTableFromPalmPilot(const std::string& fileName, const std::string& creatorId = "",
                                     const std::string& qddiDllName = "", int32_t createFlag = 0,
                                     uint8_t versionMajor = 111, uint8_t versionMinor = 111);
  virtual void CopyTableToPalmPilot(const std::string& fileName, const std::string& creatorId = "",
                                    const std::string& qddiDllName = "", int32_t createFlag = 0,
                                    uint8_t versionMajor = 155, uint8_t versionMinor = 155);
  // FL1's C_SendFileToPalm; the user ID is ignored.
  virtual int32_t InstallPrcFileToPalmPilot(const std::string& fileName, int32_t hotsyncUserId);

  // QuilletVersion and QL_Version (the same property): FL1's QL_Version. A
  // value other than 30, 31, 34, 35, 40 or 50 keeps FL1's version.
  virtual int32_t QuilletVersion();
  virtual void SetQuilletVersion(int32_t value);

  // FL1's DbfCodePage as a byte; assignment sets FL1's DbfCodePage and
  // FoxProCP.
  virtual uint8_t DbfCodePage();
  virtual void SetDbfCodePage(uint8_t value);

  // The container's resize: the facade keeps its fixed size.
  virtual void Resize(int32_t& widthTwips, int32_t& heightTwips) const {
    widthTwips = kFacadeSizeTwips;
    heightTwips = kFacadeSizeTwips;
  }

  // FL1's members, late-bound by name; what FL1 raises comes back unchanged.
  virtual com::Variant Fl1Get(std::string_view name);
  virtual void Fl1Put(std::string_view name, const com::Variant& value);
  virtual com::Variant Fl1Call(std::string_view name, std::span<com::Variant> args);

  // The facade's own property-changed notice to its container.
  virtual void Changed(std::string_view name);

 private:
  class Fl1Site;
  class Fl1Sink;

  void OnStart(const std::string& userName, int32_t userId, int32_t& cancelSync);
  void OnWantsCommand();
  void OnCompleted(int32_t commandType, const std::string& commandText,
                   const std::string& returnParameter, int32_t errorState,
                   const std::string& errorText);
  void OnEnd();
  void Raise(int32_t statusCode, int32_t param);

  // The steps of both table methods.
  void SetTableCreator(const std::string& creatorId);
  void SetTableVersionPart(std::string_view name, uint8_t value);
  int32_t CallTableMethod(std::string_view method, const std::string& fileName);
  com::ComError TableMethodError(int32_t result);
  bool UserMode() const { return site_ == nullptr || site_->UserMode(); }

  ControlSite* site_;
  QletFLEvents* events_;
  std::unique_ptr<Fl1Site> fl1Site_;
  std::unique_ptr<Fl1Sink> fl1Sink_;
  std::unique_ptr<Ferrolink> fl1_;
  std::shared_ptr<com::Dispatch> dispatch_;

  bool enabled_ = true;
  int32_t quilletVersion_ = 40;
  int32_t cmdType_ = 0;
  std::string cmdFilename_;
  std::string pilotUserName_;
  int32_t userId_ = 0;
  int16_t firstRequest_ = 0;  // 1 from the start of a session to its first request, then 2
  int32_t flCommandType_ = 0;
  std::string flCommandText_;
  std::string flReturnParameter_;
  int32_t flErrorState_ = 0;
  std::string flErrorText_;
};

// The library-wide value of the facade's bag key "DaoMdbDbFType" (kept and
// saved, used by nothing else).
int32_t& DaoMdbDbfType();

// The exports of the Veltrane library that make and destroy facades.
inline constexpr char kFacadeCreateExport[] = "QletFLCreate";
inline constexpr char kFacadeDestroyExport[] = "QletFLDestroy";
using FacadeCreateFunction = QletFL*(const QletFLOptions*);
using FacadeDestroyFunction = void(QletFL*);

// The facade's class, which Veltrane.dll registers, and what the class
// registry makes for it: the class object, which hands out the two exports
// to a host that knows only the ProgID. It lives as long as its library and
// its Release does nothing.
constexpr std::string_view kFacadeProgId = "Veltrane.QletFL";
class IFacadeClass : public com::Unknown {
 public:
  static constexpr const char* kIid = "fl.synccontrol.IFacadeClass";
  virtual FacadeCreateFunction* Creator() const noexcept = 0;
  virtual FacadeDestroyFunction* Destroyer() const noexcept = 0;

 protected:
  ~IFacadeClass() = default;
};

// How a host places facades: it loads Veltrane.dll by absolute path and makes
// and destroys facades through the two exports (or takes them from the class
// object). Every facade keeps the library loaded until it is destroyed.
class FacadeLibrary {
 public:
  struct Deleter {
    std::shared_ptr<const base::Library> library;
    FacadeDestroyFunction* destroy = nullptr;
    void operator()(QletFL* facade) const {
      if (facade != nullptr) destroy(facade);
    }
  };
  using Facade = std::unique_ptr<QletFL, Deleter>;

  // Throws base::LoaderError naming the library when it cannot be loaded or
  // lacks one of the exports.
  explicit FacadeLibrary(const std::filesystem::path& absolutePath)
      : library_(std::make_shared<const base::Library>(absolutePath)),
        create_(library_->RequireFunction<FacadeCreateFunction>(kFacadeCreateExport)),
        destroy_(library_->RequireFunction<FacadeDestroyFunction>(kFacadeDestroyExport)),
        path_(library_->Path()) {}
  // The functions of a class object the class registry made from the
  // library at `libraryPath` (which the registry keeps loaded).
  FacadeLibrary(const IFacadeClass& facadeClass, std::filesystem::path libraryPath)
      : create_(facadeClass.Creator()), destroy_(facadeClass.Destroyer()), path_(std::move(libraryPath)) {}

  const std::filesystem::path& Path() const { return path_; }

  // A new facade; throws std::runtime_error when the library makes none.
  Facade Create(const QletFLOptions& options) const {
    QletFL* facade = create_(&options);
    if (facade == nullptr) {
      throw std::runtime_error(Path().string() + ": the library made no facade");
    }
    return Facade(facade, Deleter{library_, destroy_});
  }

 private:
  std::shared_ptr<const base::Library> library_;
  FacadeCreateFunction* create_;
  FacadeDestroyFunction* destroy_;
  std::filesystem::path path_;
};

}  // namespace fl::synccontrol
