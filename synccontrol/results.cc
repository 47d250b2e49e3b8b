// The values of a completed command for HSyncCompletedCommand, and the
// announcement of a command that is about to go out.
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "synccontrol/protocol.h"
#include "synccontrol/session_engine.h"

namespace fl::synccontrol {

// Builds the values HSyncCompletedCommand reports for the command now current in the queue. By its
// verb it sets commandType and, for a success, secondText, and it returns the command text; a
// FROM_PALM with a conversion target may also set conversionError.
std::string SessionEngine::GetOldCommandParam(int32_t& commandType, std::string& secondText,
                                              int32_t& conversionError) {
  // RunCompletion passes 1 for a DONE that carried an error number and 0 otherwise. A nonzero
  // value therefore marks the agent's failure, and secondText is then left untouched or empty.
  const bool agentError = commandType != 0;
  const std::vector<std::string> f = base::SplitFields(queue_.Current());
  const std::string& verb = f[0];
  // Its boxes show the marker or the conversion target read so far.
  PlaceScope place(*this, "GetOldCommandParam", {"", std::to_string(f.size() - 1), verb});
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
    // Field 5 names a conversion target. With none, the fetched file is reported as it is;
    // otherwise ConvertFetched sets commandType, secondText and conversionError, and a failure
    // text it returns only goes to a debug box.
    const std::string& target = FieldOr(f, 5);
    SetPlaceLines({target});
    std::string result;
    if (target.empty()) {
      commandType = CT_GetFileFromPalm;
      if (!agentError) secondText = FieldOr(f, 3);
      result = FieldOr(f, 3);
    } else {
      const std::optional<std::string> failed =
          transfers_.ConvertFetched(FieldOr(f, 3), target, ReadNumber(FieldOr(f, 6)), agentError,
                                    commandType, secondText, conversionError);
      if (failed) ShowSkipped(*failed);
      result = target;
    }
    // Runs on both paths, on whatever secondText holds by now.
    if (const auto failed = transfers_.StampDbfCodePage(secondText)) ShowSkipped(*failed);
    return result;
  }
  if (is("PDBINFO")) {
    commandType = CT_GetFileinfo;
    // A zero in field 4 reports "STR" as the second text, and any other value reports field 3:
    // "PDBINFO|a|b|c|0|d" gives "STR" and returns "d".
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
    SetPlaceLines({marker});
    const std::string& copy = FieldOr(f, 2);
    // Markers XD, QL and AF name a work copy in field 2, which is deleted when the command
    // completes. A failed delete, a missing file included, only goes to a debug box.
    if ((base::EqualsIgnoringCase(marker, "XD") || base::EqualsIgnoringCase(marker, "QL") ||
         base::EqualsIgnoringCase(marker, "AF")) &&
        !copy.empty()) {
      // A work copy already gone is a failed delete too.
      std::error_code ec;
      if (!std::filesystem::remove(copy, ec)) {
        ShowSkipped(base::RunTimeErrorForPath(ec ? ec.value() : ENOENT, copy).text);
      }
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

// Raises HSyncExecutingComNotify with the row's text and direction for the current command's verb.
// Verbs without a row, PALMDIR, END_IT and unknown ones, raise nothing and return true. Returns
// false only when the host destroyed the control inside the event, which RunAskFor checks before
// sending.
bool SessionEngine::NotifyExecutingCommand() {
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
