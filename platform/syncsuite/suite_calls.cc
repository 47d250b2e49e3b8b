#include "platform/syncsuite/suite_calls.h"

#include "platform/base/ansi.h"
#include "platform/base/text.h"
#include "platform/syncsuite/query.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

std::shared_ptr<Session> RequireSession(std::shared_ptr<Session> s) {
  if (!s || !s->Device()) Raise(kErrNotConnected);
  return s;
}

// Closes an adapter's database as the adapter goes and writes the handheld
// back; a failed write-back is reported by the next call that writes back
// (the files stay whole).
void CloseOnRelease(Session& session, hh::OpenId ref) {
  std::lock_guard lock(session.Mutex());
  session.Device()->CloseDatabase(ref);
  try {
    session.Device()->Flush();
  } catch (...) {
  }
}

// The adapter's ProgID must be the one of its kind.
void RequireProgId(std::string_view progId, std::string_view expected) {
  if (!base::EqualsIgnoringCase(progId, expected)) Raise(kErrWrongAdapter, std::string(progId));
}

// The Suite's error for a handheld status.
[[noreturn]] void RaiseHandheld(hh::Err e) {
  switch (e) {
    case hh::kErrCantFind: Raise(kErrNotFound);
    case hh::kErrAlreadyExists: Raise(kErrAlreadyExists);
    case hh::kErrInvalidDatabaseName: Raise(kErrInvalidName);
    case hh::kErrROMBased:
    case hh::kErrReadOnly: Raise(kErrReadOnly);
    case hh::kErrDatabaseOpen:
    case hh::kErrChunkLocked: Raise(kErrDatabaseOpen);
    case hh::kErrMemory: Raise(kErrStorageFull);
    case hh::kErrIndexOutOfRange: Raise(kErrIndexOutOfRange);
    case hh::kErrRecordDeleted: Raise(kErrRecordDeleted);
    case hh::kErrAlreadyOpenForWrites:
    case hh::kErrOpenedByAnotherTask: Raise(kErrOpenConflict);
    case hh::kErrUniqueIDNotFound: Raise(kErrRecordNotFound);
    case hh::kErrNotRecordDB:
    case hh::kErrNotResourceDB: Raise(kErrWrongAdapter);
    case hh::kErrAppNotFound:
    case hh::kErrAppNotRunnable:
    case hh::kErrNoImplementation: Raise(kErrAppNotFound, hh::ErrText(e));
    case hh::kErrAppFailed: Raise(kErrAppFailed);
    default: Raise(kErrHandheld, hh::ErrText(e));
  }
}

void Check(hh::Err e) {
  if (e != hh::kErrNone) RaiseHandheld(e);
}

// Writes back what the call changed.
void FlushDevice(hh::Device& dev) {
  try {
    dev.Flush();
  } catch (const std::exception& e) {
    Raise(kErrHandheld, e.what());
  }
}

// A UTF-8 database name as the handheld's bytes: 1..31 characters of the
// code page, no NUL. Never cut.
std::string DeviceName(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto ch = base::AnsiCodec::NextUtf8Char(utf8, i);
    if (!ch) Raise(kErrInvalidName, "the name is not valid text");
    const auto b = base::AnsiCodec::ByteOf(*ch);
    if (!b) Raise(kErrInvalidName, "the name holds a character the handheld cannot store");
    if (*b == 0) Raise(kErrInvalidName, "the name holds a NUL");
    out += static_cast<char>(*b);
  }
  if (out.empty()) Raise(kErrInvalidName, "the name is empty");
  if (out.size() > hh::kMaxDbNameLength)
    Raise(kErrInvalidName, "the name is longer than 31 characters");
  return out;
}

uint16_t HandheldMode(int32_t mode) {
  if (mode < 0 || mode > 0xFF || !(mode & (kModeRead | kModeWrite)))
    Raise(kErrInvalidArgument, "open mode " + std::to_string(mode));
  uint16_t m = (mode & kModeWrite) ? hh::kModeReadWrite : hh::kModeReadOnly;
  if (mode & kModeExclusive) m |= hh::kModeExclusive;
  if (mode & kModeSecret) m |= hh::kModeShowSecret;
  return m;
}

hh::LocalID FindOrRaise(hh::Device& dev, std::string_view utf8Name) {
  const hh::LocalID id = dev.FindDatabase(DeviceName(utf8Name));
  if (!id) Raise(kErrNotFound, std::string(utf8Name));
  return id;
}

}  // namespace fl::syncsuite
