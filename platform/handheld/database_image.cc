// A database of the card and its PDB/PRC file image, both ways: the image
// is read through views (no copy but the one into each chunk) and written
// as views of the chunks (laid out straight from where the records live).
#include "platform/base/ansi.h"
#include "platform/handheld/card.h"

namespace fl::handheld {

// Every failure goes through fail. It records the reason when why is given and passes out to
// FreeChunksOf before returning the error. The image is parsed as views, the name is checked, a
// fresh id is assigned and the header is copied. Then each block, record and resource is adopted
// into its own chunk owned by that id.
Err Card::DatabaseFromImage(std::span<const uint8_t> bytes, bool rom, Db& out, std::string* why) {
  auto fail = [&](Err e, const std::string& text) {
    if (why) *why = text;
    FreeChunksOf(out);
    return e;
  };
  const auto parsed = pdb::ParsePdbView(bytes);
  if (!parsed) return fail(kErrCorruptDatabase, parsed.error());
  const pdb::PdbView& img = *parsed;
  // The name is converted from UTF-8 first, so the emptiness and length checks apply to the
  // converted string.
  const std::string name = base::AnsiCodec::FromUtf8(img.header.name);
  if (name.empty()) return fail(kErrInvalidDatabaseName, "the database has no name");
  if (name.size() > kMaxDbNameLength)
    return fail(kErrInvalidDatabaseName, "the database name is longer than 31 characters");
  // The database's id comes from the same counter as chunk ids. It is set before any chunk is
  // adopted so each chunk carries it as owner.
  out.id = heap_.NewId();
  out.resource = img.isResource;
  DatabaseInfo& info = out.info;
  info.name = name;
  // The open bit is cleared, and the resource bit follows what the parser found rather than the
  // header's own flag.
  info.attributes = static_cast<uint16_t>((img.header.attributes & ~kDbAttrOpen & ~kDbAttrResource) |
                                          (img.isResource ? kDbAttrResource : 0));
  info.version = img.header.version;
  info.created = img.header.creationDate;
  info.modified = img.header.modificationDate;
  info.backedUp = img.header.lastBackupDate;
  info.modNum = img.header.modificationNumber;
  info.type = img.header.type.Value();
  info.creator = img.header.creator.Value();
  info.uniqueIdSeed = img.header.uniqueIdSeed;
  info.rom = rom;
  // Every block, record and resource gets a chunk of its own (none when it
  // is empty). ROM chunks do not count against the storage limit.
  auto chunkOf = [&](std::span<const uint8_t> data, LocalID* id) {
    *id = 0;
    // Empty data yields id 0 and counts as success. Adopt fails only on size here, hence the
    // tooLarge message.
    return data.empty() || heap_.Adopt(data, out.id, !rom, id) == kErrNone;
  };
  const std::string tooLarge = "an entry is larger than the handheld's chunk limit of " +
                               std::to_string(Limits().chunk) + " bytes";
  if (!chunkOf(img.appInfo, &info.appInfo)) return fail(kErrMemory, tooLarge);
  if (!chunkOf(img.sortInfo, &info.sortInfo)) return fail(kErrMemory, tooLarge);
  if (img.isResource) {
    out.resources.reserve(img.resources.size());
    for (const auto& r : img.resources) {
      ResourceSlot s{r.type.Value(), r.id, 0};
      if (!chunkOf(r.data, &s.chunk)) return fail(kErrMemory, tooLarge);
      out.resources.push_back(s);
    }
  } else {
    out.records.reserve(img.records.size());
    for (const auto& r : img.records) {
      RecordSlot s;
      // Busy is stripped and the uid is cut to 24 bits as the record is loaded.
      s.attr = static_cast<uint8_t>(r.attributes & ~kRecAttrBusy);
      s.uid = r.uniqueId & 0xFFFFFF;
      if (!chunkOf(r.data, &s.chunk)) return fail(kErrMemory, tooLarge);
      out.records.push_back(s);
    }
  }
  return kErrNone;
}

// The reverse of DatabaseFromImage. The spans point straight into the heap's chunk bytes, so the
// image is valid only while those chunks are neither freed nor resized. Chunk 0 gives an empty
// span. The open bit and the busy bit are left out.
pdb::PdbView Card::ImageOf(const Db& db) const {
  pdb::PdbView img;
  img.header.name = base::AnsiCodec::ToUtf8(db.info.name);
  img.header.attributes = static_cast<uint16_t>(db.info.attributes & ~kDbAttrOpen);
  img.header.version = db.info.version;
  img.header.creationDate = db.info.created;
  img.header.modificationDate = db.info.modified;
  img.header.lastBackupDate = db.info.backedUp;
  img.header.modificationNumber = db.info.modNum;
  img.header.type = pdb::FourCC::FromValue(db.info.type);
  img.header.creator = pdb::FourCC::FromValue(db.info.creator);
  img.header.uniqueIdSeed = db.info.uniqueIdSeed;
  img.isResource = db.resource;
  img.appInfo = heap_.Bytes(db.info.appInfo);
  img.sortInfo = heap_.Bytes(db.info.sortInfo);
  if (db.resource) {
    img.resources.reserve(db.resources.size());
    for (const auto& r : db.resources)
      img.resources.push_back(pdb::PrcResourceView{pdb::FourCC::FromValue(r.type), r.id, heap_.Bytes(r.chunk)});
  } else {
    img.records.reserve(db.records.size());
    for (const auto& r : db.records)
      img.records.push_back(
          pdb::PdbRecordView{static_cast<uint8_t>(r.attr & ~kRecAttrBusy), r.uid, heap_.Bytes(r.chunk)});
  }
  return img;
}

}  // namespace fl::handheld
