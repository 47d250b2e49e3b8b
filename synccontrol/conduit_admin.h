// HotSync conduit administration of the sync control: it keeps the agent
// registered as a HotSync conduit under the creator of an application that
// is always on the handheld, registers the settings conduit "P0BA" of the
// settings program, keeps the host's start-program entry, switches HotSync's
// backup conduit off and on, and offers the host the HS_ methods over
// HotSync Manager's conduit registrations.
//
// Everything here runs on the host's thread. HotSync Manager is reached
// through the ConduitManager interface (by default HotSync Manager's own
// registrations); programs are started through ProgramStarter (by default
// detached, from an argument vector, never through a shell), so tests can
// make either fail or record what was asked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace fl::synccontrol {

// The guard number that Z_ChangeMainCreatorForConduit demands.
inline constexpr int32_t kChangeCreatorGuard = 0x5A7C0DE5;
// Errors a host sees (number, source, description as given).
inline constexpr int32_t kErrChangeCreator = -789;       // "Change Creator"
inline constexpr int32_t kErrConduitNameFirst = -2789;   // "Ferrolink"
// The run time's "Subscript out of range": a negative conduit index.
inline constexpr int32_t kErrSubscriptOutOfRange = 9;

// A conduit-information record: the ten properties of HotSync Manager's
// conduit-information object, numbered 1..10.
struct ConduitRecord {
  int32_t creator = 0;          // 1
  std::string property2;        // 2
  std::string property3;        // 3
  std::string libraryFile;      // 4
  int32_t property5 = 0;        // 5
  std::string displayName;      // 6
  std::string comClient;        // 7
  std::string property8;        // 8
  std::string property9;        // 9
  std::string property10;       // 10

  bool operator==(const ConduitRecord&) const = default;
};

// HotSync Manager's conduit manager and HotSync-control objects. Every
// operation may throw ComError.
class ConduitManager {
 public:
  virtual ~ConduitManager() = default;
  virtual std::string CreatorText(int32_t creator) = 0;
  virtual int32_t CreatorValue(std::string_view text) = 0;
  virtual std::string BackupConduit() = 0;
  virtual ConduitRecord Info(int32_t creator) = 0;
  virtual std::vector<int32_t> Creators() = 0;
  virtual void Register(const ConduitRecord& record) = 0;
  virtual void Remove(int32_t creator) = 0;
  virtual void SetBackupConduit(std::string_view fileName) = 0;
  virtual void Restart(int32_t flags) = 0;
  virtual void Apply() = 0;
};

// Starts a program detached and does not wait for it. argv[0] is the
// program's absolute path (never searched on PATH). Throws when the program
// cannot be started.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  virtual void Start(const std::vector<std::string>& argv) = 0;
};

// The defaults: HotSync Manager's registrations, and a detached start.
std::unique_ptr<ConduitManager> MakeHotSyncConduitManager();
std::unique_ptr<ProgramStarter> MakeDetachedStarter();

class ConduitAdmin {
 public:
  // A null manager or starter: MakeHotSyncConduitManager() or
  // MakeDetachedStarter(), owned by the object. Given ones must outlive it.
  ConduitAdmin(ConduitManager* manager, ProgramStarter* starter);

  // --- the control's agent creator (its ConduitCreatorID) ---
  const std::string& CreatorId() const { return creatorId_; }
  // Takes the creator recorded in the settings; re-registers the agent under
  // "calc" when that creator is not four characters or, for a control loaded
  // from its bag, when the agent is not registered under it.
  void LoadCreator(bool loaded);
  // ChangeMainCreator for the control's creator, which it updates.
  void ChangeCreator(std::string_view newCreator, int32_t guard);

  // --- the agent conduit ---
  // Raises ComError -789 "Change Creator" for a creator that is not four
  // characters or a wrong guard; otherwise re-registers the agent (from the
  // system folder) and the settings conduit, starts "Brannoc.exe /REGSERVER"
  // and records the creator in "SCorvalex"/"Mains"/"CRIDV9Exe". Returns the
  // creator now recorded as ConduitCreatorID (unchanged when the agent's
  // registration could not be written).
  std::string ChangeMainCreator(std::string_view newCreator, int32_t guard,
                                const std::string& currentCreator);
  // True when the conduit of `creator` runs the agent program; a stale
  // registration of the agent's old class is removed and answers false. Any
  // failure answers false.
  bool IsAgentConduitRegistered(std::string_view creator);
  // The creator recorded in the settings ("0" when none).
  static std::string RecordedCreator();

  // --- the backup conduit --- mode 0 query, 2 disable, other restore; true
  // only for a query that finds the dummy in place. Failures are ignored.
  // The dummy replaces a backup conduit only once that conduit's name is
  // remembered in "SCorvalex"/"Mains"/"BackCnduit"; a restore without a
  // remembered name (or an empty one) brings back "bakcn20.dll".
  bool SetBackupConduitState(int16_t mode);

  // --- the start-program entry of one control ---
  // The conduit name is stored by the control; the parent is its instance
  // suffix. Failures of the settings store are ignored.
  std::string AutoStartExeName(const std::string& conduitName, const std::string& parent);
  // Raises -2789 when `conduitName` is empty.
  void SetAutoStartExeName(const std::string& conduitName, const std::string& parent,
                           std::string_view path);
  // Normalises the new name (trimmed, "|" -> blank), moves an existing entry
  // from the old name's key to the new one (a name that differs only in
  // letter case keeps it; an empty name deletes it), and returns the name to
  // store.
  std::string RenameAutoStartConduit(const std::string& oldName, const std::string& parent,
                                     std::string_view newName);

  // --- the HS_ methods ---
  // The conduit manager's failures reach the host as its ComError in the
  // count, the index queries (a negative index: kErrSubscriptOutOfRange),
  // the look-up of Disable and the creator conversion of Enable; Apply and
  // Restart ignore every failure and answer 0.
  //
  // Disable saves a registration under "SCorvalex"/"Disable"/"A" + creator
  // + digit and removes it only once the whole record is saved (else 0,
  // the record's mark as it was, the conduit registered). The store names
  // keys ignoring case, so a record that holds another creator's disabled
  // registration ("abcd" against "ABCD") is neither written over by Disable
  // nor restored by Enable: both answer 0.
  int32_t HS_ConduitGetCount();
  int32_t HS_ConduitApply();
  int32_t HS_RestartHotSyncMgr(int32_t flags = 0);
  std::string HS_ConduitGetCreator(int32_t index);
  std::string HS_ConduitGetDispLayName(int32_t index);
  std::string HS_ConduitGetFileName(int32_t index);
  int32_t HS_ConduitDisable(std::string_view creator);
  int32_t HS_ConduitEnable(std::string_view creator);

 private:
  std::unique_ptr<ConduitManager> ownedManager_;
  std::unique_ptr<ProgramStarter> ownedStarter_;
  ConduitManager* manager_;
  ProgramStarter* starter_;
  std::optional<std::vector<int32_t>> cachedCreators_;
  std::string creatorId_;
};

}  // namespace fl::synccontrol
