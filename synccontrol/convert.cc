// Cnv_Convert: one conversion between a desktop table and a PDB file on the
// desktop, with or without a HotSync. The direction comes from the input's
// extension, the format from Cnv_PdbType.
#include <filesystem>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/table_converters.h"

namespace fl::synccontrol {

namespace {

// The file name of a path without its last four characters (".dbf").
std::string TableNameOf(const std::string& path) {
  const std::string name = base::FileNameOf(path);
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

bool IsNonEmptyFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size > 0;
}

}  // namespace

TableConverters& Ferrolink::Converters() {
  return converters_ != nullptr ? *converters_ : LibraryTableConverters();
}

int32_t Ferrolink::Cnv_Convert() {
  properties_.cnvInputFile = std::string(base::TrimSpaces(properties_.cnvInputFile));
  const std::string& in = properties_.cnvInputFile;
  if (!IsNonEmptyFile(in)) {
    Fail(kFilePathError, kFilePathNotFoundText);
    return kFilePathError;
  }
  bool toPdb;
  if (base::EndsWithIgnoringCase(in, ".dbf") || base::EndsWithIgnoringCase(in, ".mdb")) {
    toPdb = true;
  } else if (base::EndsWithIgnoringCase(in, ".pdb")) {
    toPdb = false;
  } else {
    Fail(kNotSupportedDatabase, kNotSupportedDatabaseText);
    return kNotSupportedDatabase;
  }
  TableConverters& c = Converters();
  // A ".dbf" is its own table; from an ".mdb" the table named like the PDB.
  const std::string table =
      base::EndsWithIgnoringCase(in, ".dbf") ? TableNameOf(in) : TableNameOf(properties_.cnvOutputFile);
  try {
    switch (properties_.cnvPdbType) {
      case kPdbAppForge:
        return toPdb ? c.AppForgeTableToPdb(in, properties_.cnvOutputFile, table, properties_.cnvCrid, properties_.cnvType)
                     : c.AppForgePdbToTable(in, properties_.cnvOutputFile, MdbVersion());
      case kPdbMarbolinth: {
        StringLimitScope limit(c);
        return toPdb ? c.MarbolinthTableToPdb(in, properties_.cnvOutputFile, table, properties_.cnvCrid, properties_.cnvType)
                     : c.MarbolinthPdbToTable(in, properties_.cnvOutputFile, MdbVersion());
      }
      default:
        break;
    }
    if (properties_.cnvPdbType >= kPdbQuillet && properties_.cnvPdbType <= kPdbQuillet51) {
      if (!toPdb) return c.QuilletPdbToTable(in, properties_.cnvOutputFile);
      const std::string r =
          c.QuilletTableToPdb(in, properties_.qlCreatorId, properties_.qlVersion, properties_.qlVerMajor, properties_.qlVerMinor);
      if (base::StartsWithIgnoringCase(r, "ERROR")) {
        Fail(kConvertError, r.size() > 6 ? std::string_view(r).substr(6) : std::string_view());
        properties_.cnvOutputFile.clear();
        return kConvertError;
      }
      properties_.cnvOutputFile = r;
      return kNoError;
    }
  } catch (const std::exception& e) {
    // A converter that throws has failed: nothing it wrote stands as a
    // result, and the host hears a failure instead of an exception.
    Fail(kConvertError, e.what());
    return kConvertError;
  }
  Fail(kPdbTypeNotSupported, kPdbTypeNotSupportedText);
  return kPdbTypeNotSupported;
}

}  // namespace fl::synccontrol
