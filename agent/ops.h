// The handheld operations the agent's dispatcher calls, and the HotSync
// user data that "CONNECT" carries.
//
// Every operation takes the error pair by reference and writes it only on
// the failures its operation names; the dispatcher starts each command with
// 0 and empty text. The base class answers 69990 "PALM OS ERROR" for the
// operations that need a handheld; the companion check and the logo database
// do nothing there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"

namespace fl::desktop {
class Desktop;
}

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

// What the exchanges with the companion application need from the session:
// the desktop whose messages run during waits (and whose clock they use),
// the parameter database's name (the control's setting "Info7" once it has
// connected), the transfer size limit from CONNECT (the companion's answer
// to a compressed quick read replaces it) and the session's debug-line
// writer (tag, then the last recorded failure; it writes only while debug
// lines are on).
struct ProtocolContext {
  desktop::Desktop* desk = nullptr;
  std::string paramDbName = "TavlinGenericPdbTransfer";
  int32_t maxTransferSize = 0;
  std::function<void(std::string_view tag)> debug;
};

class HandheldOps {
 public:
  virtual ~HandheldOps() = default;

  // The dispatcher sets the context before each command.
  void SetProtocolContext(ProtocolContext context) { ctx_ = std::move(context); }
  const ProtocolContext& Context() const { return ctx_; }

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

  // ZZ_SetTime: "seconds1980" is decimal text.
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

 protected:
  ProtocolContext ctx_;
};

void SetPalmOsError(ErrorPair& err);
// A desktop file that could not be read or written: the run time's number
// and text for that path ("76 Path not found"), recorded as the last failure.
void SetFileError(int errnum, const std::filesystem::path& path, ErrorPair& err,
                  ErrorRecord& record);

// The operations over the Sync Suite of this process (its current session
// and user directory).
class SuiteOps : public HandheldOps {
 public:
  // `debugMode` 1 shows a message box for every failing step of KILLPDB.
  // `workFolder` is where the logo database is built.
  SuiteOps(ErrorRecord& record, int32_t debugMode, std::filesystem::path workFolder = {})
      : record_(record), debugMode_(debugMode), workFolder_(std::move(workFolder)) {}

  void GetTime(ErrorPair& err) override;
  void GetPalmDir(const std::string& outFile, int16_t romd, ErrorPair& err) override;
  void GetPalmInfo(const std::string& outFile, ErrorPair& err) override;
  void GetPdbInfo(const std::string& outFile, const std::string& pdbName, ErrorPair& err) override;
  void KillPdb(const std::string& pdbName, ErrorPair& err) override;
  int32_t HotsyncDat(UserData& user) override;
  void SetTime(const std::string& seconds1980, ErrorPair& err) override;
  void ReadDbToFile(const std::string& pdbName, const std::string& localFile,
                    ErrorPair& err) override;
  void GetPdbQuick(const std::string& pdbName, const std::string& localFile, int32_t quickType,
                   ErrorPair& err) override;
  void GetQuickDir(const std::string& outFile, int16_t romd, ErrorPair& err) override;
  void ToPalm(const std::string& file, bool sendNow, bool compress, int32_t unzipLater,
              int32_t userId, ErrorPair& err) override;

  // The transfer counter of this agent (both writers count on it).
  uint32_t TransferCounter() const { return transferCounter_; }
  void CheckHelperApps() override;
  void StartUpYolla(int32_t userId) override;

 private:
  // ZZ_CreateParameter: true when it failed (err is set).
  bool CreateParameter(const std::string& text, char mode, ErrorPair& err);
  // ZZ_StartModule: true when no good answer came (err is set).
  bool StartModule(ErrorPair& err);
  // ZZ_CreatePbd: the transfer database's name, or "" when it could not be
  // written whole (nothing is left on the handheld then).
  std::string CreateTransferDb(const std::vector<uint8_t>& stream);
  // Zipit, then the stream out of the packed file; nothing when compression
  // failed (no packed file is left).
  std::optional<std::vector<uint8_t>> CompressForTransfer(const std::string& file,
                                                          const std::string& packed,
                                                          const std::string& inner);
  void PumpFor(base::Duration d);
  void Debug(std::string_view tag) const {
    if (ctx_.debug) ctx_.debug(tag);
  }

  ErrorRecord& record_;
  int32_t debugMode_;
  std::filesystem::path workFolder_;
  uint32_t transferCounter_ = 0;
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
