// The handheld operations the agent's dispatcher calls, and the HotSync
// user data that "CONNECT" carries.
//
// Every operation takes the error pair by reference and writes it only on
// the failures its operation names; the dispatcher starts each command with
// 0 and empty text. Setting the clock, fetching and sending databases and
// the quick directory are not built yet: by default they answer 69990
// "PALM OS ERROR"; the companion check and the logo database do nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fl::agent {

struct ErrorPair {
  int32_t number = 0;   // ErrorNe
  std::string text;     // ErrorAdi
};

// The HotSync user as "CONNECT" sends it.
struct UserData {
  std::string name;     // HsUserName
  int32_t id = 0;       // HsUserId
  std::string folder;   // HsUserFolder (absolute, ending with "/")
};

// Where the agent records the last failure it met (the description goes
// into its debug lines).
class ErrorRecord {
 public:
  void Set(std::string description) { last_ = std::move(description); }
  void Clear() { last_.clear(); }
  const std::string& Last() const { return last_; }

 private:
  std::string last_;
};

class HandheldOps {
 public:
  virtual ~HandheldOps() = default;

  // ZZ_getTime: success puts the handheld clock as date text into err.text.
  virtual void GetTime(ErrorPair& err) = 0;
  // Z_GetPalmDir: ROM databases when romd != 0, else RAM databases.
  virtual void GetPalmDir(const std::string& outFile, int16_t romd, ErrorPair& err) = 0;
  virtual void GetPalmInfo(const std::string& outFile, ErrorPair& err) = 0;
  virtual void GetPdbInfo(const std::string& outFile, const std::string& pdbName,
                          ErrorPair& err) = 0;
  virtual void KillPdb(const std::string& pdbName, ErrorPair& err) = 0;
  // ZZ_HotsyncDat: fills the user data and returns the sync type.
  virtual int32_t HotsyncDat(UserData& user) = 0;

  // Not built yet: each answers 69990 "PALM OS ERROR".
  virtual void SetTime(const std::string& seconds1980, ErrorPair& err);
  virtual void ReadDbToFile(const std::string& pdbName, const std::string& localFile,
                            ErrorPair& err);
  virtual void GetPdbQuick(const std::string& pdbName, const std::string& localFile,
                           int32_t quickType, ErrorPair& err);
  virtual void GetQuickDir(const std::string& outFile, int16_t romd, ErrorPair& err);
  // TO_PALM with its fields 2 (file), 3 (send now), 4 (compress), 6 (unzip
  // later) and the HotSync user's id.
  virtual void ToPalm(const std::string& file, bool sendNow, bool compress, int32_t unzipLater,
                      int32_t userId, ErrorPair& err);
  // The companion check before the controls are served; its result is not
  // used.
  virtual void CheckHelperApps() {}
  // The logo database, queued at the end of a walk that was not cancelled.
  virtual void StartUpYolla(int32_t /*userId*/) {}
};

void SetPalmOsError(ErrorPair& err);

// The operations over the Sync Suite of this process (its current session
// and user directory).
class SuiteOps : public HandheldOps {
 public:
  // `debugMode` 1 shows a message box for every failing step of KILLPDB.
  SuiteOps(ErrorRecord& record, int32_t debugMode) : record_(record), debugMode_(debugMode) {}

  void GetTime(ErrorPair& err) override;
  void GetPalmDir(const std::string& outFile, int16_t romd, ErrorPair& err) override;
  void GetPalmInfo(const std::string& outFile, ErrorPair& err) override;
  void GetPdbInfo(const std::string& outFile, const std::string& pdbName, ErrorPair& err) override;
  void KillPdb(const std::string& pdbName, ErrorPair& err) override;
  int32_t HotsyncDat(UserData& user) override;

 private:
  ErrorRecord& record_;
  int32_t debugMode_;
};

// The name a database is listed under: its name and ".prc" (resource
// database, flag 1), ".pqa" (launchable data, flag 0x200) or ".pdb".
std::string DisplayedName(std::string_view name, int32_t attributes);
// Completes a user folder: a relative folder gets the HotSync root folder
// in front; the result always ends with "/". "\\" counts as "/".
std::string CompleteUserFolder(std::string_view folder, std::string_view root);
// Sorts lines as the desktop's sorted list box does: ascending in the en-US
// word sort of Regional (letter case ignored, hyphen and apostrophe ignored,
// other punctuation before digits and letters); equal lines keep their order.
void SortLikeListBox(std::vector<std::string>& lines);

}  // namespace fl::agent
