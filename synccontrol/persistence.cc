// The persistence handlers of the sync control: InitProperties for a new
// control, ReadProperties for one loaded from its saved bag, WriteProperties
// to fill a bag, and the start-up work the first two do (conduit-file
// presence flags, the compression library, the work folder, the HotSync data
// root, the agent's conduit registration, the debug switch, the backup-
// conduit query).
//
// Keys, in the order WriteProperties writes them (the Kestramil build has no
// logo, picture, beep or logo-path key: 35 keys against the Veltrane build's
// 39). Each is read with its load default and written with its save default;
// a value equal to its save default is not stored.
//
//   key                       holder                     load default   save default
//   HePicture                 the logo picture            no picture     no picture
//   HePictureBytse            the 528 logo bytes          (rebuilt)      always stored
//   HeBeep                    HeBeep                      1 (True)       always stored
//   HePalmLogo                the logo file's path        ""             always stored
//   DblByte                   UniCodeStr, 1 or 0          0              always stored
//   StayConnected             StayConnected               False          False
//   Priority                  Priority                    0              0
//   QuickSend                 QuickSend                   0              0
//   QuickGet                  QuickGet                    0 (1 without compression)  0
//   MaxPdbSize                MaxPdbSize                  10000000       10000000
//   AutoStartIndex            AutoStartIndex (a byte)     1              0
//   AutoStartConduitParent    the instance suffix         a fresh one    "|" + seconds since midnight
//   AutoStartConduitName      AutoStartConduitName        ""             ""
//   Info                      Info                        the contact line (both)
//   QlVersion                 QL_Version                  40             40
//   QL_CreatorID              QL_CreatorID (4)            "LBQL"         "LBQL"
//   QL_VerMajor, QL_VerMinor                              0              0
//   HeINFO_1_line..HeINFO_5_line (29/29/19/19/19; Kestramil 30/30/20/20/20)
//                                                         the default lines (both)
//   HeStartApp (4)                                        "0000"         "0000"
//   HeTransferPdbName                                     "TavlinGenericPdbTransfer" (both)
//   MdbVersion                the shared MdbVersion       1              1
//   AppF_TYPE (4), AppF_CRID (4), Cnv_CRID (4), Cnv_TYPE (4)
//                                                         "DATA", "LBQL", "XXXX", "DATA" (both)
//   Cnv_PdbType                                           123            123
//   Cnv_InputFile, Cnv_OutPutFile, Cnv_Extraparameter1..4, Cnv_PalmPdbName
//                                                         ""             ""
//   FoxProCP                  the shared DBF code page    0              0
//
// Texts held at a fixed width (the count in brackets, in characters) are cut
// or padded on load as on every assignment, and saved padded.
#include "synccontrol/persistence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "converters/common/shared_settings.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/regional.h"
#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"
#include "platform/registry/settings.h"
#include "platform/hotsync_admin/user_object.h"
#include "synccontrol/logo.h"
#include "synccontrol/thread_settings.h"

