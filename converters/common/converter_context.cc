#include "converters/common/converter_context.h"

#include <algorithm>
#include <string>

#include "platform/base/msgbox.h"

namespace fl::converters {

namespace {

void Note(uint64_t& count, std::optional<ValuePlace>& first, uint64_t row, std::string_view column) {
  if (count++ == 0) first = ValuePlace{row, std::string(column)};
}

std::string Count(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string Where(const std::optional<ValuePlace>& first) {
  if (!first) return "";
  return ", the first at row " + std::to_string(first->row) + ", column \"" + first->column + "\"";
}

}  // namespace

void ConversionReport::NoteRefused(uint64_t row, std::string_view column) {
  Note(valuesRefused, firstRefused, row, column);
}

void ConversionReport::NoteChanged(uint64_t row, std::string_view column) {
  Note(valuesChanged, firstChanged, row, column);
}

void ConversionReport::NoteWarnings(const std::vector<jet::ReadWarning>& warnings) {
  for (const jet::ReadWarning& w : warnings) {
    if (std::find(readWarnings.begin(), readWarnings.end(), w) == readWarnings.end()) readWarnings.push_back(w);
  }
}

std::vector<std::string> ConversionReport::LossLines() const {
  std::vector<std::string> lines;
  if (rowsLeftOut != 0) lines.push_back(Count(rowsLeftOut, "row", "rows") + " past the format's 65,535 left out");
  if (rowsRefused != 0) lines.push_back(Count(rowsRefused, "row", "rows") + " the target table refused left out");
  if (valuesRefused != 0) {
    lines.push_back(Count(valuesRefused, "value", "values") + " the target cannot hold left empty" +
                    Where(firstRefused));
  }
  if (valuesChanged != 0) {
    lines.push_back(Count(valuesChanged, "value", "values") +
                    " written with what the target cannot hold replaced (a character its code page lacks as "
                    "\"?\")" + Where(firstChanged));
  }
  return lines;
}

ConverterContext::~ConverterContext() { CloseSharedDatabase(); }

bridge::DralvenCtl& ConverterContext::Bridge() {
  if (!bridge_) bridge_ = std::make_unique<bridge::DralvenCtl>();
  return *bridge_;
}

void ConverterContext::UnloadBridge() { bridge_.reset(); }

void ConverterContext::CloseSharedDatabase() {
  if (sharedRecordset) {
    try {
      sharedRecordset->Close();
    } catch (const std::exception&) {
      // A recordset whose database is gone is closed already.
    }
    sharedRecordset.reset();
  }
  try {
    sharedDatabase.Close();
  } catch (const std::exception&) {
    // A converter that needs to know whether its writes reached the disk
    // commits before it closes; here the database is only let go.
  }
  // Those of the writes that closing made too (a closed database keeps them).
  report.NoteWarnings(sharedDatabase.Warnings());
  sharedDatabase = jet::Database();
}

void ConverterContext::ReportPassedOver(int32_t number, std::string_view description) const {
  if (!debug) return;
  base::ShowMessageBox("", std::to_string(number) + " " + std::string(description), base::kMbOk);
}

ConverterContext& ThreadConverterContext() {
  thread_local ConverterContext ctx;
  return ctx;
}

}  // namespace fl::converters
