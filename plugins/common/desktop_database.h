// The desktop-database plug-in interface: one object of a plug-in library
// stands for one table file, described by FieldInfo columns and read or
// written one FieldValueList row at a time. Callers in other libraries reach
// the object only through this table of virtual operations, so its order is
// part of the binary contract: the destructor first, then the twenty
// operations below, never reordered, never added to.
//
// Every plug-in library exports three plain names: QLDDB_New (a new object,
// or null), QLDDB_Delete (destroys an object it made; null is ignored) and
// QLDDB_GetVersion (kDesktopDatabaseVersion). Texts are zero-terminated
// UTF-8; the lists handed out belong to the object and stay valid until the
// next call that refills them, ResetFields or the object's destruction.
//
// Calling orders of the system: to write, AddField per column,
// CreateTable(path, false), WriteRecord per row, CloseTable; to read,
// OpenTable(path, true), GetRecordCount, GetFieldCount, GetFields, then per
// row MoveFirst (the first) or MoveNext, and ReadRecord; then CloseTable.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/common/fields.h"

inline constexpr uint32_t kDesktopDatabaseVersion = 257;

// Move results.
inline constexpr int32_t kMoveDone = 0;
inline constexpr int32_t kMoveFailed = 1;        // no rows, or the move failed
inline constexpr int32_t kMoveAtFirst = 2;       // MovePrevious on the first row
inline constexpr int32_t kMoveAtLast = 3;        // MoveNext on the last row

class FL_PLUGIN_API CDesktopDatabase {
 public:
  virtual ~CDesktopDatabase() = default;
  // Makes the table at path from the columns added and leaves it open for
  // WriteRecord. Without recreate an existing table keeps its structure and
  // loses its rows (a plug-in of one table per file may always build anew).
  virtual bool CreateTable(const char* path, bool recreate) = 0;
  // Opens an existing table: with read, for reading, filling the columns
  // from the file; without, for appending rows with the caller's columns.
  virtual bool OpenTable(const char* path, bool read) = 0;
  // Brings a table open for writing to its final form on disk and closes it;
  // the column list stays.
  virtual void CloseTable() = 0;
  virtual void ResetFields() = 0;
  virtual bool IsValidTableName(const char* name, const char* extension, bool showMessage) = 0;
  // "" when the plug-in cannot make a name from it.
  virtual std::string MakeTableFileName(const char* name, const char* extension) = 0;
  virtual bool AddField(const FieldInfo& field) = 0;
  virtual int32_t GetFieldCount() = 0;
  virtual FieldInfoList* GetFields() = 0;
  // False when the row was refused, or was written with a value that did
  // not arrive as it was (left empty, changed or cut); the plug-in's box
  // says which by CloseTable at the latest.
  virtual bool WriteRecord(const FieldValueList& values) = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual FieldValueList* ReadRecord() = 0;
  virtual int32_t MoveFirst() = 0;
  virtual int32_t MoveLast() = 0;
  virtual int32_t MoveNext() = 0;
  virtual int32_t MovePrevious() = 0;
  virtual bool OpenForSchema(const char* path) = 0;
  virtual const char* GetFileFilter() = 0;
  virtual const char* GetExtension() = 0;
  virtual bool GetFormatFlag() = 0;
};

// The exports' types.
using QLDDB_NewFn = CDesktopDatabase*();
using QLDDB_DeleteFn = void(CDesktopDatabase*);
using QLDDB_GetVersionFn = uint32_t();