namespace fl::synccontrol {

namespace fs = std::filesystem;

namespace {

// The maker's one-line contact text behind Info.
constexpr const char* kInfoLine = "Ferrolink sync control by Tellwright";
const char* const kDefaultLines[5] = {"Hotsync Extension", "Ferrolink - Tellwright",
                                      "Found Table:", "Working Table:", "Extracting Records:"};
constexpr const char* kDefaultStartApp = "0000";
constexpr const char* kDefaultTransferPdbName = "TavlinGenericPdbTransfer";
constexpr int32_t kZinitProbe = 3000000;
constexpr int32_t kDefaultMaxPdbSize = 10000000;

// One step of a handler: a step that fails is skipped, and the state it
// would have set keeps its value.
template <class Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

converters::SharedSettings& Shared() { return ThreadSettings(); }

std::string LineKey(int32_t line) { return "HeINFO_" + std::to_string(line) + "_line"; }
std::string ExtraKey(int32_t n) { return "Cnv_Extraparameter" + std::to_string(n); }

}  // namespace

Persistence::Persistence(ControlContext& context, ControlProperties& properties,
                         ControlEnvironment& environment, CommandQueue& queue,
                         ConduitAdmin& admin)
    : context_(context), p_(properties), environment_(environment), queue_(queue),
      admin_(admin) {}

// ---- Start-up work ----------------------------------------------------------------

void Persistence::Create() {
  SetNewInstanceHolders();
  p_.heBeep = true;
  p_.logoBytes = DefaultLogoBytes();
  try {
    environment_.palmRootDir = base::JoinPath(base::HotSyncDataRoot().string(), "");
  } catch (const std::exception&) {
    environment_.palmRootDir = "/";
  }
  SetWorkFolder();
}

void Persistence::SetWorkFolder() {
  const fs::path work = base::TempFolder() / "~TAVP";
  std::error_code ec;
  fs::create_directories(work, ec);
  environment_.workFolder = base::JoinPath(work.string(), "");
}

void Persistence::LoadPalmRootDir() {
  std::string root = environment_.palmRootDir;
  try {
    root = syncsuite::UserObject().RootFolder();
  } catch (const std::exception&) {
    // Without the user object the root stays as the control found it at
    // creation: the data root, never a lone separator.
  }
  root = std::string(base::TrimSpaces(root));
  environment_.palmRootDir = root.empty() ? std::string("/") : base::JoinPath(root, "");
}

void Persistence::ReadPresenceFlags() {
  const std::string system = converters::GetSystemDir();
  auto present = [&system](const char* file) -> int16_t {
    return !system.empty() && base::FileExistsIgnoringCase(system + file) ? 1 : 0;
  };
  Shared().qletcn40Present = present("QLETCN40.DLL");
  Shared().qletcnxxPresent = present("QLETCNXX.DLL");
}

void Persistence::LoadCompression() {
  environment_.compression = 0;
  const std::optional<fs::path> library =
      base::FindIgnoringCase(fs::absolute(base::SystemFolder()), "BrisselX.dll");
  if (!library) return;
  std::string error;
  base::Library brissel = base::Library::TryOpen(*library, &error);
  if (!brissel.IsOpen()) {
    context_.Debug("BrisselX.dll: " + error);
    return;
  }
  auto* zinit = brissel.Function<int32_t(int32_t)>("Zinit");
  if (zinit != nullptr && zinit(kZinitProbe) == kZinitProbe) environment_.compression = 1;
}

void Persistence::ReadDebugSwitch() {
  const std::string value = registry::GetSetting("Ferrolink", "Debug", "Value", "0");
  environment_.debugSwitch = com::Variant(value).ToInt32() == kAccessCode;
}

std::string Persistence::InstanceSuffix() const {
  // "|", the computer name, and now as a day serial rounded to four
  // decimals, without trailing zeros.
  const base::CivilTime now = context_.desktop.clock().LocalNow();
  int64_t days = base::DaysFromCivil(now.year, now.month, now.day) -
                 base::DaysFromCivil(1899, 12, 30);
  const int64_t seconds = int64_t{now.hour} * 3600 + now.minute * 60 + now.second;
  // seconds / 86400 in ten-thousandths, rounded half up.
  int64_t fraction = (seconds * 20000 + 86400) / 172800;
  if (fraction == 10000) {
    ++days;
    fraction = 0;
  }
  std::string text = "|" + converters::GetPcName() + std::to_string(days);
  if (fraction != 0) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(fraction));
    std::string decimals = digits;
    while (decimals.back() == '0') decimals.pop_back();
    text += base::Regional::Get().DecimalPoint();
    text += decimals;
  }
  return text;
}

std::string Persistence::SuffixSaveDefault() const {
  const base::CivilTime now = context_.desktop.clock().LocalNow();
  return "|" + std::to_string(now.hour * 3600 + now.minute * 60 + now.second);
}

