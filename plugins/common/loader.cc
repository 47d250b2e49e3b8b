/*
 * Binds a desktop-database plug-in library and forwards every operation to the object it creates.
 * The constructor resolves the path ignoring case, opens the library, looks up QLDDB_New,
 * QLDDB_Delete and QLDDB_GetVersion, creates the object and checks its version, throwing
 * CQlddb_Exception at the first failure. The destructor hands the object back to the library's
 * QLDDB_Delete and then closes the library.
 */
#include "plugins/common/loader.h"

#include "platform/base/paths.h"

CQlddb_Exception::~CQlddb_Exception() = default;

const char* CQlddb_Exception::GetErrorText() const {
  switch (code) {
    case kGeneric: return "generic error";
    case kNoEntryPoint: return "plugin has no entry point";
    case kCannotLoad: return "unable to load plugin";
    case kCannotCreate: return "unable to create plugin object";
    case kBadVersion: return "plugin version is not supported";
    default: return "unknown error";
  }
}

CDesktopDatabaseLoader::CDesktopDatabaseLoader(const char* libraryPath) {
  std::filesystem::path path = libraryPath ? libraryPath : "";
  // When no case-insensitive match is found, the path is tried as given.
  if (auto found = fl::base::ResolveIgnoringCase(path)) path = *found;
  std::string error;
  library_ = fl::base::Library::TryOpen(path, &error);
  if (!library_.IsOpen()) throw CQlddb_Exception(CQlddb_Exception::kCannotLoad);
  auto* create = library_.Function<QLDDB_NewFn>("QLDDB_New");
  auto* destroy = library_.Function<QLDDB_DeleteFn>("QLDDB_Delete");
  auto* version = library_.Function<QLDDB_GetVersionFn>("QLDDB_GetVersion");
  // All three exports are checked before any object exists, so failing here leaves nothing to
  // destroy.
  if (!create || !destroy || !version) throw CQlddb_Exception(CQlddb_Exception::kNoEntryPoint);
  plugin_ = create();
  if (!plugin_) throw CQlddb_Exception(CQlddb_Exception::kCannotCreate);
  // A constructor that throws runs no destructor of its own, so an object with the wrong version
  // is handed to QLDDB_Delete before the throw.
  if (version() != kDesktopDatabaseVersion) {
    destroy(plugin_);
    plugin_ = nullptr;
    throw CQlddb_Exception(CQlddb_Exception::kBadVersion);
  }
}

CDesktopDatabaseLoader::~CDesktopDatabaseLoader() {
  if (plugin_ != nullptr) {
    // QLDDB_Delete is looked up again because it is not kept. The object is destroyed before Close
    // because its code lives in the library.
    if (auto* destroy = library_.Function<QLDDB_DeleteFn>("QLDDB_Delete")) destroy(plugin_);
  }
  library_.Close();
}

// The forwarders do not check plugin_, since construction either set it or threw.
bool CDesktopDatabaseLoader::CreateTable(const char* path, bool recreate) { return plugin_->CreateTable(path, recreate); }
bool CDesktopDatabaseLoader::OpenTable(const char* path, bool read) { return plugin_->OpenTable(path, read); }
void CDesktopDatabaseLoader::CloseTable() { plugin_->CloseTable(); }
void CDesktopDatabaseLoader::ResetFields() { plugin_->ResetFields(); }
bool CDesktopDatabaseLoader::IsValidTableName(const char* name, const char* extension, bool showMessage) {
  return plugin_->IsValidTableName(name, extension, showMessage);
}
std::string CDesktopDatabaseLoader::MakeTableFileName(const char* name, const char* extension) {
  return plugin_->MakeTableFileName(name, extension);
}
bool CDesktopDatabaseLoader::AddField(const FieldInfo& field) { return plugin_->AddField(field); }
int32_t CDesktopDatabaseLoader::GetFieldCount() { return plugin_->GetFieldCount(); }
FieldInfoList* CDesktopDatabaseLoader::GetFields() { return plugin_->GetFields(); }
bool CDesktopDatabaseLoader::WriteRecord(const FieldValueList& values) { return plugin_->WriteRecord(values); }
int32_t CDesktopDatabaseLoader::GetRecordCount() { return plugin_->GetRecordCount(); }
FieldValueList* CDesktopDatabaseLoader::ReadRecord() { return plugin_->ReadRecord(); }
int32_t CDesktopDatabaseLoader::MoveFirst() { return plugin_->MoveFirst(); }
int32_t CDesktopDatabaseLoader::MoveLast() { return plugin_->MoveLast(); }
int32_t CDesktopDatabaseLoader::MoveNext() { return plugin_->MoveNext(); }
int32_t CDesktopDatabaseLoader::MovePrevious() { return plugin_->MovePrevious(); }
bool CDesktopDatabaseLoader::OpenForSchema(const char* path) { return plugin_->OpenForSchema(path); }
const char* CDesktopDatabaseLoader::GetFileFilter() { return plugin_->GetFileFilter(); }
const char* CDesktopDatabaseLoader::GetExtension() { return plugin_->GetExtension(); }
bool CDesktopDatabaseLoader::GetFormatFlag() { return plugin_->GetFormatFlag(); }
