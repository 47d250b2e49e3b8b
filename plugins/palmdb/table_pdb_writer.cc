#include "plugins/palmdb/table_pdb_writer.h"

#include <limits>
#include <new>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_record_stream.h"
#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "plugins/palmdb/table_pdb_format.h"

namespace fl::plugins::palmdb {

namespace {

// The TABLE_INFO block of the columns; descriptors of unknown type get the
// letter 0 and a box.
std::vector<uint8_t> TableInfo(const FieldInfoList& fields, uint32_t options, const std::string& tableFile) {
  std::vector<uint8_t> info(kTableInfoSize + kFieldDescriptorSize * fields.size(), 0);
  pdb::be::Put32(info.data(), kTableInfoTag);
  pdb::be::Put16(info.data() + 4, kTableInfoVersion);
  pdb::be::Put16(info.data() + kTableInfoCountAt, static_cast<uint16_t>(fields.size()));
  pdb::be::Put32(info.data() + kTableInfoOptionsAt, options);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = info.data() + kTableInfoSize + kFieldDescriptorSize * i;
    const FieldInfo& f = fields[i];
    // The name in the code page, cut to the 32 bytes of the field.
    pdb::WriteStringAt(pdb::MutableByteSpan(d, kFieldNameBytes), 0, kFieldNameBytes, f.GetName());
    pdb::be::Put16(d + kDescriptorSizeAt, f.GetSize());
    const char letter = LetterOf(f);
    if (letter == 0) ShowQddiError(kMsgUnknownType, tableFile);
    d[kDescriptorLetterAt] = static_cast<uint8_t>(letter);
    d[kDescriptorDecimalsAt] = f.GetDecimals();
  }
  return info;
}

uint8_t Refuse(CDesktopDatabase& db, const char* message, const std::string& tableFile) {
  ShowQddiError(message, tableFile);
  db.CloseTable();
  return 0;
}

}  // namespace

uint8_t WriteTablePdb(CDesktopDatabase& db, const TablePdbRequest& request, const BitmapFamilyFn& bitmaps) {
  const std::string& table = request.tableFile;
  if (!pdb::IsStorablePdbName(request.handheldName)) {
    ShowQddiError(std::string(kMsgNameOutsideCodePage) + "the database name " +
                      base::AnsiCodec::RefusedName(request.handheldName) + ".",
                  table);
    return 0;
  }
  if (!db.OpenTable(table.c_str(), true)) {
    ShowQddiError(kMsgOpenDesktop, table);
    return 0;
  }
  const int32_t rows = db.GetRecordCount();
  if (rows < 0) return Refuse(db, kMsgOpenDesktop, table);
  if (static_cast<uint32_t>(rows) > pdb::kMaxRecordCount) return Refuse(db, kMsgTooManyRows, table);
  const uint32_t n = static_cast<uint32_t>(rows);

  std::vector<uint8_t> info;
  static const FieldInfoList kNoFields;
  const FieldInfoList* fields = db.GetFields();
  if (fields == nullptr) fields = &kNoFields;
  if (fields->size() > std::numeric_limits<uint16_t>::max()) return Refuse(db, kMsgNoTableInfoMemory, table);
  // The forms engine finds a column by its name.
  for (const FieldInfo& f : *fields) {
    if (!base::AnsiCodec::FromUtf8Exact(f.GetName())) {
      const std::string why = std::string(kMsgNameOutsideCodePage) + "the column name " +
                              base::AnsiCodec::RefusedName(f.GetName()) + ".";
      return Refuse(db, why.c_str(), table);
    }
  }
  try {
    info = TableInfo(*fields, request.options, table);
  } catch (const std::bad_alloc&) {
    return Refuse(db, kMsgNoTableInfoMemory, table);
  }
  const size_t columns = fields->size();

  std::optional<base::AtomicFile> out;
  try {
    out.emplace(request.pdbPath);
  } catch (const base::SystemError&) {
    return Refuse(db, kMsgCreatePdb, table);
  }
  // The header, the record list, the filler and the TABLE_INFO block, then
  // the rows, a few hundred kilobytes at a time.
  std::optional<pdb::PdbRecordStream> records;
  try {
    records.emplace(*out, n, false, info, pdb::PdbWriteOptions{});
  } catch (const std::bad_alloc&) {
    return Refuse(db, kMsgNoHeaderMemory, table);
  }

  RowEncoder encoder(request.log, bitmaps);
  ValueLosses losses;
  encoder.NoteLossesIn(&losses, fields);
  std::vector<uint8_t> row;
  try {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t moved = i == 0 ? db.MoveFirst() : db.MoveNext();
      if (moved != kMoveDone) return Refuse(db, kMsgReadDesktopRecord, table);
      static const FieldValueList kNoValues;
      const FieldValueList* values = db.ReadRecord();
      try {
        encoder.Encode(values != nullptr ? *values : kNoValues, columns, static_cast<int32_t>(i), row);
      } catch (const std::bad_alloc&) {
        return Refuse(db, kMsgNoRecordMemory, table);
      }
      records->Add(row);
      // A write that failed, or a file past 32-bit offsets.
      if (records->Failed()) return Refuse(db, kMsgCreatePdb, table);
    }

    pdb::PdbHeader h;
    h.name = request.handheldName;
    h.attributes = (request.options & kOptionBackup) != 0 ? pdb::kDbAttrBackup : 0;
    h.creationDate = pdb::ToPalm(base::DefaultClock().LocalNow());
    h.modificationDate = h.creationDate;
    h.type = pdb::FourCC::FromValue(kTableDbType);
    h.creator = pdb::FourCC::FromValue(request.creator);
    // The name was taken above, so the header always encodes.
    if (!records->Finish(h).empty()) return Refuse(db, kMsgCreatePdb, table);
    out->Commit();
  } catch (const base::SystemError&) {
    return Refuse(db, kMsgCreatePdb, table);
  } catch (const std::bad_alloc&) {
    return Refuse(db, kMsgNoRecordMemory, table);
  }
  db.CloseTable();
  // The PDB is whole; what its values lost is said after the desktop
  // plug-in's own word on what it could not read.
  losses.ShowAndForget(table);
  return 1;
}

}  // namespace fl::plugins::palmdb
