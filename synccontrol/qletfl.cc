// The facade QletFL: FL1's session events turned into HotSyncStatus, the
// facade's own members, and its persistence (see qletfl.h). The dispatch
// interface is in qletfl_dispatch.cc.
//
// The facade's bag keys, in the order they are written (loading reads the
// same keys but "QL_Version", in the same order, after FL1 has loaded its
// own bag from "FL1"):
//
//   key                 target                       default
//   HeINFO_1_line..5    FL1's HeINFO_n_line          the default lines, padded to 30/30/20/20/20
//   HeStartApp          FL1's HeStartApp             "0000"
//   HeTransferPdbName   FL1's HeTransferPdbName      "TavlinGenericPdbTransfer"
//   DaoMdbDbFType       the library-wide value       0
//   QuickGet, QuickSend FL1's QuickGet, QuickSend    0
//   QL_CreatorID        FL1's QL_CreatorID           "LBQL"
//   QL_VerMajor, QL_VerMinor  FL1's                  0
//   QL_Version          FL1's QL_Version (save only) 30
//   QuilletVersion      QuilletVersion               40
//   FL1                 FL1's bag in its file form   (always stored)
#include "synccontrol/qletfl.h"

#include <array>
#include <exception>
#include <optional>

#include "platform/base/msgbox.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"

namespace fl::synccontrol {

namespace {

struct DefaultLine {
  const char* text;
  size_t width;
};
// The facade's defaults keep the Kestramil widths; FL1 cuts them to its own.
constexpr std::array<DefaultLine, 5> kFacadeDefaultLines = {{{"Hotsync Extension", 30},
                                                       {"Ferrolink - Tellwright", 30},
                                                       {"Found Table:", 20},
                                                       {"Working Table:", 20},
                                                       {"Extracting Records:", 20}}};
constexpr const char* kFacadeStartApp = "0000";
constexpr const char* kFacadeTransferPdbName = "TavlinGenericPdbTransfer";
constexpr const char* kDefaultCreator = "LBQL";
constexpr int32_t kDefaultQuilletVersion = 40;
constexpr int32_t kSavedQlVersionDefault = 30;
constexpr int16_t kPdbTypeOfNewFacade = kPdbQuillet41;

// FL1's keys that the facade never saves: StayConnected and the DBF code
// page belong to the running program, not to the facade's design.
constexpr std::array<std::string_view, 2> kFl1KeysNotSaved = {"StayConnected", "FoxProCP"};

std::string LineKey(size_t line) { return "HeINFO_" + std::to_string(line) + "_line"; }
std::string DefaultLineText(size_t line) {
  return base::FixedWidth(kFacadeDefaultLines[line - 1].text, kFacadeDefaultLines[line - 1].width);
}

bool IsQuilletVersion(int32_t value) {
  switch (value) {
    case 30: case 31: case 34: case 35: case 40: case 50:
      return true;
    default:
      return false;
  }
}

// One step of a handler: a step that fails is skipped and the others run.
template <class Fn>
void FacadeGuarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

// The state stored with the facade's design for FL1: a new FL1 with the
// forms-engine 4.1 table type.
com::PropertyBag DesignBag() {
  com::PropertyBag bag;
  bag.Write("Cnv_PdbType", kPdbTypeOfNewFacade);
  return bag;
}

}  // namespace

int32_t& DaoMdbDbfType() {
  thread_local int32_t value = 0;
  return value;
}

// FL1's container: run or design mode and debug lines are the facade's;
// FL1's own property notices stay inside (the facade raises its own).
class QletFL::Fl1Site : public ControlSite {
 public:
  explicit Fl1Site(ControlSite* outer) : outer_(outer) {}
  bool UserMode() const override { return outer_ == nullptr || outer_->UserMode(); }
  void DebugLine(std::string_view text) override {
    if (outer_ != nullptr) outer_->DebugLine(text);
  }
  void PropertyChanged(std::string_view) override {}

 private:
  ControlSite* outer_;
};

// FL1's events, handled by the facade; HSyncExecutingComNotify is not.
class QletFL::Fl1Sink : public FerrolinkEvents {
 public:
  explicit Fl1Sink(QletFL& facade) : facade_(facade) {}
  void HSyncStart(const std::string& userName, int32_t userId, const std::string&, int32_t,
                  int32_t& cancelSync) override {
    facade_.OnStart(userName, userId, cancelSync);
  }
  void HSyncEnd() override { facade_.OnEnd(); }
  void HSyncWantsCommand() override { facade_.OnWantsCommand(); }
  void HSyncCompletedCommand(int32_t commandType, const std::string& commandText,
                             const std::string& returnParameter, int32_t errorState,
                             const std::string& errorText) override {
    facade_.OnCompleted(commandType, commandText, returnParameter, errorState, errorText);
  }

