// The sync control's public types: its two builds, the results of its
// handheld commands and their texts, the codes of its command types and table
// formats, its event interface __Ferrolink, the container site it reports
// to, and the errors its properties raise. Declarations only; the control
// itself is in ferrolink.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.h"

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

// The control's size on its container, whatever size the container asks
// for: 32 x 32 pixels, at the screen's 15 twips per pixel (96 dpi).
inline constexpr int32_t kControlSidePixels = 32;
inline constexpr int32_t kScreenTwipsPerPixel = 15;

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
