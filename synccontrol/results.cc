// The values of a completed command for HSyncCompletedCommand, and the
// announcement of a command that is about to go out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/base/paths.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/protocol.h"

namespace fl::synccontrol {

std::string Ferrolink::GetOldCommandParam(int32_t& commandType, std::string& secondText,
                                          int32_t& conversionError) {
  const bool agentError = commandType != 0;
  const std::vector<std::string> f = base::SplitFields(queue_.Current());
  const std::string& verb = f[0];
  auto is = [&verb](std::string_view v) { return base::EqualsIgnoringCase(verb, v); };

  if (is("GETTIME")) {
    commandType = CT_GetPalmDate;
    return "GET Palm Date Time";
  }
  if (is("SET_TIME")) {
    commandType = CT_SetPalmDate;
    return "Set Palm Date Time";
  }
  if (is("KILLPDB")) {
    commandType = CT_DeleteFile;
    return FieldOr(f, 3);
  }
  if (is("FROM_PALM")) {
    const std::string& target = FieldOr(f, 5);
    std::string result;
    if (target.empty()) {
      commandType = CT_GetFileFromPalm;
      if (!agentError) secondText = FieldOr(f, 3);
      result = FieldOr(f, 3);
    } else {
      ConvertFetched(FieldOr(f, 3), target, ReadNumber(FieldOr(f, 6)), agentError, commandType,
                     secondText, conversionError);
      result = target;
    }
    StampDbfCodePage(secondText);
    return result;
  }
  if (is("PDBINFO")) {
    commandType = CT_GetFileinfo;
    if (!agentError) secondText = ReadNumber(FieldOr(f, 4)) == 0 ? "STR" : FieldOr(f, 3);
    return FieldOr(f, 5);
  }
  if (is("PALMDIR")) {
    commandType = CT_GetPalmDir;
    if (!agentError) secondText = ReadNumber(FieldOr(f, 4)) == 0 ? "STR" : FieldOr(f, 2);
    return "GET PALM DIRECTORY";
  }
  if (is("PALMINFO")) {
    commandType = CT_GetPalmInfo;
    if (!agentError) secondText = ReadNumber(FieldOr(f, 3)) == 0 ? "STR" : FieldOr(f, 2);
    return "GET PALM INFO";
  }
  if (is("WAIT")) {
    commandType = CT_Wait;
    secondText = agentError ? std::string() : FieldOr(f, 2);
    return verb;
  }
  if (is("TO_PALM")) {
    const std::string& marker = FieldOr(f, 7);
    if (base::EqualsIgnoringCase(marker, "XD") || base::EqualsIgnoringCase(marker, "QL") ||
        base::EqualsIgnoringCase(marker, "AF")) {
      std::error_code ec;
      if (!FieldOr(f, 2).empty()) std::filesystem::remove(FieldOr(f, 2), ec);
    }
    if (base::EqualsIgnoringCase(marker, "AF")) {
      commandType = CT_CopyAppForgeTableToPalmPilot;
    } else if (base::EqualsIgnoringCase(marker, "QL")) {
      commandType = CT_CopyTableToPalmPilot;
    } else if (marker == "00") {
      commandType = CT_SendFileToPalm;
    } else {
      commandType = CT_CopyPcDatabaseToPalmPilot;
    }
    secondText = agentError ? std::string() : FieldOr(f, 5);
    return FieldOr(f, 5);
  }
  if (is("END_IT")) {
    commandType = CT_EndSync;
    return FieldOr(f, 2);
  }
  commandType = CT_Unknown;
  return "UnKnown";
}

// A fetched database that the host asked to receive as a desktop table:
// the converter of its type writes the table, and the host hears the
// table's path, or the converter's code and its fixed text. A fetch the
// agent reported as failed is never converted.
void Ferrolink::ConvertFetched(const std::string& pdb, const std::string& target, int64_t type,
                               bool agentError, int32_t& commandType, std::string& secondText,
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
      return;
  }
  if (agentError) {
    secondText.clear();
    return;
  }
  TableConverters& c = Converters();
  int32_t code;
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
    Debug(std::string("converter failed: ") + e.what());
    code = kConvertError;
  }
  conversionError = code;
  secondText = code == 0 ? target : std::string(converterText);
}

// The code-page byte of a fetched dBase file (offset 29 of its header).
// Only an existing file with a whole header is stamped; none is created.
void Ferrolink::StampDbfCodePage(const std::string& path) {
  const int16_t codePage = DbfCodePage();
  if (codePage == 0 || !base::EndsWithIgnoringCase(path, ".dbf")) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 29) {
    const uint8_t byte = static_cast<uint8_t>(codePage);
    if (::pwrite(fd, &byte, 1, 29) != 1) Debug("code page not stamped: " + path);
  }
  ::close(fd);
}

bool Ferrolink::NotifyExecutingCommand() {
  struct Row {
    const char* verb;
    const char* text;
    int16_t direction;
  };
  static const Row kRows[] = {
      {"GETTIME", "Get HH Date Time", 1},   {"SET_TIME", "Set HH Date Time", 2},
      {"KILLPDB", "Delete File From HH", 2}, {"FROM_PALM", "Get File From HH", 2},
      {"PDBINFO", "Get File Info", 1},      {"PALMINFO", "Get HH Info", 1},
      {"WAIT", "Wating", 0},                {"TO_PALM", "Sending File To HH", 2},
  };
  const std::string verb = base::SplitFields(queue_.Current())[0];
  for (const Row& row : kRows) {
    if (base::EqualsIgnoringCase(verb, row.verb)) {
      return RaiseExecuting(row.text, row.direction);
    }
  }
  return true;
}

}  // namespace fl::synccontrol
