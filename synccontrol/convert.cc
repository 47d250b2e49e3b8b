// Cnv_Convert: one conversion between a desktop table and a PDB file on the
// desktop, with or without a HotSync. The direction comes from the input's
// extension, the format from Cnv_PdbType. A conversion that wrote its output
// without keeping every value answers 7 with the converter's account of the
// losses (count, first row and column) in LastErrorText; the output stays.
#include <filesystem>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "synccontrol/thread_settings.h"
#include "synccontrol/transfers.h"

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

TableConverters& Transfers::Converters() {
  return converters_ != nullptr ? *converters_ : LibraryTableConverters();
}

int16_t Transfers::MdbVersion() { return ThreadSettings().mdbVersion; }

int32_t Transfers::Convert() {
  lostValues_.clear();
  const int32_t code = ConvertOnce();
  if (code != kNoError) return code;
  // The output is written, but not with every value as it was: the host
  // hears it as a failed conversion, with the converter's account.
  lostValues_ = Converters().LostValues();
  if (lostValues_.empty()) return kNoError;
  Fail(kConvertError, lostValues_);
  return kConvertError;
}

int32_t Transfers::ConvertOnce() {
  p_.cnvInputFile = std::string(base::TrimSpaces(p_.cnvInputFile));
  const std::string& in = p_.cnvInputFile;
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
      base::EndsWithIgnoringCase(in, ".dbf") ? TableNameOf(in) : TableNameOf(p_.cnvOutputFile);
  try {
    switch (p_.cnvPdbType) {
      case kPdbAppForge:
        return toPdb ? c.AppForgeTableToPdb(in, p_.cnvOutputFile, table, p_.cnvCrid, p_.cnvType)
                     : c.AppForgePdbToTable(in, p_.cnvOutputFile, MdbVersion());
      case kPdbMarbolinth: {
        StringLimitScope limit(c);
        return toPdb ? c.MarbolinthTableToPdb(in, p_.cnvOutputFile, table, p_.cnvCrid, p_.cnvType)
                     : c.MarbolinthPdbToTable(in, p_.cnvOutputFile, MdbVersion());
      }
      default:
        break;
    }
    if (p_.cnvPdbType >= kPdbQuillet && p_.cnvPdbType <= kPdbQuillet51) {
      if (!toPdb) return c.QuilletPdbToTable(in, p_.cnvOutputFile);
      const std::string r =
          c.QuilletTableToPdb(in, p_.qlCreatorId, p_.qlVersion, p_.qlVerMajor, p_.qlVerMinor);
      if (base::StartsWithIgnoringCase(r, "ERROR")) {
        Fail(kConvertError, r.size() > 6 ? std::string_view(r).substr(6) : std::string_view());
        p_.cnvOutputFile.clear();
        return kConvertError;
      }
      p_.cnvOutputFile = r;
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
