// The conduit's application commands over the application library: an
// install on the handheld (types 1 and 7) writes through the current table
// of database operations and shows the numbered messages in the conduit's
// error dialog; writing PDB and PRC files (type 10) makes the PDB file
// writer's table and its "PDB FILE" message box current first, and they
// stay current after it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "conduit/app/app_install.h"
#include "conduit/app/pdb_file_table.h"
#include "conduit/applications.h"
#include "conduit/error_dialog.h"
#include "conduit/operations.h"
#include "platform/base/msgbox.h"

namespace fl::conduit {
namespace {

// A table of the fourteen operations as the installer's database operations.
// Every table has all fourteen: an unbound one answers SYNC_ERR_NOT_CONNECTED.
class TableOps final : public qlapp::AppDbOps {
 public:
  explicit TableOps(SyncOperations& table) : t_(table) {}

  int32_t OpenDb(std::string_view name, uint8_t mode, uint8_t* handle) override {
    const auto bytes = TableName(name);
    return bytes ? t_.openDB(bytes->c_str(), 0, handle, mode) : SYNC_ERR_BAD_ARGUMENT;
  }
  int32_t DeleteDb(std::string_view name) override {
    const auto bytes = TableName(name);
    return bytes ? t_.deleteDB(bytes->c_str(), 0) : SYNC_ERR_BAD_ARGUMENT;
  }
  int32_t CreateDb(const qlapp::CreateDbRequest& r, uint8_t* handle) override {
    const auto bytes = TableName(r.name);
    if (!bytes) return SYNC_ERR_BAD_ARGUMENT;
    SyncCreateRec rec{};
    rec.creator = r.creator;
    rec.flags = r.flags;
    rec.card = r.card;
    std::memcpy(rec.name, bytes->data(), std::min(bytes->size(), sizeof rec.name - 1));
    rec.type = r.type;
    rec.version = r.version;
    const int32_t result = t_.createDB(&rec);
    *handle = rec.handle;
    return result;
  }
  int32_t CloseDb(uint8_t handle) override { return t_.closeDB(handle); }
  int32_t WriteRecord(uint8_t handle, const qlapp::RawRecordOut& r) override {
    SyncRawRec rec{};
    rec.handle = handle;
    rec.recId = r.recordId;
    rec.index = r.index;
    rec.attributes = r.attributes;
    rec.category = r.category;
    rec.size = rec.totalBytes = static_cast<uint32_t>(r.data.size());
    rec.data = const_cast<uint8_t*>(r.data.data());
    return t_.writeRec(&rec);
  }
  int32_t WriteAppInfoBlock(uint8_t handle, std::span<const uint8_t> block) override {
    SyncBlockRec rec{};
    rec.size = rec.totalBytes = static_cast<uint32_t>(block.size());
    rec.data = const_cast<uint8_t*>(block.data());
    return t_.writeAppInfoBlock(handle, &rec);
  }

