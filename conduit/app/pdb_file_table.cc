/*
 * Turns the table's database operations into files. CreateDb clears any earlier state, keeps the
 * request and the date, and hands out the single handle. WriteRecord and WriteAppInfoBlock buffer
 * bytes in memory. CloseDb builds a PDB image from the buffered state, serializes it, patches the
 * record-database layout, writes the file atomically under the name NamesOf gives, and clears the
 * state only when that succeeds. WriteApplicationFiles runs the installer against one such table.
 */
#include "conduit/app/pdb_file_table.h"

#include <new>

#include "conduit/app/app_install.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/pdb_layout.h"

namespace fl::qlapp {

PdbFileSyncTable::PdbFileSyncTable(std::string appPath, uint32_t creator, uint32_t major, uint32_t minor,
                                   AppReporter& sink, base::Clock& clock)
    : appPath_(std::move(appPath)), creator_(creator), major_(major), minor_(minor), sink_(sink), clock_(clock) {}

// Each unsupported operation leaves one plain log line, not stamped, and returns the same
// not-available code.
int32_t PdbFileSyncTable::NotAvailable(std::string_view operation) {
  sink_.Log("PDB FILE: " + std::string(operation) + " - function not implemented", kLogPlain, false);
  return kSyncErrNotAvailable;
}

// No database is ever found or deleted here, so both report not found.
int32_t PdbFileSyncTable::OpenDb(std::string_view, uint8_t, uint8_t*) { return kSyncErrNotFound; }
int32_t PdbFileSyncTable::DeleteDb(std::string_view) { return kSyncErrNotFound; }

void PdbFileSyncTable::Clear() {
  open_ = false;
  create_ = {};
  appInfo_.clear();
  entries_.clear();
}

int32_t PdbFileSyncTable::CreateDb(const CreateDbRequest& request, uint8_t* handle) {
  // A new database never inherits what a failed close left behind.
  Clear();
  open_ = true;
  create_ = request;
  // Taken once at creation; CloseDb uses it for the creation, modification and backup dates alike.
  date_ = base::ToPalmDate(clock_.LocalNow());
  *handle = kPdbFileHandle;
  return 0;
}

// The handle is not checked; entries keep the order they were written in, and that order becomes
// record order or resource order at the close.
int32_t PdbFileSyncTable::WriteRecord(uint8_t, const RawRecordOut& record) {
  try {
    entries_.push_back({record.recordId, record.index, {record.data.begin(), record.data.end()}});
  } catch (const std::bad_alloc&) {
    return kSyncErrMemory;
  }
  return 0;
}

int32_t PdbFileSyncTable::WriteAppInfoBlock(uint8_t, std::span<const uint8_t> block) {
  try {
    appInfo_.assign(block.begin(), block.end());
  } catch (const std::bad_alloc&) {
    return kSyncErrMemory;
  }
  return 0;
}


std::filesystem::path PdbFileSyncTable::FileFor(bool resource) const {
  const DbNamesResult names =
      NamesOf(appPath_, creator_, major_, minor_, resource ? kResourceSeparator : kFormsSeparator);
  // An empty path stands for a name that gives no databases; CloseDb uses the same NamesOf call
  // and fails instead.
  return names ? std::filesystem::path(names->desktop) : std::filesystem::path();
}

int32_t PdbFileSyncTable::CloseDb(uint8_t handle) {
  // Only the handle CreateDb gave, and only while a database is open, can be closed.
  if (handle != kPdbFileHandle || !open_) return kSyncErrClose;
  const bool resource = (create_.flags & kCreateResource) != 0;

  pdb::PdbImage image;
  image.isResource = resource;
  image.header.name = create_.name;
  image.header.attributes = static_cast<uint16_t>(create_.flags);
  // A resource database is always written as version 1, whatever the request asked.
  image.header.version = resource ? 1 : create_.version;
  image.header.creationDate = image.header.modificationDate = image.header.lastBackupDate = date_;
  image.header.type = pdb::FourCC::FromValue(create_.type);
  image.header.creator = pdb::FourCC::FromValue(create_.creator);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (resource) {
      image.resources.push_back({pdb::FourCC::FromValue(entries_[i].recordId), entries_[i].index, entries_[i].data});
    } else {
      // Records get unique ids 1, 2, ... in write order with attribute 0; the entry's recordId and
      // index are used only for resources.
      image.records.push_back({0, static_cast<uint32_t>(i + 1), entries_[i].data});
    }
  }
  if (!resource) image.appInfo = appInfo_;

  auto bytes = pdb::SerializePdbImage(image);
  if (!bytes) {
    lastError_ = bytes.error();
    // Failure keeps the buffered database; the next CreateDb clears it.
    return kSyncErrClose;
  }
  if (!resource) {
    // The block's offset is set even without a block, and the two bytes
    // behind the entries are FF FF.
    const size_t gap = pdb::PdbRecordListEnd(entries_.size());
    pdb::PdbHeader header = *pdb::DecodePdbHeader(*bytes);
    // The offset lies past the two filler bytes after the entry list: with 2 records the list ends
    // at 78 + 16 = 94 and the block starts at 96.
    header.appInfoOffset = static_cast<uint32_t>(gap + pdb::kPdbListFillerSize);
    pdb::EncodePdbHeaderFields(header, *bytes);
    (*bytes)[gap] = 0xFF;
    (*bytes)[gap + 1] = 0xFF;
  }
  // The file is named from the command's application file, uncut, while the
  // database inside keeps the name it was created with.
  const DbNamesResult names =
      NamesOf(appPath_, creator_, major_, minor_, resource ? kResourceSeparator : kFormsSeparator);
  if (!names) {
    lastError_ = names.error();
    return kSyncErrClose;
  }
  const std::filesystem::path path = names->desktop;
  const auto status = pdb::WriteFileAtomically(path, *bytes);
  if (!status) {
    lastError_ = status.error;
    return kSyncErrClose;
  }
  // Only a written file is listed, and only then is the buffered database dropped.
  written_.push_back(path);
  Clear();
  return 0;
}

int32_t WriteApplicationFiles(const AppTarget& target, AppReporter& reporter, base::Clock& clock) {
  PdbFileSyncTable table(target.path, target.creator, target.major, target.minor, reporter, clock);
  const int32_t result = InstallApplication(target, table, reporter);
  // Gives 1 only when the installer returns nonzero and at least one file was written; a run that
  // wrote nothing gives 0.
  return result != 0 && !table.Written().empty() ? 1 : 0;
}

}  // namespace fl::qlapp
