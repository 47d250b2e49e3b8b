// Fuzz target for the table push: any bytes as the PDB file the device-data
// plug-in left. Either the check refuses them before the handheld is
// touched, or every block and record handed to the Sync Manager lies inside
// the bytes and is at most 65,535 bytes long. A broken promise aborts.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "conduit/operations.h"
#include "conduit/tables.h"

namespace {

std::span<const uint8_t> g_bytes;

void Require(bool ok) {
  if (!ok) std::abort();
}

void RequireInside(const uint8_t* data, uint32_t size) {
  Require(size <= 0xFFFF);
  if (size == 0) return;
  Require(data >= g_bytes.data() && data + size <= g_bytes.data() + g_bytes.size());
}

int32_t Delete(const char*, int32_t) { return 0; }
int32_t Create(SyncCreateRec* rec) {
  rec->handle = 1;
  return 0;
}
int32_t Close(uint8_t) { return 0; }
int32_t WriteBlock(uint8_t, SyncBlockRec* b) {
  RequireInside(b->data, b->size);
  return 0;
}
int32_t WriteRec(SyncRawRec* r) {
  RequireInside(r->data, r->size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_bytes = std::span<const uint8_t>(data, size);
  fl::conduit::SyncOperations& t = fl::conduit::SyncManagerTable();
  t.deleteDB = Delete;
  t.createDB = Create;
  t.closeDB = Close;
  t.writeAppInfoBlock = WriteBlock;
  t.writeRec = WriteRec;
  const bool whole = fl::conduit::CheckPdbForPush(g_bytes).empty();
  const int32_t result = fl::conduit::PushPdbBytes(g_bytes, "fuzz", 9);
  Require(result == (whole && size > 0 ? 1 : 0));
  return 0;
}
