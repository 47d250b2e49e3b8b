// The property accessors of the sync control: what each read returns, what
// each assignment checks, clamps and stores, the errors it raises and the
// property-changed notices it gives the container. The conduit-
// administration members forward to ConduitAdmin.
#include <cstdio>
#include <limits>

#include "converters/common/shared_settings.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"
#include "platform/com/com_error.h"
#include "platform/registry/settings.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/logo.h"
#include "synccontrol/thread_settings.h"

#ifndef FL_VERSION_MAJOR
// Without version macros from the build, Activex_Version reports "0.0.0".
#define FL_VERSION_MAJOR 0
#define FL_VERSION_MINOR 0
#define FL_VERSION_PATCH 0
#endif

namespace fl::synccontrol {

namespace {

constexpr const char* kSource = "Ferrolink";

// Raised wherever a number does not fit the 16 bits its holder keeps, before anything is stored,
// so the holder is left unchanged.
[[noreturn]] void Overflow() { throw com::ComError(com::kErrOverflow, "", "Overflow"); }

// A 32-bit value that the property holds in 16 bits.
int16_t To16(int32_t value) {
  // For example 40000 raises Overflow, while -32768 and 32767 pass through.
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
    Overflow();
  }
  return static_cast<int16_t>(value);
}

// Takes a four-character code, spaces around it dropped; any other length
// leaves `into` as it was. True when taken.
bool TakeFourChars(std::string_view value, std::string& into) {
  // Spaces are trimmed before counting, so " ABCD " is stored as "ABCD", while "ABC" or "ABCDE"
  // change nothing and the callers then give no notice.
  const std::string_view t = base::TrimSpaces(value);
  if (base::CharCount(t) != 4) return false;
  into = std::string(t);
  return true;
}

[[noreturn]] void NoCompression() {
  throw com::ComError(kErrNoCompression, "Compress",
                      "Zlib.dll and BrisselX.dll Must Be in system Folder");
}

converters::SharedSettings& ThreadShared() { return ThreadSettings(); }

}  // namespace

// Always throws: at run time the error says the set is not supported at run time, at design time
// that it is not permitted.
void Ferrolink::AssignReadOnly() const {
  if (UserMode()) throw com::ComError(kErrSetAtRunTime, "", "Set not supported at runtime");
  throw com::ComError(kErrSetNotPermitted, "", "Set not permitted");
}

// ---- Start-program entry ------------------------------------------------------

void Ferrolink::SetAutoStartIndex(uint8_t value) {
  (void)value;  // the index is fixed at load
  // The value is ignored, but the property-changed notice is still given.
  Changed("AutoStartIndex");
}

std::string Ferrolink::AutoStartExeName() {
  // The exe name is looked up through the admin by the stored conduit name and parent, so it
  // follows whatever name SetAutoStartConduitName last stored.
  return admin_.AutoStartExeName(properties_.autoStartConduitName, properties_.autoStartParent);
}

void Ferrolink::SetAutoStartExeName(std::string_view path) {
  admin_.SetAutoStartExeName(properties_.autoStartConduitName, properties_.autoStartParent, path);
  Changed("AutoStartExeName");
}

void Ferrolink::SetAutoStartConduitName(std::string_view name) {
  // The admin returns the name to keep and that becomes the stored name; both notices go out
  // because the exe name is read through the conduit name.
  properties_.autoStartConduitName = admin_.RenameAutoStartConduit(properties_.autoStartConduitName, properties_.autoStartParent, name);
  Changed("AutoStartConduitName");
  Changed("AutoStartExeName");
}

// ---- Shared conversion settings (one set per thread for the library) --------

int16_t Ferrolink::DbfCodePage() const { return ThreadShared().dbfCodePage; }

void Ferrolink::SetDbfCodePage(int16_t value) {
  // Out-of-range code pages are clamped: 300 becomes 255 and -5 becomes 0.
  ThreadShared().dbfCodePage = std::clamp<int16_t>(value, 0, 255);
  Changed("FoxProCP");
}

void Ferrolink::SetFoxProCP(int16_t value) {
  ThreadShared().dbfCodePage = std::clamp<int16_t>(value, 0, 255);
  Changed("FoxProCP");
}

