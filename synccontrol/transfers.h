// The sync control's transfers between the desktop and the handheld: the
// command texts that send a file ("TO_PALM") or fetch one ("FROM_PALM"),
// the table methods that convert a desktop table into a PDB before they
// send it or after it was fetched, and the stand-alone conversion
// Cnv_Convert.
//
// Every method checks its arguments, prepares what the agent needs (a work
// copy, a writable target) and queues one command text; none of them sends
// anything. A method that refuses sets LastError and queues nothing. The
// session check is the caller's (Ferrolink): these run only while a session
// is connected, except Convert, which needs none. No method throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "synccontrol/command_queue.h"
#include "synccontrol/control_context.h"
#include "synccontrol/control_properties.h"
#include "synccontrol/table_converters.h"

namespace fl::synccontrol {

class Transfers {
 public:
  // `converters` nullptr: LibraryTableConverters(). Every reference must
  // outlive the object.
  Transfers(ControlContext& context, ControlProperties& properties,
            const ControlEnvironment& environment, CommandQueue& queue,
            TableConverters* converters);

  // C_SendFileToPalm: a ".pdb", ".prc" or ".pqa" file copied into the work
  // folder (a record database without its sort-info block) and "TO_PALM"
  // for the copy, with the flags of QuickSend (send_file.cc).
  int32_t SendFile(const std::string& fileName);
  // "FROM_PALM" for the handheld database a desktop path names; a fetch with
  // a target is converted into that table when it completes (fetch_file.cc).
  int32_t Fetch(const std::string& fileName, const std::string& target = "",
                int16_t type = 0);

  // The table methods (table_transfers.cc).
  int32_t CopyTable(const std::string& fileName);
  int32_t CopyAppForgeTable(const std::string& database, const std::string& pdbTableName);
  int32_t CopyDatabase(const std::string& database, const std::string& pdbName);
  int32_t GetTable(const std::string& fileName);
  int32_t GetAppForgeTable(const std::string& database, const std::string& pdbTableName);
  int32_t GetDatabase(const std::string& database, const std::string& pdbTableName);

  // Cnv_Convert (convert.cc): 7 with the account of the losses in
  // LastErrorText for an output written without every value as it was.
  int32_t Convert();

  // The completion of a fetch with a target: the converter of `type` writes
  // the table, and the host hears the table's path or the converter's code
  // and its fixed text. A fetch the agent reported as failed is never
  // converted. Returns the description of a converter that failed by
  // throwing (the host hears kConvertError), else nullopt.
  std::optional<std::string> ConvertFetched(const std::string& pdb, const std::string& target,
                                            int64_t type, bool agentError,
                                            int32_t& commandType, std::string& secondText,
                                            int32_t& conversionError);
  // The code-page byte of a fetched dBase file, when DbfCodePage is set;
  // the description of a failed write, else nullopt.
  std::optional<std::string> StampDbfCodePage(const std::string& path);

 private:
  void Fail(int32_t number, std::string_view text) { context_.lastError.Set(number, text); }
  TableConverters& Converters();
  // The MDB version the conversions create (shared by the thread's controls).
  static int16_t MdbVersion();
  // Queues "TO_PALM" for a work copy; the completion reports `reportedFile`.
  void QueueToPalm(const std::string& copy, const std::string& reportedFile,
                   std::string_view marker);
  int32_t QueueConvertedPdb(const std::string& pdb, const std::string& reportedFile,
                            std::string_view marker);
  // After a conversion into `pdb` that succeeded: when it did not keep
  // every value, deletes the PDB, sets LastError 7 with the converter's
  // account of the losses and gives true.
  bool RefuseLossyPdb(const std::string& pdb);
  int32_t FetchTable(const std::string& database, const std::string& pdbTableName, int16_t type,
                     bool marbolinthOnly);
  int32_t FetchWithConversion(const std::string& local, const std::string& target, int16_t type);
  std::string ConversionFolder();
  // Cnv_Convert without its account of lost values.
  int32_t ConvertOnce();

  ControlContext& context_;
  ControlProperties& p_;
  const ControlEnvironment& environment_;
  CommandQueue& queue_;
  TableConverters* converters_;
  // The account of the losses of the last Convert, empty when it lost none.
  std::string lostValues_;
};

// The handheld database name of a file argument: the path without ".pdb" or
// ".prc", or the whole path for ".pqa"; nullopt for any other file and for a
// file name the code page cannot hold.
std::optional<std::string> HandheldName(const std::string& file);

// Whether a file could be written at `path`: 0, or the errno that says why
// not. A file already there is opened for writing and left whole (an older
// fetched PDB stays until the agent has a complete new one); a file the
// test creates is deleted again, so a fetch that fails leaves nothing.
int WriteTestError(const std::string& path);

// The converters' debug flag, shared by every control of the thread; the
// debug lock of Z_Cdebug switches it on, any other value off.
bool ConvertersDebugFlag();
void SetConvertersDebugFlag(bool on);

}  // namespace fl::synccontrol
