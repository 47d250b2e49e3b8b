/*
 * Keeps the report and shared state of one thread's conversions. The Note* methods count refused
 * and changed values and place the first of each, and LossLines turns the counts into sentences.
 * Bridge makes the Access bridge control at its first use. CloseSharedDatabase closes the
 * recordset before the database, swallows failures to close, keeps the database's warnings and
 * leaves a fresh database behind.
 */
#include "converters/common/converter_context.h"

#include <algorithm>
#include <string>

#include "platform/base/msgbox.h"

namespace fl::converters {

namespace {

// The count is incremented after the test, so only the first note sets the place; later notes only
// count.
void Note(uint64_t& count, std::optional<ValuePlace>& first, uint64_t row, std::string_view column) {
  if (count++ == 0) first = ValuePlace{row, std::string(column)};
}

// Uses the singular form only for exactly 1: "1 row", but "0 rows" and "3 rows".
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

// Each change counts twice, once in the total and once under its kind, which is the index into
// changes and into kWhat in LossLines.
void ConversionReport::NoteChanged(uint64_t row, std::string_view column, Change what) {
  Note(valuesChanged, firstChanged, row, column);
  Changes& c = changes[static_cast<size_t>(what)];
  Note(c.count, c.first, row, column);
}

void ConversionReport::NoteFit(uint64_t row, std::string_view column, Fit fit) {
  if (fit == Fit::kRefused) NoteRefused(row, column);
  // kKept notes nothing; any fit other than kKept and kRefused becomes the change ChangeOf maps it
  // to.
  if (fit != Fit::kKept && fit != Fit::kRefused) NoteChanged(row, column, ChangeOf(fit));
}

void ConversionReport::ForgetValues() {
  // rowsLeftOut, cause, subject and readWarnings keep what they held.
  rows = rowsRefused = valuesRefused = valuesChanged = 0;
  firstRefused.reset();
  firstChanged.reset();
  changes = {};
}

void ConversionReport::NoteWarnings(const std::vector<jet::ReadWarning>& warnings) {
  for (const jet::ReadWarning& w : warnings) {
    // A linear search keeps each warning once, in the order it was first noticed.
    if (std::find(readWarnings.begin(), readWarnings.end(), w) == readWarnings.end()) readWarnings.push_back(w);
  }
}

std::vector<std::string> ConversionReport::LossLines() const {
  std::vector<std::string> lines;
  if (rowsLeftOut != 0) lines.push_back(Count(rowsLeftOut, "row", "rows") + " past the format's 65,535 left out");
  if (rowsRefused != 0) lines.push_back(Count(rowsRefused, "row", "rows") + " the target table refused left out");
  if (valuesRefused != 0) {
    lines.push_back(Count(valuesRefused, "value", "values") + " the target cannot hold " +
                    (refusedWrittenAs.empty() ? std::string("left empty") : refusedWrittenAs) + Where(firstRefused));
  }
  // Indexed by Change, in the same order as changes; a new kind of change needs a line here.
  static constexpr std::string_view kWhat[] = {
      " written with a character the target cannot hold replaced (one its code page lacks as \"?\", a NUL "
      "as a blank)",
      " written without the time of day (or seconds) its column does not hold",
      " cut at the end of the format's record",
      " padded to an even size with a zero byte",
  };
  // Example: valuesChanged of 5 with per-kind counts adding up to 3 gives a closing line for the
  // other 2.
  uint64_t named = 0;
  for (size_t k = 0; k < changes.size(); ++k) {
    named += changes[k].count;
    if (changes[k].count != 0) {
      lines.push_back(Count(changes[k].count, "value", "values") + std::string(kWhat[k]) + Where(changes[k].first));
    }
  }
  // Changes noted without naming theirs (a report filled by hand).
  if (valuesChanged > named) {
    lines.push_back(Count(valuesChanged - named, "value", "values") +
                    " written with what the target cannot hold replaced" + Where(firstChanged));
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
  // The recordset goes first because it depends on the database.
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
  // A fresh database means the next conversion, or a second call, finds nothing of this one.
  sharedDatabase = jet::Database();
}

void ConverterContext::ReportPassedOver(int32_t number, std::string_view description) const {
  if (!debug) return;
  base::ShowMessageBox("", std::to_string(number) + " " + std::string(description), base::kMbOk);
}

ConverterContext& ThreadConverterContext() {
  // Each thread gets its own context at its first call, and the context is destroyed when that
  // thread exits.
  thread_local ConverterContext ctx;
  return ctx;
}

}  // namespace fl::converters