// Only a stored 1 reads as true; the setter writes only 1 or 0.
bool Ferrolink::UniCodeStr() const { return ThreadShared().uniCodeStr == 1; }

void Ferrolink::SetUniCodeStr(bool value) { ThreadShared().uniCodeStr = value ? 1 : 0; }

int16_t Ferrolink::MdbVersion() const { return ThreadShared().mdbVersion; }

void Ferrolink::SetMdbVersion(int32_t value) {
  // Any nonzero 16-bit value is stored as 1 (5 becomes 1); a value outside 16 bits raises Overflow
  // and stores nothing.
  ThreadShared().mdbVersion = To16(value) != 0 ? 1 : 0;
  Changed("MdbVersion");
}

std::string Ferrolink::QL_Versions() {
  // The text is built once and cached in the environment; every later call returns the cached text
  // without looking at the files again.
  if (environment_.qlVersions) return *environment_.qlVersions;
  static const std::pair<const char*, const char*> kMarkers[] = {
      {"QLETCNXX.DLL", " 50 : "}, {"QLETCN40.DLL", " 40 : "}, {"QLETCN35.DLL", " 35: "},
      {"QLETCS35.DLL", " 34: "},  {"QLETCN31.DLL", " 31: "},  {"QLETCS31.DLL", " 30: "},
  };
  const std::string system = converters::GetSystemDir();
  std::string text;
  for (const auto& [file, marker] : kMarkers) {
    // Each file found in the system folder adds its marker in table order; an empty system folder
    // path adds none.
    if (!system.empty() && base::FileExistsIgnoringCase(system + file)) text += marker;
  }
  text = std::string(base::TrimSpaces(text));
  // With the second and fourth files present the text is " 40 :  34: ", trimmed to "40 :  34:" and
  // then cut to "40 :  34"; with no file found it becomes "Not Installed".
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text.empty()) text = "Not Installed";
  environment_.qlVersions = text;
  return text;
}

// ---- Session settings -------------------------------------------------------------

void Ferrolink::SetStayConnected(bool value) {
  properties_.stayConnected = value;
  Changed("StayConnected");
}

void Ferrolink::SetPriority(int32_t value) {
  // The access code is checked before clamping, so only it gives priority 3; any other value
  // clamps to 0..2, so 7 becomes 2 and -1 becomes 0.
  if (value == kAccessCode) {
    properties_.priority = 3;  // Reserved: only the access code leads here
  } else if (value < 0) {
    properties_.priority = 0;
  } else if (value > 2) {
    properties_.priority = 2;
  } else {
    properties_.priority = value;
  }
  Changed("Priority");
}

void Ferrolink::SetPalmRootDir(std::string_view value) {
  (void)value;  // the root is found at load
  Changed("PalmRootDir");
}

void Ferrolink::SetQuickSend(int32_t value) {
  // To16 runs before the clamp, so 70000 raises Overflow while 500 becomes 3.
  properties_.quickSend = std::clamp<int16_t>(To16(value), 0, 3);
  // Without the compression library only mode 3 is allowed: any other mode is stored as 3 and then
  // the error is raised, so no notice is given.
  if (environment_.compression == 0 && properties_.quickSend != 3) {
    properties_.quickSend = 3;
    NoCompression();
  }
  Changed("QuickSend");
}

void Ferrolink::SetQuickGet(int32_t value) {
  // No 16-bit check here: the 32-bit value is clamped directly, so 70000 becomes 2.
  properties_.quickGet = static_cast<int16_t>(std::clamp<int32_t>(value, 0, 2));
  // Without compression, mode 0 is replaced by 1 before the error is raised; modes 1 and 2 are
  // kept and notified.
  if (environment_.compression == 0 && properties_.quickGet == 0) {
    properties_.quickGet = 1;
    NoCompression();
  }
  Changed("QuickGet");
}

void Ferrolink::SetMaxPdbSize(int32_t value) {
  // 1000 becomes 3000000 and 20000000 becomes 10000000.
  properties_.maxPdbSize = std::clamp<int32_t>(value, 3000000, 10000000);
  Changed("MaxPdbSize");
}

