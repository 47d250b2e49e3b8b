// The control's table converters: the converters of this library, called
// with the arguments the control passes and the thread's converter context,
// into which each call first copies the thread's settings (MdbVersion, the
// DBF code page, the conduit files present): the converters read them there.
// After each call they keep what it did not keep as it was: the losses the
// converter counted in its report, and the value-loss boxes the conduit's
// plug-ins showed while the forms-engine converter ran them.
#include "synccontrol/table_converters.h"

#include <cstddef>
#include <vector>

#include "converters/appforge/appforge_convert.h"
#include "converters/common/converter_context.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/table_to_pdb.h"
#include "platform/base/msgbox.h"
#include "plugins/common/value_losses.h"
#include "synccontrol/thread_settings.h"

namespace fl::synccontrol {

namespace {

// The value-loss boxes shown from its start to Texts().
class LossBoxes {
 public:
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const base::MessageBoxRecord& box : base::MessageBoxesShownSince(mark_)) {
      if (std::string_view(box.text).starts_with(kValuesNotKeptLead)) out.push_back(box.text);
    }
    return out;
  }

 private:
  uint64_t mark_ = base::MessageBoxMark();
};

class LibraryConverters final : public TableConverters {
 public:
  int16_t AppForgeTableToPdb(const std::string& inFile, const std::string& outFile,
                             const std::string& tableName, const std::string& creator,
                             const std::string& dbType) override {
    return Kept(inFile, [&] {
      return converters::appforge::AppForgeTableToPdb(Ctx(), inFile, outFile, tableName, creator, dbType);
    });
  }
  int16_t AppForgePdbToTable(const std::string& inFile, const std::string& outFile,
                             int16_t mdbVersion) override {
    return Kept(outFile, [&] { return converters::appforge::AppForgePdbToTable(Ctx(), inFile, outFile, mdbVersion); });
  }
  int16_t MarbolinthTableToPdb(const std::string& inFile, const std::string& outFile,
                               const std::string& tableName, const std::string& creator,
                               const std::string& dbType) override {
    return Kept(inFile, [&] {
      return converters::marbolinth::MarbolinthTableToPdb(Ctx(), inFile, outFile, tableName, creator, dbType);
    });
  }
  int16_t MarbolinthPdbToTable(const std::string& inFile, const std::string& outFile,
                               int16_t mdbVersion) override {
    return Kept(outFile,
                [&] { return converters::marbolinth::MarbolinthPdbToTable(Ctx(), inFile, outFile, mdbVersion); });
  }
  std::string QuilletTableToPdb(const std::string& inFile, const std::string& creator,
                                int16_t version, int16_t major, int16_t minor) override {
    std::string path;
    Kept(inFile, [&] {
      path = converters::qltable::QuilletTableToPdb(Ctx(), inFile, creator, version, major, minor);
      return int16_t{path.rfind("ERROR", 0) == 0 ? int16_t{1} : int16_t{0}};
    });
    return path;
  }
  int16_t QuilletPdbToTable(const std::string& pdbFile, const std::string& target) override {
    return Kept(target, [&] {
      std::string creator;
      int16_t format = 0;
      return converters::qltable::QuilletPdbToTable(Ctx(), pdbFile, target, 0, 0, 0, creator, format);
    });
  }
  void SetStringLimitMode(bool on) override { Ctx().codec.StringLimitMode = on; }
  std::string LostValues() const override { return lost_; }

 private:
  static converters::ConverterContext& Ctx() { return converters::ThreadConverterContext(); }

  // Runs one conversion, with the settings the thread's controls hold at
  // this call, and keeps what it lost, when it succeeded.
  template <typename Call>
  int16_t Kept(const std::string& table, Call call) {
    lost_.clear();
    Ctx().settings = ThreadSettings();
    Ctx().report = converters::ConversionReport{};
    const LossBoxes boxes;
    const int16_t code = call();
    if (code != 0) return code;
    std::string text;
    const std::vector<std::string> lines = Ctx().report.LossLines();
    if (!lines.empty()) {
      text = std::string(kValuesNotKeptLead) + "\"" + table + "\": ";
      for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "; ") + lines[i];
      text += ".";
    }
    for (const std::string& box : boxes.Texts()) text += (text.empty() ? "" : " ") + box;
    lost_ = text;
    return code;
  }

  std::string lost_;
};

}  // namespace

TableConverters& LibraryTableConverters() {
  // What the last conversion lost is the calling thread's, as its context is.
  static thread_local LibraryConverters converters;
  return converters;
}

}  // namespace fl::synccontrol
