// Helpers of the device-data plug-in's tests: a desktop table held in memory
// (the plug-in object the writer reads and the reader fills), a log function
// that keeps its lines, the plug-in object of a library bound by path,
// small bitmap files built byte by byte, and hex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/loader.h"
#include "plugins/common/desktop_database.h"
#include "plugins/palmdb/device_data_plugin.h"

namespace fl::plugins::palmdb::testing {

namespace fs = std::filesystem;

// A table in memory. Rows handed to WriteRecord are kept (refused when
// `refuseRow` names their 0-based index); OpenTable for reading serves
// `columns` and `rows`.
class MemoryTable final : public CDesktopDatabase {
 public:
  FieldInfoList columns;
  std::vector<FieldValueList> rows;
  int32_t reportedRows = -1;   // GetRecordCount's answer when >= 0
  int32_t failMoveAt = -1;     // the move to this row fails
  int32_t refuseRow = -1;
  bool canOpen = true;
  bool canCreate = true;
  int closed = 0;
  int reads = 0;
  std::string createdAt;

  bool CreateTable(const char* path, bool) override;
  bool OpenTable(const char* path, bool read) override;
  void CloseTable() override { ++closed; }
  void ResetFields() override { columns.clear(); }
  bool IsValidTableName(const char*, const char*, bool) override { return true; }
  std::string MakeTableFileName(const char* name, const char*) override { return name; }
  bool AddField(const FieldInfo& f) override {
    columns.push_back(f);
    return true;
  }
  int32_t GetFieldCount() override { return static_cast<int32_t>(columns.size()); }
  FieldInfoList* GetFields() override { return &columns; }
  bool WriteRecord(const FieldValueList& values) override;
  int32_t GetRecordCount() override;
  FieldValueList* ReadRecord() override;
  int32_t MoveFirst() override;
  int32_t MoveLast() override { return kMoveFailed; }
  int32_t MoveNext() override;
  int32_t MovePrevious() override { return kMoveFailed; }
  bool OpenForSchema(const char*) override { return true; }
  const char* GetFileFilter() override { return "Memory (*.mem)"; }
  const char* GetExtension() override { return "MEM"; }
  bool GetFormatFlag() override { return false; }

 private:
  int32_t current_ = -1;
  int32_t written_ = 0;
  FieldValueList row_;
};

// The plug-in object of a library, released through its own export.
class Bound {
 public:
  explicit Bound(const fs::path& library) : dll_(library) {
    create_ = dll_.RequireFunction<QDDI_NewFn>("QDDI_New");
    destroy_ = dll_.RequireFunction<QDDI_DeleteFn>("QDDI_Delete");
    version_ = dll_.RequireFunction<QDDI_GetVersionFn>("QDDI_GetVersion");
    object_ = create_();
  }
  ~Bound() { destroy_(object_); }
  CDeviceDataPlugin* operator->() { return object_; }
  uint32_t Version() const { return version_(); }
  void DeleteNull() { destroy_(nullptr); }

 private:
  base::Library dll_;
  QDDI_NewFn* create_ = nullptr;
  QDDI_DeleteFn* destroy_ = nullptr;
  QDDI_GetVersionFn* version_ = nullptr;
  CDeviceDataPlugin* object_ = nullptr;
};

// The log function handed to the writer: each line formatted and kept.
void CaptureLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string>& CapturedLog();

// A row of values.
FieldValueList Row(std::vector<FieldValue> values);

// Hex of bytes, two digits each, upper case, blank-separated ("FF 00 04").
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& text);
std::vector<uint8_t> ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes);

// A BMP file of 1 bit per pixel (palette black, white), `rows` from the top,
// each a string of '#' (black) and '.' (white); stored bottom-up unless
// topDown.
std::vector<uint8_t> MonochromeBmp(const std::vector<std::string>& rows, bool topDown = false);
// A BMP file of 24 or 8 bits per pixel, every pixel `rgb` (0xRRGGBB).
std::vector<uint8_t> FlatBmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t rgb);

}  // namespace fl::plugins::palmdb::testing
