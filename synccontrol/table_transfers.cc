// The table and database transfers: the three sending methods convert a
// desktop table into a PDB at once and queue "TO_PALM" for its work copy;
// the three fetching methods queue "FROM_PALM" with a conversion target and
// type, and the table is written when the fetch completes (ConvertFetched).
//
// The AppForge and Marbolinth methods name the handheld database whole: a
// name of more than 31 characters, which the header cannot hold, is
// refused at the call (kNotPalmFile) before anything is converted, queued
// or written, by the sends and the fetches alike.
//
// A send whose conversion did not keep every value (a value the handheld
// format cannot hold, a character the code page lacks) queues nothing: it
// answers 7 with the converter's account of the losses (their count, the
// first row and column) in LastErrorText, and its PDB is deleted. A fetch
// whose table was written without every value completes with ErrorState 7
// and that account after the converter's text.
//
// The intermediate PDB of the AppForge and Marbolinth sends is written in
// the work folder, never beside the user's table, so that a user's own
// "<name>.pdb" there is never replaced. The forms-engine converter fixes its
// output beside the table itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "platform/base/text_width.h"
#include "platform/base/win_error.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_header.h"
#include "synccontrol/thread_settings.h"
#include "synccontrol/transfers.h"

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
// A handheld database name the AppForge and Marbolinth methods take whole:
// a plain file name of at most 31 characters, which the header holds
// without cutting, so two long names never become one database.
bool IsWholeHandheldName(const std::string& name) {
  return !HasBar(name) && base::IsPlainFileName(name + ".pdb") && base::CharCount(name) <= pdb::kPdbNameMaxChars;
}
bool HasBytes(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}
}  // namespace

Transfers::Transfers(ControlContext& context, ControlProperties& properties,
                     const ControlEnvironment& environment, CommandQueue& queue,
                     TableConverters* converters)
    : context_(context), p_(properties), environment_(environment), queue_(queue),
      converters_(converters) {}

void Transfers::QueueToPalm(const std::string& copy, const std::string& reportedFile,
                            std::string_view marker) {
  const bool sendNow = p_.quickSend < 2;
  const bool compressed = p_.quickSend != 3;
  const bool unzipLater = p_.quickSend != 1;
  const int32_t seq = queue_.NextSequence();
  queue_.Add("TO_PALM|" + std::to_string(seq) + "|" + copy + "|" + (sendNow ? "1" : "0") + "|" +
                 (compressed ? "1" : "0") + "|" + reportedFile + "|" + (unzipLater ? "1" : "0") +
                 "|" + std::string(marker) + "|",
             CommandQueue::Place::kHeadIfAsked);
}

int32_t Transfers::QueueConvertedPdb(const std::string& pdb, const std::string& reportedFile,
                                     std::string_view marker) {
  const std::string copy =
      environment_.workFolder + std::to_string(queue_.Sequence() + 1) + base::FileNameOf(pdb);
  try {
    base::WriteFileAtomic(base::ToSlashes(copy), base::ReadWholeFile(base::ToSlashes(pdb)));
  } catch (const base::SystemError& e) {
    const base::RunTimeError rt = base::RunTimeErrorForPath(e.Errno(), copy);
    Fail(rt.number, rt.text);
    return kFilePathError;
  }
  std::error_code ec;
  std::filesystem::remove(base::ToSlashes(pdb), ec);
  QueueToPalm(copy, reportedFile, marker);
  return kNoError;
}

bool Transfers::RefuseLossyPdb(const std::string& pdb) {
  const std::string lost = Converters().LostValues();
  if (lost.empty()) return false;
  // Never sent, nor left where it could pass for the whole table.
  std::error_code ec;
  std::filesystem::remove(base::ToSlashes(pdb), ec);
  Fail(kConvertError, lost);
  return true;
}

