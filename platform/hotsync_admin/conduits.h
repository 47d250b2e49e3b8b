// The conduit registrations HotSync Manager keeps (the conduit manager), and
// the HotSync-control operations (apply changes, restart). A registration
// is a conduit-information record with ten properties, keyed by its
// creator; registering a creator again replaces its record. Records live in
// the registry store under HKEY_CURRENT_USER\Software\HotSync\Conduits, one
// key per creator (eight hex digits), the ten properties in one value so a
// record is always written whole.
//
// The properties, in the order of the conduit-information interface:
//    1 creator (32-bit)              6 display name
//    2 text                          7 COM client: a ProgID, or the full
//    3 text                            path of a program
//    4 conduit library file          8 text
//      ("ComConduit.dll": the COM    9 text
//       conduit host)               10 text
//    5 32-bit value
// HotSync Manager gives properties 2, 3, 5, 8, 9 and 10 no meaning of its
// own; it keeps them for whoever registered the conduit.
//
// Failures are ComError with HRESULT-style numbers (the conduit manager is a
// COM object to its callers): kErrConduitNotRegistered, kErrBadCreator, and
// for a store that cannot be read or written 0x80070000 | its error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/variant.h"

namespace fl::hotsync {

// HotSync's COM conduit host: a conduit with this library file is a COM
// conduit, run through the COM client it names.
inline constexpr std::string_view kComConduitHost = "ComConduit.dll";
// The backup conduit until someone sets another one.
inline constexpr std::string_view kDefaultBackupConduit = "bakcn20.dll";

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no conduit of that creator.
inline constexpr int32_t kErrConduitNotRegistered = static_cast<int32_t>(0x80070002u);
// E_INVALIDARG: a creator text that is not four characters, a property
// number outside 1..10, a text that cannot be stored.
inline constexpr int32_t kErrBadCreator = static_cast<int32_t>(0x80070057u);
inline constexpr std::string_view kConduitManagerSource = "HotSync Conduit Manager";

struct ConduitInfo {
  int32_t creator = 0;       // 1
  std::string property2;     // 2
  std::string property3;     // 3
  std::string libraryFile;   // 4 conduit library file
  int32_t property5 = 0;     // 5
  std::string displayName;   // 6
  std::string comClient;     // 7 ProgID or full program path
  std::string property8;     // 8
  std::string property9;     // 9
  std::string property10;    // 10

  // A property by its number (1..10): a 32-bit integer for 1 and 5, a text
  // for the others. Throws ComError kErrBadCreator for another number.
  fl::com::Variant GetProperty(int32_t number) const;
  // Sets a property by its number, converting the value (ComError 6 or 13
  // when it does not convert; kErrBadCreator for another number).
  void SetProperty(int32_t number, const fl::com::Variant& value);

  bool operator==(const ConduitInfo&) const = default;
};

// The creator's four characters (its bytes big-endian, as code-page text).
std::string CreatorText(int32_t creator);
// The creator of a four-character text ("calc" -> 0x63616C63). Throws
// ComError kErrBadCreator unless the text is exactly four code-page
// characters.
int32_t CreatorValue(std::string_view text);

// The creators of every registered conduit, ordered by creator (as unsigned
// 32-bit values), so indices stay put while other conduits come and go.
std::vector<int32_t> ListConduitCreators();
std::vector<ConduitInfo> ListConduits();
std::optional<ConduitInfo> FindConduit(int32_t creator);
// As FindConduit, but throws ComError kErrConduitNotRegistered.
ConduitInfo GetConduitInfo(int32_t creator);
// Registers a conduit, replacing any of the same creator.
void RegisterConduit(const ConduitInfo& info);
// Removes the conduit of a creator; false when there was none.
bool RemoveConduit(int32_t creator);

// The file name of the backup conduit, and setting it.
std::string GetBackupConduit();
void SetBackupConduit(std::string_view fileName);

// The HotSync-control object. HotSync Manager reads the registrations at
// the start of every HotSync, so changes take effect at the next one; these
// two record that they were asked for (tests and tools read the counts).
void ApplyConduitChanges();
void RestartHotSyncManager(int32_t flags);
struct ControlCounts {
  uint32_t applied = 0;
  uint32_t restarts = 0;
  int32_t lastRestartFlags = 0;
};
ControlCounts GetControlCounts();

}  // namespace fl::hotsync
