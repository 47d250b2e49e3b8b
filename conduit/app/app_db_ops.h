// The database operations the application installer writes through: the
// part of the Sync Manager's table that installing an application uses.
// The conduit passes the Sync Manager over the handheld during a HotSync,
// and the PDB file writer (pdb_file_table.h) for files on disk. Results are
// the Sync Manager's: 0 success, anything else failure.
//
// Names are UTF-8 text of at most 31 characters, each one the code page
// holds (platform/pdb/db_names.h); they turn into code-page bytes where they are stored,
// through platform/pdb's EncodePdbName.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fl::qlapp {

inline constexpr uint8_t kOpenReadWriteExclusive = 0xE0;
inline constexpr uint32_t kCreateResource = 0x1;
inline constexpr uint32_t kCreateBackup = 0x8;

struct CreateDbRequest {
  uint32_t creator = 0;
  uint32_t flags = 0;  // kCreateResource, kCreateBackup
  uint8_t card = 0;
  std::string name;
  uint32_t type = 0;
  uint16_t version = 0;
};

// A record (record id 0: a new one) or a resource (record id = the type,
// index = the resource id).
struct RawRecordOut {
  uint32_t recordId = 0;
  uint16_t index = 0;
  uint8_t attributes = 0;
  uint8_t category = 0;
  std::span<const uint8_t> data;
};

class AppDbOps {
 public:
  virtual ~AppDbOps() = default;
  virtual int32_t OpenDb(std::string_view name, uint8_t mode, uint8_t* handle) = 0;
  virtual int32_t DeleteDb(std::string_view name) = 0;
  virtual int32_t CreateDb(const CreateDbRequest& request, uint8_t* handle) = 0;
  virtual int32_t CloseDb(uint8_t handle) = 0;
  virtual int32_t WriteRecord(uint8_t handle, const RawRecordOut& record) = 0;
  virtual int32_t WriteAppInfoBlock(uint8_t handle, std::span<const uint8_t> block) = 0;
};

}  // namespace fl::qlapp