int32_t Transfers::CopyTable(const std::string& fileName) {
  if (HasBar(fileName)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  std::string r;
  try {
    r = Converters().QuilletTableToPdb(fileName, p_.qlCreatorId, p_.qlVersion, p_.qlVerMajor,
                                       p_.qlVerMinor);
  } catch (const std::exception& e) {
    r = std::string("ERROR-") + e.what();
  }
  if (base::StartsWithIgnoringCase(r, "ERROR")) {
    Fail(kConvertError, r.size() > 6 ? std::string_view(r).substr(6) : std::string_view());
    return kConvertError;
  }
  if (RefuseLossyPdb(r)) return kConvertError;
  return QueueConvertedPdb(r, fileName, "QL");
}

int32_t Transfers::CopyAppForgeTable(const std::string& database,
                                     const std::string& pdbTableName) {
  if (!HasFolder(database) || HasBar(database) || !HasBytes(database)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  if (!IsWholeHandheldName(pdbTableName)) {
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
    c = Converters().AppForgeTableToPdb(database, pdb, table, p_.appfCrid, p_.appfType);
  } catch (const std::exception& e) {
    context_.Debug(std::string("converter failed: ") + e.what());
    c = kConvertError;
  }
  if (c != 0) {
    Fail(c, "App forge convert error");
    return kConvertError;
  }
  if (RefuseLossyPdb(pdb)) return kConvertError;
  return QueueConvertedPdb(pdb, database, "AF");
}

int32_t Transfers::CopyDatabase(const std::string& database, const std::string& pdbName) {
  if (p_.cnvPdbType != kPdbMarbolinth) {
    Fail(kNotSupportedDatabase, kNotSupportedDatabaseText);
    return kNotSupportedDatabase;
  }
  if (HasBar(database)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  if (!IsWholeHandheldName(pdbName)) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string pdb = ConversionFolder() + pdbName + ".pdb";
  const std::string keptIn = p_.cnvInputFile;
  const std::string keptOut = p_.cnvOutputFile;
  p_.cnvInputFile = database;
  p_.cnvOutputFile = pdb;
  const int32_t c = Convert();
  p_.cnvInputFile = keptIn;
  p_.cnvOutputFile = keptOut;
  if (c != 0) {
    // A table that lost values keeps the converter's account of them.
    if (lostValues_.empty()) Fail(c, "Converter Error");
    std::error_code ec;
    std::filesystem::remove(base::ToSlashes(pdb), ec);
    return c;
  }
  return QueueConvertedPdb(pdb, database, "XD");
}

int32_t Transfers::GetTable(const std::string& fileName) {
  if (base::CharCount(p_.qlCreatorId) != 4 || !IsTableFile(fileName)) {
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
  switch (p_.qlVersion) {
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
      const std::optional<uint32_t> creator = qlapp::CreatorFromText(p_.qlCreatorId);
      if (!creator) {
        Fail(kNotSupportedDatabase, kTypeNotSupportedText);
        return kNotSupportedDatabase;
      }
      const qlapp::DbNamesResult names =
          qlapp::NamesOf(fileName, *creator, static_cast<uint32_t>(p_.qlVerMajor),
                         static_cast<uint32_t>(p_.qlVerMinor), qlapp::kTableSeparator);
      if (!names) {
        context_.Debug(fileName + ": " + names.error());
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

int32_t Transfers::GetAppForgeTable(const std::string& database,
                                    const std::string& pdbTableName) {
  std::string name = pdbTableName;
  if (base::EndsWithIgnoringCase(name, ".pdb")) name.resize(name.size() - 4);
  return FetchTable(database, name, kPdbAppForge, false);
}

int32_t Transfers::GetDatabase(const std::string& database,
                               const std::string& pdbTableName) {
  return FetchTable(database, pdbTableName, p_.cnvPdbType, true);
}

int32_t Transfers::FetchTable(const std::string& database, const std::string& pdbTableName,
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
  if (!IsWholeHandheldName(pdbTableName)) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  const std::string local = FolderWithSeparator(database) + pdbTableName + ".pdb";
  // The write test: the table's folder takes a new file, and the local PDB
  // can be written.
  context_.lastError.Set(0, "");
  for (const std::string& path : {database + "p", local}) {
    if (const int error = WriteTestError(base::ToSlashes(path)); error != 0) {
      const base::RunTimeError e = base::RunTimeErrorForPath(error, path);
      Fail(e.number, e.text);
      return kFilePathError;
    }
  }
  return FetchWithConversion(local, database, type);
}

int32_t Transfers::FetchWithConversion(const std::string& local, const std::string& target,
                                       int16_t type) {
  if (HasBar(target)) {
    Fail(kFilePathError, kPathErrorText);
    return kFilePathError;
  }
  return Fetch(local, target, type);
}

// A private folder inside the work folder for the PDB a send converts, so
// that the PDB carries its own name and never lands beside the user's table.
std::string Transfers::ConversionFolder() {
  const std::string folder = environment_.workFolder + "Converted/";
  std::error_code ec;
  std::filesystem::create_directories(base::ToSlashes(folder), ec);
  return folder;
}

std::optional<std::string> Transfers::ConvertFetched(const std::string& pdb,
                                                     const std::string& target, int64_t type,
                                                     bool agentError, int32_t& commandType,
                                                     std::string& secondText,
                                                     int32_t& conversionError) {
  const char* converterText = nullptr;
  switch (type) {
    case kPdbAppForge:
      commandType = CT_GetAppForgeTableFromPalmPilot;
      converterText = "AppForge Converter Error";
      break;
    case kPdbMarbolinth:
      commandType = CT_GetPcDatabaseFromPalmPilot;
      converterText = "Marbolinth Converter Error";
      break;
    case kPdbQuillet:
      commandType = CT_GetTableFromPalmPilot;
      converterText = "QL Converter Error";
      break;
    default:
      // No conversion for another type: reported as the plain fetch it
      // was, never as the agent-error flag it came in with (0 or 1 would
      // name ClearCommandList or DeleteFile).
      commandType = CT_GetFileFromPalm;
      return std::nullopt;
  }
  if (agentError) {
    secondText.clear();
    return std::nullopt;
  }
  TableConverters& c = Converters();
  int32_t code;
  std::optional<std::string> failed;
  try {
    if (type == kPdbAppForge) {
      code = c.AppForgePdbToTable(pdb, target, MdbVersion());
    } else if (type == kPdbMarbolinth) {
      StringLimitScope limit(c);
      code = c.MarbolinthPdbToTable(pdb, target, MdbVersion());
    } else {
      code = c.QuilletPdbToTable(pdb, target);
    }
  } catch (const std::exception& e) {
    // A converter that throws has failed like one that returns a code; the
    // converters replace a table only when the new one is whole.
    context_.Debug(std::string("converter failed: ") + e.what());
    code = kConvertError;
    failed = e.what();
  }
  conversionError = code;
  secondText = code == 0 ? target : std::string(converterText);
  if (code == 0) {
    if (const std::string lost = c.LostValues(); !lost.empty()) {
      // Written, but not whole: the host hears a failed conversion and
      // what was lost; the table still gets its code-page byte.
      conversionError = kConvertError;
      secondText = std::string(converterText) + ": " + lost;
      if (const auto stampFailed = StampDbfCodePage(target)) failed = stampFailed;
    }
  }
  return failed;
}

// The code-page byte of a fetched dBase file (offset 29 of its header).
// Only an existing file with a whole header is stamped; none is created.
std::optional<std::string> Transfers::StampDbfCodePage(const std::string& path) {
  const int16_t codePage = ThreadSettings().dbfCodePage;
  if (codePage == 0 || !base::EndsWithIgnoringCase(path, ".dbf")) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> failed;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 29) {
    const uint8_t byte = static_cast<uint8_t>(codePage);
    if (::pwrite(fd, &byte, 1, 29) != 1) {
      failed = base::RunTimeErrorForPath(errno, path).text;
      context_.Debug("code page not stamped: " + path);
    }
  }
  ::close(fd);
  return failed;
}

}  // namespace fl::synccontrol
