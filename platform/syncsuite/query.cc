// The database query: listing, information, opening, creating and deleting
// databases.
#include "platform/syncsuite/query.h"

#include "platform/base/ansi.h"
#include "platform/hotsync_admin/utility.h"
#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

// Takes the current session once, at construction; a later SetCurrentSession does not change this
// object.
DbQuery::DbQuery() : session_(CurrentSession()) {}
DbQuery::DbQuery(std::shared_ptr<Session> session) : session_(std::move(session)) {}

std::vector<std::string> DbQuery::ListNames(bool rom) {
  // SessionCall raises kErrNotConnected without a connected session and holds the session's lock
  // until the method returns.
  const SessionCall call(session_, Call::kQueryListNames);
  hh::Device& dev = call.Dev();
  std::vector<std::string> out;
  for (hh::LocalID id : dev.Databases(rom)) {
    hh::DatabaseInfo info;
    // A database whose information cannot be read is left out, so the list can be shorter than
    // Databases(rom).
    if (dev.GetDatabaseInfo(id, info) == hh::kErrNone)
      out.push_back(base::AnsiCodec::ToUtf8(info.name));
  }
  return out;
}

DatabaseInformation DbQuery::Information(std::string_view name) {
  const SessionCall call(session_, Call::kQueryInformation);
  hh::Device& dev = call.Dev();
  // The name goes through DeviceName first, so an invalid name raises kErrInvalidName before any
  // lookup.
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  DatabaseInformation out;
  // The name is kept in handheld bytes; DatabaseInformation::Name converts it to UTF-8.
  out.name_ = info.name;
  out.creator_ = info.creator;
  out.type_ = info.type;
  out.version_ = info.version;
  // The open bit is masked out, so the attributes do not depend on whether an adapter has the
  // database open.
  out.attributes_ = info.attributes & ~hh::kDbAttrOpen;
  out.modificationNumber_ = static_cast<int32_t>(info.modNum);
  out.uniqueIdSeed_ = static_cast<int32_t>(info.uniqueIdSeed);
  out.created_ = info.created;
  out.modified_ = info.modified;
  out.backedUp_ = info.backedUp;
  // Block sizes are measured now; later writes of the blocks do not change the snapshot.
  out.appInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.appInfo));
  out.sortInfoSize_ = static_cast<int32_t>(dev.ChunkSize(info.sortInfo));
  out.rom_ = info.rom;
  return out;
}

namespace {
// Opens a database that is there for an adapter of its kind: kErrWrongAdapter
// for a record database asked for as resources, or the other way round.
hh::OpenId OpenForAdapter(hh::Device& dev, std::string_view name, int32_t mode, bool resource) {
  // The mode is checked before the lookup, so 0x20 alone raises kErrInvalidArgument even for a
  // missing name.
  const uint16_t m = HandheldMode(mode);
  const hh::LocalID id = FindOrRaise(dev, name);
  hh::DatabaseInfo info;
  Check(dev.GetDatabaseInfo(id, info));
  // Compares the database's resource bit with the kind the caller wants.
  if (((info.attributes & hh::kDbAttrResource) != 0) != resource)
    Raise(kErrWrongAdapter, resource ? "a record database" : "a resource database");
  hh::OpenId ref = 0;
  Check(dev.OpenDatabase(id, m, &ref));
  return ref;
}
}  // namespace

