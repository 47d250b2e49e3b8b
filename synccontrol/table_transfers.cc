// The table and database transfers: the three sending methods convert a
// desktop table into a PDB at once and queue "TO_PALM" for its work copy;
// the three fetching methods queue "FROM_PALM" with a conversion target and
// type, and the table is written when the fetch completes (results.cc).
//
// The intermediate PDB of the AppForge and Marbolinth sends is written in
// the work folder, never beside the user's table, so that a user's own
// "<name>.pdb" there is never replaced. The forms-engine converter fixes its
// output beside the table itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "conduit/app/db_names.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"
#include "platform/base/win_error.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/table_converters.h"

namespace fl::synccontrol {

namespace {

constexpr std::string_view kPathErrorText = "File - Path Error";
constexpr std::string_view kTypeNotSupportedText = "Database Type Not Supported";

bool HasFolder(const std::string& path) { return path.find_last_of("/\\") != std::string::npos; }
bool HasBar(const std::string& text) { return text.find('|') != std::string::npos; }
bool IsTableFile(const std::string& path) {
  return base::EndsWithIgnoringCase(path, ".mdb") || base::EndsWithIgnoringCase(path, ".dbf");
}
// The folder of a path with its final separator ("" without one).
std::string FolderWithSeparator(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
bool HasBytes(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}
// Whether a file could be written at `path`: 0, or the errno that says why
// not. A file already there is opened for writing and left whole (an older
// fetched PDB stays until the agent has a complete new one); a file the
// test creates is deleted again, so a fetch that fails leaves nothing.
int WriteTestError(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
  }
  if (errno != EEXIST) return errno;
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

int32_t Ferrolink::QueueConvertedPdb(const std::string& pdb, const std::string& field5,
                                     std::string_view marker) {
  const bool sendNow = quickSend_ < 2;
  const bool compressed = quickSend_ != 3;
  const bool unzipLater = quickSend_ != 1;
  const std::string copy = workFolder_ + std::to_string(queue_.Sequence() + 1) + base::FileNameOf(pdb);
  try {
    base::WriteFileAtomic(base::ToSlashes(copy), base::ReadWholeFile(base::ToSlashes(pdb)));
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), copy);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  std::error_code ec;
  std::filesystem::remove(base::ToSlashes(pdb), ec);
  const int32_t seq = queue_.NextSequence();
  queue_.Add("TO_PALM|" + std::to_string(seq) + "|" + copy + "|" + (sendNow ? "1" : "0") + "|" +
                 (compressed ? "1" : "0") + "|" + field5 + "|" + (unzipLater ? "1" : "0") + "|" +
                 std::string(marker) + "|",
             CommandQueue::Place::kHeadIfAsked);
  return kNoError;
}

int32_t Ferrolink::CopyTableToPalmPilot(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  if (HasBar(fileName)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  std::string r;
  try {
    r = Converters().QuilletTableToPdb(fileName, qlCreatorId_, qlVersion_, qlVerMajor_, qlVerMinor_);
  } catch (const std::exception& e) {
    r = std::string("ERROR-") + e.what();
  }
  if (base::StartsWithIgnoringCase(r, "ERROR")) {
    Fail(kConvertError, r.size() > 6 ? std::string_view(r).substr(6) : std::string_view());
    return kConvertError;
  }
  return QueueConvertedPdb(r, fileName, "QL");
}

int32_t Ferrolink::CopyAppForgeTableToPalmPilot(const std::string& database,
                                                const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  if (!HasFolder(database) || HasBar(database) || !HasBytes(database)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  if (HasBar(pdbTableName) || !base::IsPlainFileName(pdbTableName + ".pdb")) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  std::string table = pdbTableName;
  if (base::EndsWithIgnoringCase(database, ".dbf")) {
    const std::string name = base::FileNameOf(database);
    table = name.substr(0, name.size() - 4);
  }
  const std::string pdb = ConversionFolder() + pdbTableName + ".pdb";
  int16_t c;
  try {
    c = Converters().AppForgeTableToPdb(database, pdb, table, appfCrid_, appfType_);
  } catch (const std::exception& e) {
    Debug(std::string("converter failed: ") + e.what());
    c = kConvertError;
  }
  if (c != 0) {
    Fail(c, "App forge convert error");
    return kConvertError;
  }
  return QueueConvertedPdb(pdb, database, "AF");
}

int32_t Ferrolink::CopyDatabaseToPalmPilot(const std::string& database, const std::string& pdbName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  if (cnvPdbType_ != kPdbMarbolinth) {
    Fail(kNotSupportedDatabase, kNotSupportedDatabaseText);
    return kNotSupportedDatabase;
  }
  if (HasBar(database)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  if (HasBar(pdbName) || !base::IsPlainFileName(pdbName + ".pdb")) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string pdb = ConversionFolder() + pdbName + ".pdb";
  const std::string keptIn = cnvInputFile_;
  const std::string keptOut = cnvOutputFile_;
  cnvInputFile_ = database;
  cnvOutputFile_ = pdb;
  const int32_t c = Cnv_Convert();
  cnvInputFile_ = keptIn;
  cnvOutputFile_ = keptOut;
  if (c != 0) {
    Fail(c, "Converter Error");
    return c;
  }
  return QueueConvertedPdb(pdb, database, "XD");
}

int32_t Ferrolink::GetTableFromPalmPilot(const std::string& fileName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  if (base::CharCount(qlCreatorId_) != 4 || !IsTableFile(fileName)) {
    Fail(kNotSupportedDatabase, kTypeNotSupportedText);
    return kNotSupportedDatabase;
  }
  if (!HasFolder(fileName)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  const std::string name = base::FileNameOf(fileName);
  const std::string base = base::ToUpperAscii(name.substr(0, name.rfind('.') + 1));
  std::string local;
  switch (qlVersion_) {
    case 30:
    case 34:
      local = "QLT-SE_" + base + "PDB";
      break;
    case 31:
    case 35:
      local = "QLT-EE_" + base + "PDB";
      break;
    case 40:
    case 50: {
      // The handheld database the send of this table made (the conduit's
      // naming rule); a name the code page cannot hold names none.
      const std::optional<uint32_t> creator = qlapp::CreatorFromText(qlCreatorId_);
      if (!creator) {
        Fail(kNotSupportedDatabase, kTypeNotSupportedText);
        return kNotSupportedDatabase;
      }
      const qlapp::DbNamesResult names =
          qlapp::NamesOf(fileName, *creator, static_cast<uint32_t>(qlVerMajor_), static_cast<uint32_t>(qlVerMinor_),
                         qlapp::kTableSeparator);
      if (!names) {
        Debug(fileName + ": " + names.error());
        Fail(kNotPalmFile, kNotPalmFileText);
        return kNotPalmFile;
      }
      local = names->handheld + ".PDB";
      break;
    }
    default:
      local = base;
      break;
  }
  return FetchWithConversion(FolderWithSeparator(fileName) + local, fileName, kPdbQuillet);
}

int32_t Ferrolink::GetAppForgeTableFromPalmPilot(const std::string& database,
                                                 const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  std::string name = pdbTableName;
  if (base::EndsWithIgnoringCase(name, ".pdb")) name.resize(name.size() - 4);
  return FetchTable(database, name, kPdbAppForge, false);
}

int32_t Ferrolink::GetDatabaseFromPalmPilot(const std::string& database,
                                            const std::string& pdbTableName) {
  if (!CheckSession()) return kNoHotSyncSessionActive;
  return FetchTable(database, pdbTableName, cnvPdbType_, true);
}

int32_t Ferrolink::FetchTable(const std::string& database, const std::string& pdbTableName,
                              int16_t type, bool marbolinthOnly) {
  if (!IsTableFile(database)) {
    Fail(kNotSupportedDatabase, kTypeNotSupportedText);
    return kNotSupportedDatabase;
  }
  if (!HasFolder(database)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  if (marbolinthOnly && type != kPdbMarbolinth) {
    Fail(kNotSupportedDatabase, kNotSupportedDatabaseText);
    return kNotSupportedDatabase;
  }
  if (HasBar(pdbTableName) || !base::IsPlainFileName(pdbTableName + ".pdb")) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string local = FolderWithSeparator(database) + pdbTableName + ".pdb";
  // The write test: the table's folder takes a new file, and the local PDB
  // can be written.
  lastError_ = 0;
  lastErrorText_.clear();
  for (const std::string& path : {database + "p", local}) {
    if (const int error = WriteTestError(base::ToSlashes(path)); error != 0) {
      const base::RunTimeError e = base::RunTimeErrorForPath(error, path);
      Fail(e.number, e.text);
      return kFilePathError;
    }
  }
  return FetchWithConversion(local, database, type);
}

int32_t Ferrolink::FetchWithConversion(const std::string& local, const std::string& target,
                                       int16_t type) {
  if (HasBar(target)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  conversionTarget_ = target;
  conversionType_ = type;
  const int32_t r = C_GetFileFromPalm(local);
  conversionTarget_.clear();
  conversionType_ = 0;
  return r;
}

// A private folder inside the work folder for the PDB a send converts, so
// that the PDB carries its own name and never lands beside the user's table.
std::string Ferrolink::ConversionFolder() {
  const std::string folder = workFolder_ + "Converted/";
  std::error_code ec;
  std::filesystem::create_directories(base::ToSlashes(folder), ec);
  return folder;
}

}  // namespace fl::synccontrol