// ---- The three handlers ---------------------------------------------------------------

void Persistence::SetNewInstanceHolders() {
  p_.autoStartIndex = 1;
  p_.autoStartConduitName.clear();
  p_.stayConnected = false;
  if (context_.build == Build::kVeltrane) {
    p_.heBeep = true;
    p_.logoFilePath.clear();
  }
  p_.priority = 0;
  p_.quickSend = 0;
  p_.quickGet = 0;
  p_.maxPdbSize = kDefaultMaxPdbSize;
  p_.info = kInfoLine;
  p_.qlVersion = 40;
  p_.qlCreatorId = "LBQL";
  p_.qlVerMajor = 0;
  p_.qlVerMinor = 0;
  for (int32_t line = 1; line <= 5; ++line) {
    p_.heLines[line - 1] = base::FixedWidth(kDefaultLines[line - 1], ExtensionLineWidth(context_.build, line));
  }
  p_.heStartApp = kDefaultStartApp;
  p_.heTransferPdbName = kDefaultTransferPdbName;
  p_.appfType = "DATA";
  p_.appfCrid = "LBQL";
  p_.cnvCrid = "XXXX";
  p_.cnvType = "DATA";
  p_.cnvPdbType = 123;
  p_.cnvInputFile.clear();
  p_.cnvOutputFile.clear();
  for (std::string& extra : p_.cnvExtra) extra.clear();
  p_.cnvPalmPdbName.clear();
}

void Persistence::Init() {
  SetNewInstanceHolders();
  Guarded([&] { p_.autoStartParent = InstanceSuffix(); });
  Guarded([&] { ReadPresenceFlags(); });
  Guarded([&] { admin_.LoadCreator(false); });
  Guarded([&] { admin_.SetBackupConduitState(0); });  // the backup conduit query
  Shared().mdbVersion = 1;
  Shared().dbfCodePage = 0;
}

