// The table PDB reader over arbitrary bytes, writing into a table that keeps
// nothing: it must never read outside the bytes, whatever they claim.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/base/msgbox.h"
#include "plugins/palmdb/table_pdb_reader.h"

namespace {

// A table that accepts every schema and record and keeps only the fields, so the reader's whole
// path runs without any desktop file.
class NullTable final : public CDesktopDatabase {
 public:
  bool CreateTable(const char*, bool) override { return true; }
  bool OpenTable(const char*, bool) override { return true; }
  void CloseTable() override {}
  void ResetFields() override { fields_.clear(); }
  bool IsValidTableName(const char*, const char*, bool) override { return true; }
  std::string MakeTableFileName(const char* name, const char*) override { return name; }
  bool AddField(const FieldInfo& f) override {
    fields_.push_back(f);
    return true;
  }
  int32_t GetFieldCount() override { return static_cast<int32_t>(fields_.size()); }
  FieldInfoList* GetFields() override { return &fields_; }
  bool WriteRecord(const FieldValueList& values) override {
    // Touch every value as a plug-in would.
    size_t n = 0;
    // Reading Text and Bytes of every value touches each span the reader built, so a read outside
    // the input shows up here.
    for (const FieldValue& v : values) n += v.Text().size() + v.Bytes().size();
    sink_ += n;
    return true;
  }
  int32_t GetRecordCount() override { return 0; }
  FieldValueList* ReadRecord() override { return &row_; }
  // Every move fails, so code that walks the table finds no rows.
  int32_t MoveFirst() override { return kMoveFailed; }
  int32_t MoveLast() override { return kMoveFailed; }
  int32_t MoveNext() override { return kMoveFailed; }
  int32_t MovePrevious() override { return kMoveFailed; }
  bool OpenForSchema(const char*) override { return true; }
  const char* GetFileFilter() override { return ""; }
  const char* GetExtension() override { return ""; }
  bool GetFormatFlag() override { return false; }

 private:
  FieldInfoList fields_;
  FieldValueList row_;
  // The sum goes into a member so the reads above are used.
  size_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up for the whole call, before the reader can raise any box.
  fl::base::ScopedMessageBoxSink boxes;
  NullTable table;
  // The table file and path are fixed names. The result is ignored, since only out-of-range reads
  // count.
  fl::plugins::palmdb::ReadTablePdbBytes(std::span<const uint8_t>(data, size), table, "t", "fuzz.pdb");
  return 0;
}