 private:
  QletFL& facade_;
};

QletFL::QletFL(const QletFLOptions& options)
    : site_(options.site),
      events_(options.events),
      fl1Site_(std::make_unique<Fl1Site>(options.site)),
      fl1Sink_(std::make_unique<Fl1Sink>(*this)) {
  FerrolinkOptions o;
  o.build = Build::kVeltrane;
  o.desktop = options.desktop;
  o.parent = options.parent;
  o.site = fl1Site_.get();
  o.events = fl1Sink_.get();
  o.conduitManager = options.conduitManager;
  o.programStarter = options.programStarter;
  o.converters = options.converters;
  fl1_ = std::make_unique<Ferrolink>(o);
}

QletFL::~QletFL() = default;

// ---- FL1 by name --------------------------------------------------------------

com::Variant QletFL::Fl1Get(std::string_view name) { return fl1_->Dispatch().Get(name); }

void QletFL::Fl1Put(std::string_view name, const com::Variant& value) {
  fl1_->Dispatch().Put(name, value);
}

com::Variant QletFL::Fl1Call(std::string_view name, std::span<com::Variant> args) {
  return fl1_->Dispatch().Call(name, args);
}

void QletFL::Changed(std::string_view name) {
  if (site_ != nullptr) site_->PropertyChanged(name);
}

// ---- Session events ---------------------------------------------------------------
// Each handler raises HotSyncStatus last: the host may destroy the facade
// inside it.

void QletFL::OnStart(const std::string& userName, int32_t userId, int32_t& cancelSync) {
  cmdType_ = 0;
  cmdFilename_.clear();
  firstRequest_ = 1;
  if (enabled_) {
    pilotUserName_ = userName;
    userId_ = userId;
  } else {
    cancelSync = 1;
    pilotUserName_.clear();
    userId_ = 0;
  }
}

void QletFL::OnWantsCommand() {
  if (firstRequest_ == 1) {
    firstRequest_ = 2;
    Raise(Status_HotSyncStart, 0);
  } else if (Fl1Get("StayConnected").ToBool()) {
    Raise(Status_HotSyncWaitingforCommands, 0);
  }
}

void QletFL::OnCompleted(int32_t commandType, const std::string& commandText,
                         const std::string& returnParameter, int32_t errorState,
                         const std::string& errorText) {
  flCommandType_ = commandType;
  flCommandText_ = commandText;
  flReturnParameter_ = returnParameter;
  flErrorState_ = errorState;
  flErrorText_ = errorText;
  switch (commandType) {
    case CT_SendFileToPalm:
      cmdType_ = kCmdInstallPrc;
      break;
    case CT_CopyTableToPalmPilot:
      cmdType_ = kCmdInstallTable;
      break;
    case CT_GetTableFromPalmPilot:
      cmdType_ = kCmdBringTableBack;
      break;
    default:
      cmdType_ = 0;
      break;
  }
  cmdFilename_ = commandText;
  Raise(Status_HotSyncCommandComplete, errorState == 0 ? 1 : 0);
}

void QletFL::OnEnd() { Raise(Status_HotSyncEnd, 0); }

void QletFL::Raise(int32_t statusCode, int32_t param) {
  if (events_ != nullptr) events_->HotSyncStatus(statusCode, param);
}

// ---- Members ------------------------------------------------------------------

std::string QletFL::CreatorString() { return Fl1Get("QL_CreatorID").ToText(); }

void QletFL::SetEnabled(bool value) {
  enabled_ = value;
  Changed("Enabled");
  if (value) return;
  // In a session: the queue goes and the end comes next, after the command
  // in progress. Outside one both calls only answer "no session".
  FacadeGuarded([&] { Fl1Call("C_ClearCommandList", {}); });
  FacadeGuarded([&] {
    com::Variant forceNow(int16_t{-1});
    Fl1Call("C_EndSync", std::span(&forceNow, 1));
  });
}

void QletFL::AssignReadOnly() const {
  if (UserMode()) throw com::ComError(kErrSetAtRunTime, "", "Set not supported at runtime");
  throw com::ComError(kErrSetNotPermitted, "", "Set not permitted");
}

void QletFL::SetTableCreator(const std::string& creatorId) {
  if (base::CharCount(creatorId) == 4) Fl1Put("QL_CreatorID", creatorId);
}

void QletFL::SetTableVersionPart(std::string_view name, uint8_t value) {
  if (value < 100) Fl1Put(name, int16_t{value});
}

int32_t QletFL::CallTableMethod(std::string_view method, const std::string& fileName) {
  com::Variant file(fileName);
  return Fl1Call(method, std::span(&file, 1)).ToInt32();
}

com::ComError QletFL::TableMethodError(int32_t result) {
  return com::ComError(result, std::string(kFacadeErrorSource),
                       "ERR: " + Fl1Get("LastErrorText").ToText());
}

void QletFL::GetTableFromPalmPilot(const std::string& fileName, const std::string& creatorId,
                                   const std::string& qddiDllName, int32_t createFlag,
                                   uint8_t versionMajor, uint8_t versionMinor) {
  (void)qddiDllName, (void)createFlag;
  SetTableCreator(creatorId);
  SetTableVersionPart("QL_VerMajor", versionMajor);
  SetTableVersionPart("QL_VerMinor", versionMinor);
  const int32_t r = CallTableMethod("GetTableFromPalmPilot", fileName);
  if (r != 0) throw TableMethodError(r);
}

void QletFL::CopyTableToPalmPilot(const std::string& fileName, const std::string& creatorId,
                                  const std::string& qddiDllName, int32_t createFlag,
                                  uint8_t versionMajor, uint8_t versionMinor) {
  (void)qddiDllName, (void)createFlag;
  // A step that fails shows its error in a box and the next step runs; the
  // caller sees no error.
  auto step = [](auto&& fn) {
    std::string description;
    try {
      fn();
      return;
    } catch (const com::ComError& e) {
      description = e.Description();
    } catch (const std::exception& e) {
      description = e.what();
    }
    base::ShowMessageBox(kFacadeBoxTitle, description, base::kMbOk | base::kMbIconStop);
  };
  int32_t r = 0;
  step([&] { SetTableCreator(creatorId); });
  step([&] { SetTableVersionPart("QL_VerMajor", versionMajor); });
  step([&] { SetTableVersionPart("QL_VerMinor", versionMinor); });
  step([&] { r = CallTableMethod("CopyTableToPalmPilot", fileName); });
  step([&] {
    if (r != 0) throw TableMethodError(r);
  });
}

int32_t QletFL::InstallPrcFileToPalmPilot(const std::string& fileName, int32_t hotsyncUserId) {
  (void)hotsyncUserId;
  com::Variant file(fileName);
  return Fl1Call("C_SendFileToPalm", std::span(&file, 1)).ToInt32();
}

int32_t QletFL::QuilletVersion() { return Fl1Get("QL_Version").ToInt32(); }

void QletFL::SetQuilletVersion(int32_t value) {
  quilletVersion_ = IsQuilletVersion(value) ? value : QuilletVersion();
  Fl1Put("QL_Version", quilletVersion_);
  Changed("QuilletVersion");
  Changed("QL_Version");
}

uint8_t QletFL::DbfCodePage() { return Fl1Get("DbfCodePage").ToByte(); }

void QletFL::SetDbfCodePage(uint8_t value) {
  Fl1Put("DbfCodePage", int16_t{value});
  Fl1Put("FoxProCP", int16_t{value});
}

// ---- Persistence --------------------------------------------------------------

void QletFL::InitProperties() {
  fl1_->ReadProperties(DesignBag());
  FacadeGuarded([&] { Fl1Put("DbfCodePage", int16_t{0}); });
  enabled_ = true;
  cmdType_ = 0;
  cmdFilename_.clear();
  pilotUserName_.clear();
  userId_ = 0;
  FacadeGuarded([&] { Fl1Put("QL_Version", kDefaultQuilletVersion); });
  FacadeGuarded([&] { Fl1Put("Cnv_PdbType", int32_t{kPdbTypeOfNewFacade}); });
  FacadeGuarded([&] { Fl1Put("DbfCodePage", int16_t{0}); });
  FacadeGuarded([&] { Fl1Put("FoxProCP", int16_t{0}); });
  // Without the compression library FL1 keeps its own quick modes.
  FacadeGuarded([&] { Fl1Put("QuickGet", int32_t{0}); });
  FacadeGuarded([&] { Fl1Put("QuickSend", int32_t{0}); });
  FacadeGuarded([&] { Fl1Put("QL_CreatorID", kDefaultCreator); });
  FacadeGuarded([&] { Fl1Put("QL_VerMajor", int16_t{0}); });
  FacadeGuarded([&] { Fl1Put("QL_VerMinor", int16_t{0}); });
  quilletVersion_ = kDefaultQuilletVersion;
}

void QletFL::ReadProperties(const com::PropertyBag& bag) {
  com::PropertyBag fl1Bag = DesignBag();
  if (bag.Contains(kFl1BagKey)) {
    try {
      fl1Bag = com::PropertyBag::Parse(bag.Read(kFl1BagKey, "").ToText());
    } catch (const std::exception& e) {
      if (site_ != nullptr) site_->DebugLine(std::string("FL1's stored state: ") + e.what());
    }
  }
  fl1_->ReadProperties(fl1Bag);
  // The facade's keys on top; a value FL1 refuses leaves FL1's own.
  for (size_t line = 1; line <= kFacadeDefaultLines.size(); ++line) {
    FacadeGuarded([&] { Fl1Put(LineKey(line), bag.Read(LineKey(line), DefaultLineText(line)).ToText()); });
  }
  FacadeGuarded([&] { Fl1Put("HeStartApp", bag.Read("HeStartApp", kFacadeStartApp).ToText()); });
  FacadeGuarded([&] {
    Fl1Put("HeTransferPdbName", bag.Read("HeTransferPdbName", kFacadeTransferPdbName).ToText());
  });
  FacadeGuarded([&] { DaoMdbDbfType() = bag.Read("DaoMdbDbFType", int32_t{0}).ToInt32(); });
  FacadeGuarded([&] { Fl1Put("QuickGet", bag.Read("QuickGet", int32_t{0}).ToInt32()); });
  FacadeGuarded([&] { Fl1Put("QuickSend", bag.Read("QuickSend", int32_t{0}).ToInt32()); });
  FacadeGuarded([&] { Fl1Put("QL_CreatorID", bag.Read("QL_CreatorID", kDefaultCreator).ToText()); });
  FacadeGuarded([&] { Fl1Put("QL_VerMajor", bag.Read("QL_VerMajor", int16_t{0}).ToInt16()); });
  FacadeGuarded([&] { Fl1Put("QL_VerMinor", bag.Read("QL_VerMinor", int16_t{0}).ToInt16()); });
  FacadeGuarded([&] {
    quilletVersion_ = bag.Read("QuilletVersion", kDefaultQuilletVersion).ToInt32();
  });
  enabled_ = true;
  FacadeGuarded([&] { Fl1Put("QL_Version", quilletVersion_); });
}

void QletFL::WriteProperties(com::PropertyBag& bag) {
  // Every key is written; the first key the bag refused is reported after
  // the others, so a save never looks whole with keys missing.
  std::optional<com::ComError> refused;
  auto put = [&](std::string_view key, const auto& value,
                 const std::optional<com::Variant>& saveDefault) {
    try {
      bag.Write(key, value(), saveDefault);
    } catch (const com::ComError& e) {
      if (!refused) refused = e;
    }
  };
  for (size_t line = 1; line <= kFacadeDefaultLines.size(); ++line) {
    put(LineKey(line), [&] { return Fl1Get(LineKey(line)); }, com::Variant(DefaultLineText(line)));
  }
  put("HeStartApp", [&] { return Fl1Get("HeStartApp"); }, com::Variant(kFacadeStartApp));
  put("HeTransferPdbName", [&] { return Fl1Get("HeTransferPdbName"); },
      com::Variant(kFacadeTransferPdbName));
  put("DaoMdbDbFType", [] { return com::Variant(DaoMdbDbfType()); }, com::Variant(int32_t{0}));
  put("QuickGet", [&] { return com::Variant(Fl1Get("QuickGet").ToInt32()); },
      com::Variant(int32_t{0}));
  put("QuickSend", [&] { return com::Variant(Fl1Get("QuickSend").ToInt32()); },
      com::Variant(int32_t{0}));
  put("QL_CreatorID", [&] { return Fl1Get("QL_CreatorID"); }, com::Variant(kDefaultCreator));
  put("QL_VerMajor", [&] { return com::Variant(Fl1Get("QL_VerMajor").ToInt16()); },
      com::Variant(int16_t{0}));
  put("QL_VerMinor", [&] { return com::Variant(Fl1Get("QL_VerMinor").ToInt16()); },
      com::Variant(int16_t{0}));
  put("QL_Version", [&] { return com::Variant(Fl1Get("QL_Version").ToInt32()); },
      com::Variant(kSavedQlVersionDefault));
  put("QuilletVersion", [&] { return com::Variant(QuilletVersion()); },
      com::Variant(kDefaultQuilletVersion));

  put(kFl1BagKey,
      [&] {
        com::PropertyBag fl1Bag;
        fl1_->WriteProperties(fl1Bag);
        com::PropertyBag kept;
        for (const std::string& key : fl1Bag.Keys()) {
          bool saved = true;
          for (std::string_view notSaved : kFl1KeysNotSaved) {
            saved &= !base::EqualsIgnoringCase(key, notSaved);
          }
          if (saved) kept.Write(key, fl1Bag.Read(key, com::Variant()));
        }
        return com::Variant(kept.Serialize());
      },
      std::nullopt);
  if (refused) throw *refused;
}

}  // namespace fl::synccontrol