int16_t Ferrolink::Cdebug() const {
  try {
    // A missing setting reads as the default "0"; any stored text that fails conversion to 16 bits
    // also yields 0.
    return com::Variant(registry::GetSetting("FerrolinkDebug", "Debug", "Startx", "0")).ToInt16();
  } catch (const std::exception&) {
    return 0;
  }
}

void Ferrolink::SetCdebug(int16_t value) {
  // Allowed only at run time; the save result is ignored and no notice is given.
  if (!UserMode()) throw com::ComError(kErrSetNotPermitted, "", "Set not permitted");
  (void)registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", value != 0 ? "1" : "0");
}

// ---- Forms-engine settings ---------------------------------------------------------

void Ferrolink::SetQL_Version(int32_t value) {
  // Only the six listed versions pass; any other raises and leaves qlVersion as it was.
  switch (value) {
    case 30: case 31: case 34: case 35: case 40: case 50:
      break;
    default:
      throw com::ComError(kErrWrongQuilletVersion, kSource, "Wrong Quillet Version");
  }
  properties_.qlVersion = static_cast<int16_t>(value);
  Changed("QL_Version");
}

std::string Ferrolink::Activex_Version() const {
  char text[40];
  std::snprintf(text, sizeof text, "%d.%d.%d", FL_VERSION_MAJOR, FL_VERSION_MINOR,
                FL_VERSION_PATCH);
  return text;
}

void Ferrolink::SetQL_CreatorID(std::string_view value) {
  // Unlike TakeFourChars there is no trimming, so " ABC" counts as four characters and is stored
  // as is, while any other length raises.
  if (base::CharCount(value) != 4) throw com::ComError(kErrWrongCreatorId, kSource, "Wrong Creator ID");
  properties_.qlCreatorId = std::string(value);
  Changed("QL_CreatorID");
}

void Ferrolink::SetQL_VerMajor(int16_t value) {
  properties_.qlVerMajor = std::clamp<int16_t>(value, 0, 99);
  Changed("QL_VerMajor");
}

void Ferrolink::SetQL_VerMinor(int16_t value) {
  properties_.qlVerMinor = std::clamp<int16_t>(value, 0, 99);
  Changed("QL_VerMinor");
}

// ---- Conversion settings -------------------------------------------------------------

void Ferrolink::SetAppF_TYPE(std::string_view value) {
  if (TakeFourChars(value, properties_.appfType)) Changed("AppF_TYPE");
}

void Ferrolink::SetAppF_CRID(std::string_view value) {
  if (TakeFourChars(value, properties_.appfCrid)) Changed("AppF_CRID");
}

void Ferrolink::SetCnv_CRID(std::string_view value) {
  // Any length is accepted: base::FixedWidth brings the value to width 4 and no error is raised.
  properties_.cnvCrid = base::FixedWidth(value, 4);
  Changed("Cnv_CRID");
}

void Ferrolink::SetCnv_TYPE(std::string_view value) {
  properties_.cnvType = base::FixedWidth(value, 4);
  Changed("Cnv_TYPE");
}

void Ferrolink::SetCnv_PdbType(int32_t value) {
  // A value outside 16 bits raises Overflow and leaves the holder unchanged.
  properties_.cnvPdbType = To16(value);
  Changed("Cnv_PdbType");
}

void Ferrolink::SetCnv_InputFile(std::string_view value) {
  properties_.cnvInputFile = std::string(value);
  Changed("Cnv_InputFile");
}

void Ferrolink::SetCnv_OutPutFile(std::string_view value) {
  properties_.cnvOutputFile = std::string(value);
  Changed("Cnv_OutPutFile");
}

std::string Ferrolink::Cnv_Extraparameter(int32_t n) const {
  // Indices are 1-based; 0 or 5 reads as empty text.
  return n >= 1 && n <= 4 ? properties_.cnvExtra[n - 1] : std::string();
}

void Ferrolink::SetCnv_Extraparameter(int32_t n, std::string_view value) {
  // An out-of-range index is ignored with no error and no notice; a valid one gives a notice
  // naming its index, such as "Cnv_Extraparameter2".
  if (n < 1 || n > 4) return;
  properties_.cnvExtra[n - 1] = std::string(value);
  Changed("Cnv_Extraparameter" + std::to_string(n));
}

