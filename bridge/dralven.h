// The Access bridge control DralvenCtl (ProgID "Dralven.DralvenCtl", library
// Dralven.dll): opens or creates Access databases with the 3.6 engine, or a
// folder of dBase tables, and hands the open Database to a caller that
// itself works with the older 3.5 engine. No user interface, no events,
// nothing persisted.
//
// Each open or create first closes the database the same slot held, so a
// Database returned by an earlier call is closed under its user by the next
// call (the user then gets error 3420 from it, never a crash). GetDB40 and
// GetDB40Old share the Access slot; GetDB40DBF has its own.
//
// No method raises to its caller: the three open methods report through
// M_error / M_errorStr and return a null Database on failure. Only a
// MdbVersion or DbCreate put outside 16 bits raises Overflow (6).
//
// Late-bound callers ask the object for com::Dispatch::kIid and call its
// members by name or by their fixed identifiers (dralven_dispatch.h); the
// three open methods then return the Database as an object (dao_objects.h),
// Nothing on failure.
//
// Create when the open failed never destroys anything: the engine's create
// refuses any existing file (3204 "Database already exists."), so an
// existing file that merely cannot be opened stays as it was and the error
// reported is the create's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/jet/dao.h"

namespace fl::bridge {

// The fixed dispatch identifiers callers bind to.
inline constexpr int32_t kDispMdbVersion = 0x68030000;
inline constexpr int32_t kDispDbCreate = 0x68030002;
inline constexpr int32_t kDispGetDB40 = 0x60030001;
inline constexpr int32_t kDispGetDB40Old = 0x60030003;
inline constexpr int32_t kDispLetit = 0x60030004;
inline constexpr int32_t kDispGetDB40DBF = 0x60030005;
inline constexpr int32_t kDispMError = 0x40030005;
inline constexpr int32_t kDispMErrorStr = 0x40030006;
inline constexpr int32_t kDispMTablename = 0x4003000A;

inline constexpr const char* kProgId = "Dralven.DralvenCtl";

// MsAccessType.
inline constexpr int16_t kDb2000 = 0;
inline constexpr int16_t kDb97 = 1;

class DralvenCtl : public com::Unknown {
 public:
  static constexpr const char* kIid = "Dralven._DralvenCtl";

  DralvenCtl();
  virtual ~DralvenCtl();
  DralvenCtl(const DralvenCtl&) = delete;
  DralvenCtl& operator=(const DralvenCtl&) = delete;

  void* QueryInterface(const char* iid) noexcept override;
  void Release() noexcept override;

  // Properties.
  int32_t M_error() const { return error_; }
  void PutM_error(int32_t v) { error_ = v; }
  const std::string& M_errorStr() const { return errorStr_; }
  void PutM_errorStr(std::string v) { errorStr_ = std::move(v); }
  const std::string& M_Tablename() const { return tablename_; }
  void PutM_Tablename(std::string v) { tablename_ = std::move(v); }
  int16_t MdbVersion() const { return mdbVersion_; }
  void PutMdbVersion(int32_t v);  // ComError 6 outside 16 bits
  int16_t DbCreate() const { return dbCreate_; }
  void PutDbCreate(int32_t v);  // ComError 6 outside 16 bits
  // Not a property of the control (the converters' own): a database the
  // next GetDB40 or GetDB40Old creates appears at its first Close, whole
  // with the tables made in it, and never when it is discarded or the
  // process ends first (jet::kDbMadeAtClose). Once only.
  void CreateNextAtClose() { createAtClose_ = true; }

  // Methods.
  virtual jet::Database GetDB40(const std::string& d1);
  virtual jet::Database GetDB40Old(const std::string& d1);
  virtual jet::Database GetDB40DBF(const std::string& d1);
  virtual void Letit();

 private:
  jet::Database OpenAccess(const std::string& d1, bool create, bool dropAfterOpen);
  void Fail(int32_t number, std::string text);

  int32_t error_ = 0;
  std::string errorStr_;
  std::string tablename_;
  int16_t mdbVersion_ = kDb2000;
  int16_t dbCreate_ = 0;
  bool createAtClose_ = false;
  jet::Database access_;
  jet::Database dbase_;
  com::DispatchObject<DralvenCtl> dispatch_;
};

// The 3.6 engine of the calling thread, made at its first use.
const jet::Engine& ThreadEngine();

}  // namespace fl::bridge