 private:
  SyncOperations& t_;
};

// The numbered messages in the error dialog, the lines in the current sink.
class DialogReporter final : public qlapp::AppReporter {
 public:
  void ShowError(qlapp::AppMessage code, std::string_view detail) override {
    ShowConduitError(qlapp::NumberedText(code), detail);
  }
  void ShowBox(std::string_view text) override { base::ShowMessageBox("Quillet EE", text, base::kMbOk); }
  void Log(std::string_view text, int32_t activity, bool timeStamp) override {
    fl::conduit::Log(std::string(text), activity, timeStamp);
  }
};

DialogReporter& Reporter() {
  static DialogReporter reporter;
  return reporter;
}

// ---- the PDB file writer's table ----

// The one database being collected; it lives as long as the library.
std::unique_ptr<qlapp::PdbFileSyncTable>& PdbFile() {
  static std::unique_ptr<qlapp::PdbFileSyncTable> table;
  return table;
}

void PdbFileBox(const char* text, int32_t, int32_t) { base::ShowMessageBox("PDB FILE", text ? text : "", base::kMbOk); }

int32_t PdbOpenDB(const char* name, int32_t, uint8_t* handle, uint8_t mode) {
  return PdbFile()->OpenDb(NameFromTable(name), mode, handle);
}
int32_t PdbDeleteDB(const char* name, int32_t) { return PdbFile()->DeleteDb(NameFromTable(name)); }
int32_t PdbCreateDB(SyncCreateRec* rec) {
  qlapp::CreateDbRequest r;
  r.creator = rec->creator;
  r.flags = rec->flags;
  r.name = NameFromTable(rec->name);
  r.type = rec->type;
  r.version = rec->version;
  return PdbFile()->CreateDb(r, &rec->handle);
}
int32_t PdbCloseDB(uint8_t handle) { return PdbFile()->CloseDb(handle); }
int32_t PdbWriteRec(SyncRawRec* rec) {
  return PdbFile()->WriteRecord(rec->handle, {rec->recId, rec->index, rec->attributes, rec->category,
                                              {rec->data, rec->size}});
}
int32_t PdbWriteAppInfo(uint8_t handle, SyncBlockRec* block) {
  return PdbFile()->WriteAppInfoBlock(handle, {block->data, block->size});
}
int32_t PdbReadUserID(uint8_t*) { return PdbFile()->ReadUserId(); }
int32_t PdbResetSyncFlags(uint8_t) { return PdbFile()->ResetSyncFlags(); }
int32_t PdbGetRecordCount(uint8_t, uint16_t*) { return PdbFile()->GetDbRecordCount(); }
int32_t PdbPurgeDeletedRecs(uint8_t) { return PdbFile()->PurgeDeletedRecs(); }
int32_t PdbReadAppInfo(uint8_t, SyncBlockRec*) { return PdbFile()->ReadDbAppInfoBlock(); }
int32_t PdbReadRecordByIndex(SyncRawRec*) { return PdbFile()->ReadRecordByIndex(); }
int32_t PdbYieldCycles(uint16_t) { return PdbFile()->YieldCycles(); }
int32_t PdbReadOpenDbInfo(const SyncDbSelector*, SyncDbInfo*) { return PdbFile()->ReadOpenDbInfo(); }

SyncOperations& PdbFileSyncTable() {
  static SyncOperations table = [] {
    SyncOperations t;
    t.openDB = PdbOpenDB;
    t.deleteDB = PdbDeleteDB;
    t.createDB = PdbCreateDB;
    t.closeDB = PdbCloseDB;
    t.writeRec = PdbWriteRec;
    t.writeAppInfoBlock = PdbWriteAppInfo;
    t.readUserId = PdbReadUserID;
    t.resetSyncFlags = PdbResetSyncFlags;
    t.getRecordCount = PdbGetRecordCount;
    t.purgeDeletedRecs = PdbPurgeDeletedRecs;
    t.readAppInfoBlock = PdbReadAppInfo;
    t.readRecordByIndex = PdbReadRecordByIndex;
    t.yieldCycles = PdbYieldCycles;
    t.readOpenDbInfo = PdbReadOpenDbInfo;
    return t;
  }();
  return table;
}

qlapp::AppTarget Target(const std::string& file, uint32_t creator, int32_t options, int32_t major, int32_t minor) {
  qlapp::AppTarget t;
  t.path = file;
  t.creator = creator;
  t.options = static_cast<uint32_t>(options);
  t.major = static_cast<uint32_t>(major);
  t.minor = static_cast<uint32_t>(minor);
  return t;
}

}  // namespace

int32_t InstallApplication(const std::string& file, uint32_t creator, int32_t options, int32_t major,
                           int32_t minor) {
  TableOps ops(CurrentOperations());
  return qlapp::InstallApplication(Target(file, creator, options, major, minor), ops, Reporter());
}

int32_t WriteApplicationFiles(const std::string& file, uint32_t creator, int32_t options, int32_t major,
                              int32_t minor) {
  UseLogSink(PdbFileBox);
  // The files are named from the command's own path, handed in here.
  PdbFile() = std::make_unique<qlapp::PdbFileSyncTable>(file, creator, static_cast<uint32_t>(major),
                                                        static_cast<uint32_t>(minor), Reporter());
  SetCurrentOperations(&PdbFileSyncTable());
  TableOps ops(CurrentOperations());
  const int32_t result = qlapp::InstallApplication(Target(file, creator, options, major, minor), ops, Reporter());
  return result != 0 && !PdbFile()->Written().empty() ? 1 : 0;
}

void ResetRecordWriter() {
  // Every block and record is built afresh in its own buffer: nothing to reset.
}

}  // namespace fl::conduit
