// A fake desktop-database plug-in for the loader's tests. One source builds
// every variant: FAKE_OK answers each operation with a value of its own slot
// and records the calls; the others each lack one thing the loader checks.
#include <string>

#include "plugins/common/desktop_database.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each call made on a Fake is recorded in order as its name, an optional argument in parentheses
// and ";".
std::string g_log;
// Counts the live Fake objects, so a test sees whether the loader destroyed the one it created.
int g_live = 0;

class Fake final : public CDesktopDatabase {
 public:
  Fake() { ++g_live; }
  // Logging "delete;" shows where in the call order the object was destroyed.
  ~Fake() override { --g_live; g_log += "delete;"; }
  // Log always returns true, so the result is the recreate flag itself and a test sees it
  // forwarded unchanged.
  bool CreateTable(const char* path, bool recreate) override { return Log("CreateTable", path) && recreate; }
  // Returns the inverse of read, so true comes back only when read is false.
  bool OpenTable(const char* path, bool read) override { return Log("OpenTable", path) && !read; }
  void CloseTable() override { Log("CloseTable"); }
  void ResetFields() override { Log("ResetFields"); }
  bool IsValidTableName(const char* name, const char*, bool) override { return Log("IsValidTableName", name); }
  std::string MakeTableFileName(const char* name, const char* ext) override {
    Log("MakeTableFileName");
    return std::string(name) + "." + ext;
  }
  bool AddField(const FieldInfo& f) override { return Log("AddField", f.GetName()); }
  // Each query answers with a number of its own (8, 11, 13 to 16), so a call forwarded to the
  // wrong operation shows up.
  int32_t GetFieldCount() override { Log("GetFieldCount"); return 8; }
  FieldInfoList* GetFields() override { Log("GetFields"); return &fields_; }
  // True only for a list of exactly two values.
  bool WriteRecord(const FieldValueList& v) override { Log("WriteRecord"); return v.size() == 2; }
  int32_t GetRecordCount() override { Log("GetRecordCount"); return 11; }
  FieldValueList* ReadRecord() override { Log("ReadRecord"); return &row_; }
  int32_t MoveFirst() override { Log("MoveFirst"); return 13; }
  int32_t MoveLast() override { Log("MoveLast"); return 14; }
  int32_t MoveNext() override { Log("MoveNext"); return 15; }
  int32_t MovePrevious() override { Log("MovePrevious"); return 16; }
  bool OpenForSchema(const char* path) override { return Log("OpenForSchema", path); }
  const char* GetFileFilter() override { Log("GetFileFilter"); return "Fake (*.fak)"; }
  const char* GetExtension() override { Log("GetExtension"); return "FAK"; }
  bool GetFormatFlag() override { Log("GetFormatFlag"); return true; }

 private:
  bool Log(const char* op, const char* arg = nullptr) {
    g_log += op;
    if (arg) g_log += std::string("(") + arg + ")";
    g_log += ";";
    return true;
  }
  FieldInfoList fields_;
  FieldValueList row_;
};

}  // namespace

EXPORT CDesktopDatabase* QLDDB_New() {
#ifdef FAKE_NULL_OBJECT
  // Built with FAKE_NULL_OBJECT, QLDDB_New gives no object, which drives the kCannotCreate path.
  return nullptr;
#else
  return new Fake;
#endif
}

EXPORT void QLDDB_Delete(CDesktopDatabase* object) { delete object; }

#ifndef FAKE_NO_VERSION
// Leaving this export out with FAKE_NO_VERSION makes the loader throw kNoEntryPoint.
EXPORT uint32_t QLDDB_GetVersion() {
#if defined(FAKE_VERSION_256)
  // FAKE_VERSION_256 and FAKE_VERSION_258 answer on either side of the default 257, so a mismatch
  // is tried from both sides.
  return 256;
#elif defined(FAKE_VERSION_258)
  return 258;
#else
  return 257;
#endif
}
#endif

// Test hooks exported beside the plug-in entry points: they read and clear the log and count the
// live objects.
EXPORT const char* FakePluginLog() { return g_log.c_str(); }
EXPORT void FakePluginClearLog() { g_log.clear(); }
EXPORT int FakePluginLive() { return g_live; }
