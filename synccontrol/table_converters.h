// The table converters as the sync control calls them: the AppForge,
// Marbolinth and forms-engine conversions between desktop tables and PDB
// files, behind one interface so that a control can run with others (tests
// give it fakes that record their calls).
//
// The real set (LibraryTableConverters) runs the converters of this library
// on the thread's converter context, handing each call the thread's
// conversion settings (thread_settings.h).
//
// A conversion that wrote its output but did not keep every value as it was
// (a value the target cannot hold, a character its code page lacks) says so
// through LostValues: the control never passes such a table on as whole. SetStringLimitMode switches the codec
// mode that the Marbolinth conversions run under; the control switches it
// off again on every way out of a conversion.
#pragma once

#include <cstdint>
#include <string>

namespace fl::synccontrol {

class TableConverters {
 public:
  virtual ~TableConverters() = default;
  virtual int16_t AppForgeTableToPdb(const std::string& inFile, const std::string& outFile,
                                     const std::string& tableName, const std::string& creator,
                                     const std::string& dbType) = 0;
  virtual int16_t AppForgePdbToTable(const std::string& inFile, const std::string& outFile,
                                     int16_t mdbVersion) = 0;
  virtual int16_t MarbolinthTableToPdb(const std::string& inFile, const std::string& outFile,
                                       const std::string& tableName, const std::string& creator,
                                       const std::string& dbType) = 0;
  virtual int16_t MarbolinthPdbToTable(const std::string& inFile, const std::string& outFile,
                                       int16_t mdbVersion) = 0;
  // The path of the PDB written beside the table, or "ERROR-" and a cause.
  virtual std::string QuilletTableToPdb(const std::string& inFile, const std::string& creator,
                                        int16_t version, int16_t major, int16_t minor) = 0;
  virtual int16_t QuilletPdbToTable(const std::string& pdbFile, const std::string& target) = 0;
  virtual void SetStringLimitMode(bool on) = 0;
  // What the last conversion that succeeded did not keep as it was: one text
  // that names the table and gives, for each kind of loss, the count and the
  // first row and column ("Values not kept: \"<file>\": 1 value the target
  // cannot hold left empty, the first at row 2, column \"BIG\"."); empty
  // when every value arrived as it was or the conversion failed.
  virtual std::string LostValues() const = 0;
};

// The converters of this library, on the calling thread's converter context.
TableConverters& LibraryTableConverters();

// Switches the string-limit mode on for its life, and off on every way out.
class StringLimitScope {
 public:
  explicit StringLimitScope(TableConverters& c) : c_(c) { c_.SetStringLimitMode(true); }
  ~StringLimitScope() { c_.SetStringLimitMode(false); }
  StringLimitScope(const StringLimitScope&) = delete;
  StringLimitScope& operator=(const StringLimitScope&) = delete;

 private:
  TableConverters& c_;
};

}  // namespace fl::synccontrol
