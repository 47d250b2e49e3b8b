// The plug-in loader: binds a desktop-database plug-in library by the full
// path its caller gives (found ignoring case, as every installed file is),
// checks its version and then stands for the plug-in object, forwarding each
// operation unchanged. Binding failures raise CQlddb_Exception; whatever was
// acquired before the failure (the library, the object) is released first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/loader.h"
#include "plugins/common/desktop_database.h"

class FL_PLUGIN_API CQlddb_Exception {
 public:
  static constexpr int32_t kGeneric = 0;
  static constexpr int32_t kNoEntryPoint = 1;
  static constexpr int32_t kCannotLoad = 2;
  static constexpr int32_t kCannotCreate = 3;
  static constexpr int32_t kBadVersion = 4;

  explicit CQlddb_Exception(int32_t code) : code(code) {}
  CQlddb_Exception(const CQlddb_Exception&) = default;
  virtual ~CQlddb_Exception();
  // "generic error", "plugin has no entry point", "unable to load plugin",
  // "unable to create plugin object", "plugin version is not supported",
  // else "unknown error".
  const char* GetErrorText() const;

  int32_t code;
};

class FL_PLUGIN_API CDesktopDatabaseLoader final : public CDesktopDatabase {
 public:
  // Binds the library: cannot load it -> 2; an export missing -> 1;
  // QLDDB_New gives none -> 3; a version other than 257 -> 4.
  explicit CDesktopDatabaseLoader(const char* libraryPath);
  ~CDesktopDatabaseLoader() override;
  CDesktopDatabaseLoader(const CDesktopDatabaseLoader&) = delete;
  CDesktopDatabaseLoader& operator=(const CDesktopDatabaseLoader&) = delete;

  bool CreateTable(const char* path, bool recreate) override;
  bool OpenTable(const char* path, bool read) override;
  void CloseTable() override;
  void ResetFields() override;
  bool IsValidTableName(const char* name, const char* extension, bool showMessage) override;
  std::string MakeTableFileName(const char* name, const char* extension) override;
  bool AddField(const FieldInfo& field) override;
  int32_t GetFieldCount() override;
  FieldInfoList* GetFields() override;
  bool WriteRecord(const FieldValueList& values) override;
  int32_t GetRecordCount() override;
  FieldValueList* ReadRecord() override;
  int32_t MoveFirst() override;
  int32_t MoveLast() override;
  int32_t MoveNext() override;
  int32_t MovePrevious() override;
  bool OpenForSchema(const char* path) override;
  const char* GetFileFilter() override;
  const char* GetExtension() override;
  bool GetFormatFlag() override;

 private:
  CDesktopDatabase* plugin_ = nullptr;
  fl::base::Library library_;
};