std::unique_ptr<RecordAdapter> DbQuery::Open(std::string_view name, std::string_view progId,
                                             int32_t mode) {
  const SessionCall call(session_, Call::kQueryOpen);
  // The ProgID is checked, regardless of case, before the name is looked up.
  RequireProgId(progId, kRecordAdapterProgId);
  const hh::OpenId ref = OpenForAdapter(call.Dev(), name, mode, false);
  // The adapter gets call.s, the same shared_ptr, so the session lives as long as the adapter.
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(call.s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::OpenResources(std::string_view name,
                                                        std::string_view progId, int32_t mode) {
  const SessionCall call(session_, Call::kQueryOpen);
  RequireProgId(progId, kResourceAdapterProgId);
  const hh::OpenId ref = OpenForAdapter(call.Dev(), name, mode, true);
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(call.s, ref, mode));
}

namespace {
// Creates a database and opens it; nothing is left behind on failure.
hh::OpenId CreateAndOpen(hh::Device& dev, std::string_view name, std::string_view creator,
                         std::string_view type, int32_t mode, int32_t attributes, int32_t version,
                         bool resource) {
  const std::string devName = DeviceName(name);
  const uint32_t cr = CodeValueOf(creator);
  const uint32_t ty = CodeValueOf(type);
  const uint16_t m = HandheldMode(mode);
  // All argument checks run before CreateDatabase, so attributes 0x10000 or version -1 raise with
  // nothing created.
  if (attributes < 0 || attributes > 0xFFFF)
    Raise(kErrInvalidArgument, "attributes " + std::to_string(attributes));
  if (version < 0 || version > 0xFFFF) Raise(kErrInvalidArgument, "version " + std::to_string(version));
  hh::LocalID id = 0;
  // An existing name comes back as kErrAlreadyExists and nothing is changed.
  Check(dev.CreateDatabase(devName, cr, ty, resource, &id));
  hh::DatabaseInfoChange ch;
  ch.attributes = static_cast<uint16_t>(attributes);
  ch.version = static_cast<uint16_t>(version);
  hh::OpenId ref = 0;
  hh::Err e = dev.SetDatabaseInfo(id, ch);
  // Opening only runs if the info change succeeded; either failure deletes the new database before
  // raising.
  if (!e) e = dev.OpenDatabase(id, m, &ref);
  if (e) {
    dev.DeleteDatabase(id);
    RaiseHandheld(e);
  }
  try {
    dev.Flush();
  } catch (const std::exception& x) {
    // Not written back: the new database goes again instead of staying
    // open with no adapter, so that the caller can delete and create anew.
    dev.CloseDatabase(ref);
    dev.DeleteDatabase(id);
    try {
      // A second write-back tries to remove the deleted database from the folder; its failure is
      // left to the next one.
      dev.Flush();
    } catch (...) {
      // The next write-back removes whatever of it reached the folder.
    }
    Raise(kErrHandheld, x.what());
  }
  return ref;
}
}  // namespace

std::unique_ptr<RecordAdapter> DbQuery::CreateRecordDatabase(
    std::string_view name, std::string_view progId, std::string_view creator,
    std::string_view type, int32_t mode, int32_t attributes, int32_t version, int32_t) {
  const SessionCall call(session_, Call::kQueryCreateRecordDatabase);
  RequireProgId(progId, kRecordAdapterProgId);
  const hh::OpenId ref =
      CreateAndOpen(call.Dev(), name, creator, type, mode, attributes, version, false);
  return std::unique_ptr<RecordAdapter>(new RecordAdapter(call.s, ref, mode));
}

std::unique_ptr<ResourceAdapter> DbQuery::CreateResourceDatabase(
    std::string_view name, std::string_view progId, std::string_view creator,
    std::string_view type, int32_t mode, int32_t attributes, int32_t version, int32_t) {
  const SessionCall call(session_, Call::kQueryCreateResourceDatabase);
  RequireProgId(progId, kResourceAdapterProgId);
  const hh::OpenId ref =
      CreateAndOpen(call.Dev(), name, creator, type, mode, attributes, version, true);
  return std::unique_ptr<ResourceAdapter>(new ResourceAdapter(call.s, ref, mode));
}

void DbQuery::Delete(std::string_view name) {
  const SessionCall call(session_, Call::kQueryDelete);
  hh::Device& dev = call.Dev();
  // ROM databases and open ones fail here through the handheld's status; a successful delete is
  // written back before returning.
  Check(dev.DeleteDatabase(FindOrRaise(dev, name)));
  FlushDevice(dev);
}

}  // namespace fl::syncsuite
