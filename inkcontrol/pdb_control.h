// The PDB-object control Pdb: the interface of a PDB file object (open or
// create a database, its header fields, its records, its AppInfo block,
// save) offered to host programs while none of it works yet.
//
// The control keeps three strings (DbName, DbType, DbCreator, empty at
// first, never persisted) and an open flag that nothing ever sets: every
// member that needs an open database raises ComError -1 "Database Not Open"
// from "Pdb Object"; OpenPdbFile and DBCreateNew return 0 and open or create
// nothing; DBCLose returns 0. No member reads or writes a file. A new
// instance shows one message box saying the control is not yet available,
// and any resize brings it back to 32 x 32 pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace fl::ink {

enum PdbObjectError : int32_t { DbNotOpen = -1, NoError = 0, DbAlreadyOpen = 1 };

constexpr char kPdbNotYetText[] = "This Control (Pdb Object)  is Not Yet available";
constexpr char kPdbNotYetTitle[] = " Attention ";

class PdbControl {
 public:
  // Shows the message box (critical icon, OK alone) and returns once it is
  // answered.
  PdbControl();
  ~PdbControl();
  PdbControl(const PdbControl&) = delete;
  PdbControl& operator=(const PdbControl&) = delete;

  // The dispatch interface _Pdb: the members below by name, in the order of
  // the interface (pdb_dispatch.cc). An indexed property is reached as a
  // member with arguments: its index to read it ("Record" 3), its index and
  // the value to assign it ("Record" 3, value).
  com::Dispatch& Dispatch();

  // The size the container asks for is ignored: the control is 32 x 32
  // pixels, converted with the twips per pixel of each direction.
  void OnResize(int32_t twipsPerPixelX, int32_t twipsPerPixelY);
  int32_t WidthTwips() const { return widthTwips_; }
  int32_t HeightTwips() const { return heightTwips_; }

  const std::string& DbName() const { return name_; }
  void SetDbName(std::string v) { name_ = std::move(v); }
  const std::string& DbType() const { return type_; }
  void SetDbType(std::string v) { type_ = std::move(v); }
  const std::string& DbCreator() const { return creator_; }
  void SetDbCreator(std::string v) { creator_ = std::move(v); }

  com::Variant Record(int32_t index) const;
  void SetRecord(int32_t index, const com::Variant& value);
  double DbCreationDate() const;
  void SetDbCreationDate(double value);
  double DbModificationDate() const;
  void SetDbModificationDate(double value);
  int32_t RecCount() const;
  int32_t RecAttributes(int32_t index) const;
  void SetRecAttributes(int32_t index, int32_t value);
  int16_t RecCategory(int32_t index) const;
  void SetRecCategory(int32_t index, int16_t value);
  int32_t RecUniqueID(int32_t index) const;
  void SetRecUniqueID(int32_t index, int32_t value);
  int32_t DbAttributes() const;
  void SetDbAttributes(int32_t value);
  int32_t RecAddnew();
  int32_t OpenPdbFile(const std::string& pdbFilename);
  int32_t SavePdbFile(const std::string& pdbFilename);
  int32_t RecSwapRecords(int32_t firstIndex, int32_t secondIndex);
  int32_t RecDelete(int32_t index);
  int32_t RecInsert(int32_t index);
  int32_t AppInfoSize() const;
  int32_t RecSize(int32_t index) const;
  int32_t DBCreateNew();
  int32_t DBCLose();
  com::Variant AppInfo() const;
  void SetAppInfo(const com::Variant& value);

 private:
  // Raise the not-open error (when no database is open) and the already-open
  // error (when one is).
  void RequireOpen() const;
  void RequireClosed() const;

  bool open_ = false;
  std::string name_;
  std::string type_;
  std::string creator_;
  int32_t widthTwips_ = 0;
  int32_t heightTwips_ = 0;
  std::unique_ptr<com::Dispatch> dispatch_;
};

}  // namespace fl::ink