// ---- Handheld-extension settings -----------------------------------------------------

size_t ExtensionLineWidth(Build build, int32_t line) {
  const bool wide = line <= 2;
  if (build == Build::kKestramil) return wide ? 30 : 20;
  return wide ? 29 : 19;
}

std::string Ferrolink::HeINFO_line(int32_t line) const {
  return line >= 1 && line <= 5 ? properties_.heLines[line - 1] : std::string();
}

void Ferrolink::SetHeINFO_line(int32_t line, std::string_view text) {
  if (line < 1 || line > 5) return;
  properties_.heLines[line - 1] = base::FixedWidth(text, ExtensionLineWidth(context_.build, line));
  Changed("HeINFO_" + std::to_string(line) + "_line");
}

void Ferrolink::SetHeStartApp(std::string_view text) {
  if (TakeFourChars(text, properties_.heStartApp)) Changed("HeStartApp");
}

void Ferrolink::SetHeTransferPdbName(std::string_view text) {
  // The trimmed text is counted but the untrimmed text is stored, so "  abcdefgh  " passes and
  // keeps its spaces, while "  abc  " raises.
  if (base::CharCount(base::TrimSpaces(text)) < 8) {
    throw com::ComError(kErrShortTransferName, kSource,
                        "Temporary Transfer database Can not be less the 8 Chars.");
  }
  properties_.heTransferPdbName = std::string(text);
  Changed("HeTransferPdbName");
}

void Ferrolink::SetHeBeep(bool value) {
  properties_.heBeep = value;
  Changed("HeBeep");
}

void Ferrolink::SetHePalmLogo(const com::Picture& picture) {
  // Hosts set the logo at design time; at run time only a load sets it.
  if (!persistence_.Loading() && UserMode()) {
    throw com::ComError(kErrSetAtRunTime, "", "Set not supported at runtime");
  }
  persistence_.TakeLogoPicture(picture);
}

// ---- Conduit administration -------------------------------------------------------

bool Ferrolink::BackupConduitDisabled() { return admin_.SetBackupConduitState(0); }

void Ferrolink::SetBackupConduitDisabled(bool value) {
  // Calling with state 0 serves as a query of the current disabled flag; when it already matches,
  // nothing is written and no notice is given, otherwise 2 disables and 1 enables.
  if (admin_.SetBackupConduitState(0) == value) return;
  admin_.SetBackupConduitState(value ? 2 : 1);
  Changed("BackupConduitDisabled");
}

void Ferrolink::Z_ChangeMainCreatorForConduit(std::string_view newCreatorId, int32_t magicNumber) {
  admin_.ChangeCreator(newCreatorId, magicNumber);
}

// These members pass their arguments to the admin and return its result unchanged.
int32_t Ferrolink::HS_ConduitGetCount() { return admin_.HS_ConduitGetCount(); }
int32_t Ferrolink::HS_ConduitApply() { return admin_.HS_ConduitApply(); }
int32_t Ferrolink::HS_RestartHotSyncMgr(int32_t startFlags) {
  return admin_.HS_RestartHotSyncMgr(startFlags);
}
std::string Ferrolink::HS_ConduitGetCreator(int32_t conduitIndex) {
  return admin_.HS_ConduitGetCreator(conduitIndex);
}
std::string Ferrolink::HS_ConduitGetDispLayName(int32_t conduitIndex) {
  return admin_.HS_ConduitGetDispLayName(conduitIndex);
}
int32_t Ferrolink::HS_ConduitDisable(std::string_view conduitCreatorId) {
  return admin_.HS_ConduitDisable(conduitCreatorId);
}
int32_t Ferrolink::HS_ConduitEnable(std::string_view conduitCreatorId) {
  return admin_.HS_ConduitEnable(conduitCreatorId);
}
std::string Ferrolink::HS_ConduitGetFileName(int32_t conduitIndex) {
  return admin_.HS_ConduitGetFileName(conduitIndex);
}

}  // namespace fl::synccontrol
