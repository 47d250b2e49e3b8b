// The state the table converters share on one hosting thread: the codec
// state (StringLimitMode), the conversion settings, the shared DAO 3.5
// engine, the shared database and recordset of the conversion that runs,
// the Access bridge control (the one DralvenCtl instance, made at its first
// use), the debug flag and an optional progress sink. One context per
// thread of a control library (ThreadConverterContext); tests make their
// own.
//
// A converter takes everything it is to do from its arguments and its
// context; it reads no thread's state. The settings are the caller's: the
// sync control owns its per-thread settings and copies them into `settings`
// before each call, flconvert sets them here, a test sets them on its own
// context. A converter only reads them.
//
// Every converter ends by closing the shared database and recordset; a
// context never keeps a database open between conversions except where a
// converter's own failure path leaves it to the next one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dralven.h"
#include "converters/common/shared_settings.h"
#include "converters/common/target_values.h"
#include "platform/pdb/be_codec.h"
#include "platform/jet/dao.h"

namespace fl::converters {

// Where a value stands that a conversion could not keep as it was: its row
// (counted from 1 in the order the rows are read) and its column.
struct ValuePlace {
  uint64_t row = 0;
  std::string column;
  bool operator==(const ValuePlace&) const = default;
};

// What the last conversion of a context did, for a caller that shows it.
// A value the target cannot hold is refused (its cell left empty, the row
// still written); a value written with a part the target lacks replaced (a
// character of no code-page byte as "?", a time of day in a date-only
// column dropped) is changed. Both are counted and the first of each
// placed, so that nothing lost goes unreported. What the engine noticed
// about the source table without failing the read (a dBase file cut short,
// read as far as it goes) is kept as its warnings.
struct ConversionReport {
  std::string table;      // the table read or written
  uint32_t columns = 0;
  uint64_t rows = 0;          // rows converted
  uint64_t rowsLeftOut = 0;   // rows a format could not hold (past its count)
  uint64_t rowsRefused = 0;   // rows the target table refused
  uint64_t valuesRefused = 0; // values a target column refused (left empty)
  uint64_t valuesChanged = 0; // values written with what the target lacks replaced
  std::optional<ValuePlace> firstRefused;
  std::optional<ValuePlace> firstChanged;
  // The values changed, by the change made (Change), each with its first.
  struct Changes {
    uint64_t count = 0;
    std::optional<ValuePlace> first;
  };
  std::array<Changes, 4> changes{};
  // What a refused value became in the output, where the format has no
  // empty value to leave ("" for the usual "left empty").
  std::string refusedWrittenAs;
  std::string cause;      // why a conversion failed, in a few words
  std::string subject;    // the path the cause is about
  std::vector<jet::ReadWarning> readWarnings;  // each once, in the order noticed

  void NoteRefused(uint64_t row, std::string_view column);
  void NoteChanged(uint64_t row, std::string_view column, Change what = Change::kCharacter);
  // Notes what `fit` says became of a value: refused, changed, or nothing.
  void NoteFit(uint64_t row, std::string_view column, Fit fit);
  // Forgets the rows and values noted (a table that was not written).
  void ForgetValues();
  void NoteWarnings(const std::vector<jet::ReadWarning>& warnings);
  // True when any row or value did not arrive as it was.
  bool LostAny() const { return rowsLeftOut != 0 || rowsRefused != 0 || valuesRefused != 0 || valuesChanged != 0; }
  // What was lost, one sentence a line ("3 values the target cannot hold
  // were left empty, the first at row 5, column \"NOTE\""), a line for
  // each change made; empty when nothing was.
  std::vector<std::string> LossLines() const;
};

class ConverterContext {
 public:
  ConverterContext() = default;
  ~ConverterContext();
  ConverterContext(const ConverterContext&) = delete;
  ConverterContext& operator=(const ConverterContext&) = delete;

  pdb::CodecContext codec;
  // The conversion settings of the calls on this context (all zero in a new
  // one): the Jet format of a new ".mdb", the code page of a new DBF, the
  // text mode and the conduit-file presence flags.
  SharedSettings settings;
  // The converters' debug flag: while on, a failure that a converter passes
  // over is shown in a message box ("<number> <description>").
  bool debug = false;
  // Called with (rows done, rows in all) while a converter reads or writes
  // the rows of a table; rows in all is 0 when not known yet.
  std::function<void(uint64_t, uint64_t)> progress;

  ConversionReport report;

  // The shared DAO 3.5 engine.
  const jet::Engine& Engine35() const { return engine35_; }
  // The Access bridge control, made at its first use.
  bridge::DralvenCtl& Bridge();
  bool BridgeLoaded() const { return bridge_ != nullptr; }
  // Drops the bridge (its databases close).
  void UnloadBridge();

  // The database and recordset of the conversion that runs.
  jet::Database sharedDatabase;
  std::unique_ptr<jet::Recordset> sharedRecordset;
  // Closes and releases the shared recordset, then the shared database,
  // whose warnings (jet::Database::Warnings) it first notes in the report.
  // Nothing open is no failure; calling it twice is no failure.
  void CloseSharedDatabase();

  // Shows "<number> <description>" while the debug flag is on.
  void ReportPassedOver(int32_t number, std::string_view description) const;

  void Progress(uint64_t done, uint64_t total) const {
    if (progress) progress(done, total);
  }

 private:
  jet::Engine engine35_{jet::Engine::Version::kDao35};
  std::unique_ptr<bridge::DralvenCtl> bridge_;
};

// The context of the calling thread.
ConverterContext& ThreadConverterContext();

// Closes the context's shared database on every way out of a converter.
class SharedDatabaseGuard {
 public:
  explicit SharedDatabaseGuard(ConverterContext& ctx) : ctx_(ctx) {}
  ~SharedDatabaseGuard() { ctx_.CloseSharedDatabase(); }
  SharedDatabaseGuard(const SharedDatabaseGuard&) = delete;
  SharedDatabaseGuard& operator=(const SharedDatabaseGuard&) = delete;

 private:
  ConverterContext& ctx_;
};

}  // namespace fl::converters