void Persistence::Read(const com::PropertyBag& bag) {
  const bool veltrane = context_.build == Build::kVeltrane;
  if (veltrane) {
    // The stored picture first, under the loading flag (so the picture setter
    // takes it at run time too and leaves the bytes alone), then the stored
    // bytes, kept only when they are whole logo bytes.
    loading_ = true;
    Guarded([&] { TakeLogoPicture(bag.Read("HePicture", com::Picture{}).ToPicture()); });
    p_.logoBytes.assign(kLogoBytesSize, 0);
    Guarded([&] {
      const com::Variant stored = bag.Read("HePictureBytse", com::Variant());
      std::vector<uint8_t> bytes;
      if (stored.Type() == com::VarType::kBytes) bytes = stored.ToBytes();
      p_.logoBytes = IsLogoBitmap(bytes) ? std::move(bytes) : PictureToBitmapBytes(p_.logoPicture);
    });
    loading_ = false;
    Guarded([&] { p_.heBeep = bag.Read("HeBeep", int16_t{1}).ToBool(); });
    Guarded([&] { p_.logoFilePath = bag.Read("HePalmLogo", "").ToText(); });
  }
  Guarded([&] { Shared().uniCodeStr = bag.Read("DblByte", int16_t{0}).ToInt16() != 0 ? 1 : 0; });
  Guarded([&] { p_.autoStartIndex = bag.Read("AutoStartIndex", uint8_t{1}).ToByte(); });
  Guarded([&] { p_.autoStartParent = bag.Read("AutoStartConduitParent", InstanceSuffix()).ToText(); });
  Guarded([&] { p_.autoStartConduitName = bag.Read("AutoStartConduitName", "").ToText(); });
  Guarded([&] { p_.stayConnected = bag.Read("StayConnected", false).ToBool(); });
  queue_.ForgetFirst();
  Guarded([&] { ReadPresenceFlags(); });
  Guarded([&] { LoadCompression(); });
  // A stored priority beyond Reserved would not fit the one-digit PRIO answer.
  Guarded([&] { p_.priority = std::clamp<int16_t>(bag.Read("Priority", int16_t{0}).ToInt16(), 0, 3); });
  Guarded([&] { SetWorkFolder(); });
  Guarded([&] { LoadPalmRootDir(); });
  queue_.SetSequence(1);
  Guarded([&] { p_.quickSend = bag.Read("QuickSend", int16_t{0}).ToInt16(); });
  if (environment_.compression == 0) p_.quickSend = 3;
  if (environment_.compression == 1) {
    Guarded([&] { p_.quickGet = bag.Read("QuickGet", int16_t{0}).ToInt16(); });
  } else {
    Guarded([&] { p_.quickGet = bag.Read("QuickGet", int16_t{1}).ToInt16(); });
    if (p_.quickGet == 0) p_.quickGet = 1;
  }
  Guarded([&] { p_.maxPdbSize = bag.Read("MaxPdbSize", kDefaultMaxPdbSize).ToInt32(); });
  Guarded([&] { admin_.LoadCreator(true); });
  Guarded([&] { p_.info = bag.Read("Info", kInfoLine).ToText(); });
  Guarded([&] { p_.qlVersion = bag.Read("QlVersion", int16_t{40}).ToInt16(); });
  Guarded([&] { p_.qlCreatorId = base::FixedWidth(bag.Read("QL_CreatorID", "LBQL").ToText(), 4); });
  Guarded([&] { p_.qlVerMajor = bag.Read("QL_VerMajor", int16_t{0}).ToInt16(); });
  Guarded([&] { p_.qlVerMinor = bag.Read("QL_VerMinor", int16_t{0}).ToInt16(); });
  Guarded([&] { ReadDebugSwitch(); });
  Guarded([&] { admin_.SetBackupConduitState(0); });  // the backup conduit query
  for (int32_t line = 1; line <= 5; ++line) {
    Guarded([&] {
      p_.heLines[line - 1] =
          base::FixedWidth(bag.Read(LineKey(line), kDefaultLines[line - 1]).ToText(), ExtensionLineWidth(context_.build, line));
    });
  }
  Guarded([&] { p_.heStartApp = base::FixedWidth(bag.Read("HeStartApp", kDefaultStartApp).ToText(), 4); });
  Guarded([&] { p_.heTransferPdbName = bag.Read("HeTransferPdbName", kDefaultTransferPdbName).ToText(); });
  Guarded([&] { Shared().mdbVersion = bag.Read("MdbVersion", int16_t{1}).ToInt16(); });
  Guarded([&] { p_.appfType = base::FixedWidth(bag.Read("AppF_TYPE", "DATA").ToText(), 4); });
  Guarded([&] { p_.appfCrid = base::FixedWidth(bag.Read("AppF_CRID", "LBQL").ToText(), 4); });
  Guarded([&] { p_.cnvCrid = base::FixedWidth(bag.Read("Cnv_CRID", "XXXX").ToText(), 4); });
  Guarded([&] { p_.cnvType = base::FixedWidth(bag.Read("Cnv_TYPE", "DATA").ToText(), 4); });
  Guarded([&] { p_.cnvPdbType = bag.Read("Cnv_PdbType", int16_t{123}).ToInt16(); });
  Guarded([&] { p_.cnvInputFile = bag.Read("Cnv_InputFile", "").ToText(); });
  Guarded([&] { p_.cnvOutputFile = bag.Read("Cnv_OutPutFile", "").ToText(); });
  for (int32_t n = 1; n <= 4; ++n) {
    Guarded([&] { p_.cnvExtra[n - 1] = bag.Read(ExtraKey(n), "").ToText(); });
  }
  Guarded([&] { p_.cnvPalmPdbName = bag.Read("Cnv_PalmPdbName", "").ToText(); });
  Guarded([&] { Shared().dbfCodePage = bag.Read("FoxProCP", int16_t{0}).ToInt16(); });
}

