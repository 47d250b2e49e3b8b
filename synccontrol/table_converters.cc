// The control's table converters: the converters of this library, called
// with the arguments the control passes and the thread's converter context.
#include "synccontrol/table_converters.h"

#include "converters/appforge/appforge_convert.h"
#include "converters/common/converter_context.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/table_to_pdb.h"

namespace fl::synccontrol {

namespace {

class LibraryConverters final : public TableConverters {
 public:
  int16_t AppForgeTableToPdb(const std::string& inFile, const std::string& outFile,
                             const std::string& tableName, const std::string& creator,
                             const std::string& dbType) override {
    return converters::appforge::AppForgeTableToPdb(Ctx(), inFile, outFile, tableName, creator, dbType);
  }
  int16_t AppForgePdbToTable(const std::string& inFile, const std::string& outFile,
                             int16_t mdbVersion) override {
    return converters::appforge::AppForgePdbToTable(Ctx(), inFile, outFile, mdbVersion);
  }
  int16_t MarbolinthTableToPdb(const std::string& inFile, const std::string& outFile,
                               const std::string& tableName, const std::string& creator,
                               const std::string& dbType) override {
    return converters::marbolinth::MarbolinthTableToPdb(Ctx(), inFile, outFile, tableName, creator, dbType);
  }
  int16_t MarbolinthPdbToTable(const std::string& inFile, const std::string& outFile,
                               int16_t mdbVersion) override {
    return converters::marbolinth::MarbolinthPdbToTable(Ctx(), inFile, outFile, mdbVersion);
  }
  std::string QuilletTableToPdb(const std::string& inFile, const std::string& creator,
                                int16_t version, int16_t major, int16_t minor) override {
    return converters::qltable::QuilletTableToPdb(Ctx(), inFile, creator, version, major, minor);
  }
  int16_t QuilletPdbToTable(const std::string& pdbFile, const std::string& target) override {
    std::string creator;
    int16_t format = 0;
    return converters::qltable::QuilletPdbToTable(Ctx(), pdbFile, target, 0, 0, 0, creator, format);
  }
  void SetStringLimitMode(bool on) override { Ctx().codec.StringLimitMode = on; }

 private:
  static converters::ConverterContext& Ctx() { return converters::ThreadConverterContext(); }
};

}  // namespace

TableConverters& LibraryTableConverters() {
  static LibraryConverters converters;
  return converters;
}

}  // namespace fl::synccontrol
