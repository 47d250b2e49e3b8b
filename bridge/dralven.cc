/*
 * Implements the bridge control with two database slots, one for Access files and one for a dBase
 * folder, and closes each slot before reopening it. Every open goes through Fail, so M_error and
 * M_errorStr describe the last open. QueryInterface hands out either the control itself or its
 * embedded dispatch object, and the destructor closes both slots through Letit.
 */
#include "bridge/dralven.h"

#include <cstring>
#include <utility>

#include "bridge/dralven_dispatch.h"
#include "platform/com/com_error.h"

namespace fl::bridge {

namespace {

// Accepts -32768 through 32767. 70000 raises Overflow with the property named in what, while -1 is
// stored as it is.
int16_t To16(int32_t v, const char* what) {
  if (v < INT16_MIN || v > INT16_MAX) throw com::ComError(com::kErrOverflow, what, "Overflow");
  return static_cast<int16_t>(v);
}

}  // namespace

const jet::Engine& ThreadEngine() {
  // thread_local gives each thread its own engine, built on that thread's first call and kept
  // until the thread ends.
  thread_local const jet::Engine engine(jet::Engine::Version::kDao36);
  return engine;
}

DralvenCtl::DralvenCtl() : dispatch_(*this, DralvenDispatchTable()) {}

DralvenCtl::~DralvenCtl() { Letit(); }

void* DralvenCtl::QueryInterface(const char* iid) noexcept {
  if (std::strcmp(iid, kIid) == 0) return static_cast<DralvenCtl*>(this);
  if (std::strcmp(iid, com::Dispatch::kIid) == 0) return static_cast<com::Dispatch*>(&dispatch_);
  return nullptr;
}

// No count is kept: the one Release deletes the object.
void DralvenCtl::Release() noexcept { delete this; }

void DralvenCtl::PutMdbVersion(int32_t v) { mdbVersion_ = To16(v, "Dralven.DralvenCtl.MdbVersion"); }
void DralvenCtl::PutDbCreate(int32_t v) { dbCreate_ = To16(v, "Dralven.DralvenCtl.DbCreate"); }

void DralvenCtl::Fail(int32_t number, std::string text) {
  error_ = number;
  errorStr_ = std::move(text);
}

jet::Database DralvenCtl::OpenAccess(const std::string& d1, bool create, bool dropAfterOpen) {
  // The slot's previous database is closed first, even when this open then fails, so a handle
  // given out earlier stops answering.
  access_.Close();
  access_ = jet::Database();
  // The create-at-close request is spent on this call whatever the outcome.
  const bool atClose = std::exchange(createAtClose_, false);
  bool opened = false;
  int32_t number = 0;
  std::string text;
  try {
    access_ = ThreadEngine().OpenDatabase(d1);
    opened = true;
  } catch (const com::ComError& e) {
    number = e.Number();
    text = e.Description();
  }
  if (!opened && create) {
    // The open's error is replaced by the create's.
    try {
      // MdbVersion 0 creates a 4.0 file, and any other value, 1 or 5 alike, creates a 3.0 file.
      const int32_t option =
          (mdbVersion_ != 0 ? jet::kDbVersion30 : jet::kDbVersion40) | (atClose ? jet::kDbMadeAtClose : 0);
      access_ = ThreadEngine().CreateDatabase(d1, jet::kLangGeneral, option);
      number = 0;
    } catch (const com::ComError& e) {
      number = e.Number();
      text = e.Description();
    }
  }
  if (number != 0) {
    access_ = jet::Database();
    Fail(number, text);
    return jet::Database();
  }
  // Only a database that was opened, not one just created, loses the table named by M_Tablename.
  if (opened && dropAfterOpen && !tablename_.empty()) {
    try {
      access_.DeleteTableDef(tablename_);
    } catch (const com::ComError&) {
      // A missing table (or a read-only file) leaves the database as it is.
    }
    access_.Refresh();
  }
  Fail(0, "");
  return access_;
}

jet::Database DralvenCtl::GetDB40(const std::string& d1) { return OpenAccess(d1, dbCreate_ != 0, false); }

jet::Database DralvenCtl::GetDB40Old(const std::string& d1) { return OpenAccess(d1, true, true); }

jet::Database DralvenCtl::GetDB40DBF(const std::string& d1) {
  try {
    // Closing writes out the rows the held database still gathers; a
    // failure there is this call's error.
    jet::Database held = std::exchange(dbase_, jet::Database());
    // dbase_ is already null here, so a Close that throws leaves the slot empty.
    held.Close();
    dbase_ = ThreadEngine().OpenDatabase(d1, false, false, "Dbase 5.0;");
  } catch (const com::ComError& e) {
    Fail(e.Number(), e.Description());
    return jet::Database();
  }
  Fail(0, "");
  return dbase_;
}

void DralvenCtl::Letit() {
  access_.Close();
  access_ = jet::Database();
  dbase_.Close();
  dbase_ = jet::Database();
}

}  // namespace fl::bridge