void Persistence::TakeLogoPicture(const com::Picture& picture) {
  if (!IsLogoPicture(picture)) throw com::ComError(kErrInvalidPicture, "", "Invalid picture");
  p_.logoPicture = picture;
  context_.Changed("HePicture");
  if (!loading_) p_.logoBytes = PictureToBitmapBytes(p_.logoPicture);
}

void Persistence::Write(com::PropertyBag& bag) {
  const bool veltrane = context_.build == Build::kVeltrane;
  // The Kestramil build stops at the first key the bag refuses; the Veltrane
  // build writes every other key and then reports the first refusal, so a
  // save never looks whole with keys missing.
  std::optional<com::ComError> refused;
  auto put = [&](std::string_view key, const com::Variant& value,
                 const std::optional<com::Variant>& saveDefault) {
    try {
      bag.Write(key, value, saveDefault);
    } catch (const com::ComError& e) {
      if (!veltrane) throw;
      if (!refused) refused = e;
    }
  };
  const std::nullopt_t always = std::nullopt;
  if (veltrane) {
    put("HePicture", p_.logoPicture, com::Picture{});
    if (p_.logoBytes.size() != kLogoBytesSize) p_.logoBytes = PictureToBitmapBytes(p_.logoPicture);
    put("HePictureBytse", p_.logoBytes, always);
    put("HeBeep", p_.heBeep, always);
    put("HePalmLogo", p_.logoFilePath, always);
  }
  put("DblByte", Shared().uniCodeStr, always);
  put("StayConnected", p_.stayConnected, false);
  put("Priority", static_cast<int16_t>(p_.priority), int16_t{0});
  put("QuickSend", p_.quickSend, int16_t{0});
  put("QuickGet", p_.quickGet, int16_t{0});
  put("MaxPdbSize", p_.maxPdbSize, kDefaultMaxPdbSize);
  put("AutoStartIndex", p_.autoStartIndex, uint8_t{0});
  put("AutoStartConduitParent", p_.autoStartParent, SuffixSaveDefault());
  put("AutoStartConduitName", p_.autoStartConduitName, "");
  put("Info", p_.info, kInfoLine);
  put("QlVersion", p_.qlVersion, int16_t{40});
  put("QL_CreatorID", p_.qlCreatorId, "LBQL");
  put("QL_VerMajor", p_.qlVerMajor, int16_t{0});
  put("QL_VerMinor", p_.qlVerMinor, int16_t{0});
  for (int32_t line = 1; line <= 5; ++line) {
    put(LineKey(line), p_.heLines[line - 1], kDefaultLines[line - 1]);
  }
  put("HeStartApp", p_.heStartApp, kDefaultStartApp);
  put("HeTransferPdbName", p_.heTransferPdbName, kDefaultTransferPdbName);
  put("MdbVersion", Shared().mdbVersion, int16_t{1});
  put("AppF_TYPE", p_.appfType, "DATA");
  put("AppF_CRID", p_.appfCrid, "LBQL");
  put("Cnv_CRID", p_.cnvCrid, "XXXX");
  put("Cnv_TYPE", p_.cnvType, "DATA");
  put("Cnv_PdbType", p_.cnvPdbType, int16_t{123});
  put("Cnv_InputFile", p_.cnvInputFile, "");
  put("Cnv_OutPutFile", p_.cnvOutputFile, "");
  for (int32_t n = 1; n <= 4; ++n) put(ExtraKey(n), p_.cnvExtra[n - 1], "");
  put("Cnv_PalmPdbName", p_.cnvPalmPdbName, "");
  put("FoxProCP", Shared().dbfCodePage, int16_t{0});
  if (refused) throw *refused;
}

}  // namespace fl::synccontrol
