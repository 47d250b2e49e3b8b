// The device folder: settings file, lock, one PDB/PRC file per database,
// the event log; loading, writing back, import and export.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "converters/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "platform/base/escape.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/device.h"

namespace fl::handheld {

namespace fs = std::filesystem;

namespace {

// File names inside the device folder. IsDeviceFolder treats a regular file named kSettingsFile as
// the mark of a device.
constexpr const char* kSettingsFile = "device.txt";
constexpr const char* kLockFile = "device.lock";
constexpr const char* kEventsFile = "events.log";
constexpr const char* kRomFolder = "rom";
constexpr const char* kRamFolder = "ram";
// The exact line ParseSettings requires for the format key. Any other format value is refused.
constexpr const char* kFormatLine = "format=ferrolink-handheld-1";




// Accepts decimal or a "0x"/"0X" hex prefix, and from_chars must consume the whole text. "0x1F"
// gives 31, while "12a" fails, and so does "0x" alone, which parses as decimal and stops at 'x'.
template <class T>
bool ParseInt(std::string_view s, T& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits on spaces only, skipping runs of them, so "a  b" gives {"a","b"}. Tabs stay inside words,
// and the views point into s.
std::vector<std::string_view> SplitBlanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Eight uppercase hex digits with leading zeros: 0x1F gives "0000001F".
std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Writes the format line first, then one key=value line per field. Text fields are percent-escaped
// so they stay on one line. Each alarm gets its own line with the creator in hex and quiet as 0 or
// 1, which is what ParseSettings reads back.
std::string SettingsText(const DeviceSettings& s) {
  std::ostringstream o;
  o << kFormatLine << "\n";
  o << "user.name=" << base::PercentEscape(s.user.name) << "\n";
  o << "user.id=" << s.user.id << "\n";
  o << "user.number=" << s.user.number << "\n";
  o << "rom.version=0x" << Hex8(s.romVersion) << "\n";
  o << "version.pair1=" << s.versionPair1.first << " " << s.versionPair1.second << "\n";
  o << "version.pair2=" << s.versionPair2.first << " " << s.versionPair2.second << "\n";
  o << "system.value=" << s.systemValue << "\n";
  o << "system.text=" << base::PercentEscape(s.systemText) << "\n";
  o << "card.a=" << s.card.valueA << "\n";
  o << "card.b=" << s.card.valueB << "\n";
  o << "card.c=" << s.card.valueC << "\n";
  o << "card.text=" << base::PercentEscape(s.card.text) << "\n";
  o << "card.d=" << s.card.valueD << "\n";
  o << "card.e=" << s.card.valueE << "\n";
  o << "clock.offset=" << s.clockOffset << "\n";
  o << "storage.limit=" << s.storageLimit << "\n";
  o << "chunk.limit=" << s.chunkLimit << "\n";
  for (const Alarm& a : s.alarms)
    o << "alarm=" << Hex8(a.creator) << " " << a.seconds << " " << a.ref << " " << (a.quiet ? 1 : 0)
      << "\n";
  return o.str();
}

// Keys may come in any order. A later line for the same key overwrites an earlier one, while alarm
// lines accumulate.
DeviceSettings ParseSettings(const std::string& text, const fs::path& file) {
  DeviceSettings s;
  // Cleared so the result holds only the alarms listed in the file.
  s.alarms.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool sawFormat = false;
  // bad always throws, so each call ends parsing. The message names the file and lineNo.
  auto bad = [&](const std::string& why) {
    throw DeviceError(file.string() + ", line " + std::to_string(lineNo) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // A trailing CR is dropped, so files with CRLF line endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) bad("no \"=\"");
    const std::string key = line.substr(0, eq);
    // The value is everything after the first '=', so a value may itself hold '='.
    const std::string_view raw = std::string_view(line).substr(eq + 1);
    auto text = [&]() {
      auto v = base::PercentUnescape(raw);
      if (!v) bad("bad escape in " + key);
      return *v;
    };
    // Parses into the field's own type. A value outside that type's range, or a '-' for an
    // unsigned field, fails from_chars and is reported.
    auto num = [&](auto& out) {
      if (!ParseInt(raw, out)) bad("bad number for " + key);
    };
    auto pair = [&](VersionPair& p) {
      auto parts = SplitBlanks(raw);
      if (parts.size() != 2 || !ParseInt(parts[0], p.first) || !ParseInt(parts[1], p.second))
        bad("bad version pair for " + key);
    };
    if (key == "format") {
      // The whole line must equal kFormatLine, so even extra spaces after the value are refused.
      if (line != kFormatLine) bad("unknown format " + std::string(raw));
      sawFormat = true;
    } else if (key == "user.name") {
      s.user.name = text();
    } else if (key == "user.id") {
      num(s.user.id);
    } else if (key == "user.number") {
      num(s.user.number);
    } else if (key == "rom.version") {
      num(s.romVersion);
    } else if (key == "version.pair1") {
      pair(s.versionPair1);
    } else if (key == "version.pair2") {
      pair(s.versionPair2);
    } else if (key == "system.value") {
      num(s.systemValue);
    } else if (key == "system.text") {
      s.systemText = text();
    } else if (key == "card.a") {
      num(s.card.valueA);
    } else if (key == "card.b") {
      num(s.card.valueB);
    } else if (key == "card.c") {
      num(s.card.valueC);
    } else if (key == "card.text") {
      s.card.text = text();
    } else if (key == "card.d") {
      num(s.card.valueD);
    } else if (key == "card.e") {
      num(s.card.valueE);
    } else if (key == "clock.offset") {
      num(s.clockOffset);
    } else if (key == "storage.limit") {
      num(s.storageLimit);
    } else if (key == "chunk.limit") {
      num(s.chunkLimit);
    } else if (key == "alarm") {
      auto parts = SplitBlanks(raw);
      Alarm a;
      uint32_t quiet = 0;
      // The creator is written as bare hex, so "0x" is put back before ParseInt. "0000001F"
      // becomes "0x0000001F", which is 31.
      std::string creatorHex = parts.empty() ? "" : "0x" + std::string(parts[0]);
      // Exactly four fields are needed: creator, seconds, ref and quiet. Any nonzero quiet counts
      // as true.
      if (parts.size() != 4 || !ParseInt(std::string_view(creatorHex), a.creator) ||
          !ParseInt(parts[1], a.seconds) || !ParseInt(parts[2], a.ref) ||
          !ParseInt(parts[3], quiet))
        bad("bad alarm");
      a.quiet = quiet != 0;
      s.alarms.push_back(a);
    }
    // Unknown keys are left for newer versions and ignored.
  }
  // A file with no format line is refused even when every other line parses, and so is an empty
  // file.
  if (!sawFormat) throw DeviceError(file.string() + ": not a handheld settings file");
  return s;
}

fs::path SettingsPath(const fs::path& folder) { return folder / kSettingsFile; }

// "<seq>-<encoded>.pdb": the sequence number, or nullopt for another name.
std::optional<uint64_t> SeqOfFileName(const std::string& name) {
  // Reads the leading digits. At most 18 digits fit a uint64_t, and a '-' must follow, so
  // "000012-Memo.pdb" gives 12. "12.pdb", "-x.pdb" and names not ending in .pdb or .prc give
  // nullopt.
  size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == 0 || i > 18 || i >= name.size() || name[i] != '-') return std::nullopt;
  if (!base::HasExtension(name, ".pdb") && !base::HasExtension(name, ".prc")) return std::nullopt;
  uint64_t seq = 0;
  if (!ParseInt(std::string_view(name).substr(0, i), seq)) return std::nullopt;
  return seq;
}

}  // namespace

std::string EventText(const DeviceEvent& e) {
  auto code = [](uint32_t c) {
    std::string t = CodeToText(c);
    for (char& ch : t)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) ch = '?';
    return t;
  };
  std::ostringstream o;
  switch (e.kind) {
    case DeviceEvent::Kind::kSound:
      o << "sound key=" << e.a << " ms=" << e.b << " velocity=" << e.c;
      break;
    case DeviceEvent::Kind::kAppSwitch:
      o << "switch app=" << code(e.creator) << " code=" << e.a;
      break;
    case DeviceEvent::Kind::kLaunch:
      o << "launch app=" << code(e.creator) << " code=" << e.a << " result=" << e.b;
      break;
    case DeviceEvent::Kind::kAlarm:
      o << "alarm app=" << code(e.creator) << " ref=" << e.a << " at=" << e.b;
      break;
    case DeviceEvent::Kind::kFatal:
      o << "fatal app=" << code(e.creator);
      break;
    case DeviceEvent::Kind::kNote:
      o << "note";
      break;
  }
  if (!e.text.empty()) o << " " << base::PercentEscape(e.text);
  return o.str();
}

// Letters, digits, space, '_' and '-' pass through, and every other byte becomes "%XX" in
// uppercase hex. '%' itself is always escaped, so distinct names give distinct file names: "a.b"
// gives "a%2Eb".
std::string Device::EncodeName(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

fs::path Device::FolderForName(std::string_view name) {
  if (!base::IsPlainFileName(name))
    throw DeviceError("\"" + std::string(name) + "\" is not a usable handheld name");
  return base::HandheldFolder() / std::string(name);
}

bool Device::IsDeviceFolder(const fs::path& folder) {
  // Any filesystem error, such as a missing folder, answers false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(SettingsPath(folder), ec);
}

void Device::Create(const fs::path& folder, const DeviceSettings& settings) {
  if (IsDeviceFolder(folder)) throw DeviceError(folder.string() + " holds a handheld already");
  std::error_code ec;
  // The ram folder is tried only when the rom folder was made. One error message covers both.
  fs::create_directories(folder / kRomFolder, ec);
  if (!ec) fs::create_directories(folder / kRamFolder, ec);
  if (ec) throw DeviceError("cannot create " + folder.string() + ": " + ec.message());
  // The settings file is written last, so the mark IsDeviceFolder looks for appears only after
  // both subfolders exist.
  auto st = pdb::WriteFileAtomically(SettingsPath(folder), [&] {
    std::string t = SettingsText(settings);
    return std::vector<uint8_t>(t.begin(), t.end());
  }());
  if (!st) throw DeviceError(st.error);
}

Device::Device(fs::path folder, base::Clock& clock) : folder_(std::move(folder)), clock_(&clock) {}

std::unique_ptr<Device> Device::Open(const fs::path& folderIn, base::Clock& clock) {
  const fs::path folder = fs::absolute(folderIn).lexically_normal();
  if (!IsDeviceFolder(folder)) throw DeviceError(folder.string() + " is not a handheld folder");
  std::unique_ptr<Device> dev(new Device(folder, clock));
  const fs::path lock = folder / kLockFile;
  // O_CREAT means the lock file need not exist yet. O_CLOEXEC keeps launched child processes from
  // inheriting the descriptor.
  dev->lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (dev->lockFd_ < 0)
    throw DeviceError("cannot open " + lock.string() + ": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. A throw here
  // destroys dev, and its destructor closes lockFd_.
  if (::flock(dev->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    throw DeviceError(err == EWOULDBLOCK
                          ? "the handheld " + folder.string() + " is in use by another process"
                          : "cannot lock " + lock.string() + ": " + std::strerror(err));
  }
  // The holder's process id, for people looking at the folder.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The pid is written on a best-effort basis: truncate and write failures are ignored, and the
  // lock is held either way.
  if (::ftruncate(dev->lockFd_, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(dev->lockFd_, pid.data(), pid.size(), 0);
  }
  // Settings must load before the folder, because ImageToDb checks each entry against
  // settings_.chunkLimit.
  dev->LoadSettings();
  dev->LoadFolder();
  return dev;
}

Device::~Device() {
  try {
    Flush();
  } catch (...) {
    // Nothing more can be done here; every database file is still whole.
  }
  // Closing the descriptor releases the flock taken in Open.
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

void Device::LoadSettings() {
  std::string text;
  try {
    text = base::ReadWholeText(SettingsPath(folder_));
  } catch (const std::exception& e) {
    // Read errors are rethrown as DeviceError, so callers of Open catch one type.
    throw DeviceError(e.what());
  }
  settings_ = ParseSettings(text, SettingsPath(folder_));
}

void Device::WriteSettings() {
  const std::string t = SettingsText(settings_);
  // The settings are replaced atomically. settingsDirty_ is cleared only when the write succeeded.
  auto st = pdb::WriteFileAtomically(SettingsPath(folder_),
                                     std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
  if (!st) throw DeviceError(st.error);
  settingsDirty_ = false;
}

void Device::SetSettings(const DeviceSettings& settings) {
  settings_ = settings;
  WriteSettings();
}

void Device::LoadFolder() {
  struct Found {
    uint64_t seq;
    bool rom;
    fs::path path;
  };
  std::vector<Found> found;
  // Scans rom before ram. A missing subfolder is recreated, and a listing error leaves that
  // subfolder contributing nothing.
  for (const char* sub : {kRomFolder, kRamFolder}) {
    const fs::path dir = folder_ / sub;
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Dot files are never loaded. Only those whose name holds ".tmp" are deleted; other dot
      // files stay.
      if (!name.empty() && name[0] == '.') {
        // A temporary file of a write that never finished: the database
        // file it was to replace is still whole.
        if (name.find(".tmp") != std::string::npos) {
          std::error_code rm;
          fs::remove(it->path(), rm);
        }
        continue;
      }
      const auto seq = SeqOfFileName(name);
      // Anything else that is not a regular "<seq>-name.pdb/.prc" file is reported and left in
      // place.
      if (!seq || !it->is_regular_file()) {
        problems_.push_back({it->path(), "not a database file of this handheld; ignored"});
        continue;
      }
      found.push_back({*seq, std::string_view(sub) == kRomFolder, it->path()});
    }
  }
  // ROM files come first, then files by sequence, then by path. For example, ram/000003-A.pdb
  // loads after ram/000002-A.pdb, so the later copy of a name wins below.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.rom != b.rom) return a.rom;
    return a.seq != b.seq ? a.seq < b.seq : a.path < b.path;
  });
  for (const Found& f : found) {
    // nextSeq_ passes every listed sequence, even one whose file then fails, so imports never
    // reuse the number of a file on disk.
    nextSeq_ = std::max(nextSeq_, f.seq + 1);
    std::vector<uint8_t> bytes;
    try {
      bytes = base::ReadWholeFile(f.path);
    } catch (const std::exception& e) {
      problems_.push_back({f.path, e.what()});
      continue;
    }
    auto db = std::make_unique<Db>();
    std::string why;
    // Passing reuse 0 gives the database a fresh id.
    if (ImageToDb(bytes, f.rom, *db, &why, 0) != kErrNone) {
      problems_.push_back({f.path, why});
      continue;
    }
    db->seq = f.seq;
    db->file = f.path;
    db->dirty = false;
    // Two files of one name: the later one is the copy an interrupted
    // replacement wrote; the earlier one goes.
    if (LocalID old = FindDatabase(db->info.name)) {
      Db* o = FindDb(old);
      if (o->info.rom != db->info.rom) {
        problems_.push_back({f.path, "a database of that name is in " +
                                         std::string(o->info.rom ? "ROM" : "RAM") + "; ignored"});
        // The dropped image's chunks are freed so they do not stay counted in used_.
        for (const auto& r : db->records) FreeChunk(r.chunk);
        for (const auto& r : db->resources) FreeChunk(r.chunk);
        FreeChunk(db->info.appInfo);
        FreeChunk(db->info.sortInfo);
        continue;
      }
      problems_.push_back({o->file, "older copy of a database replaced by " +
                                        f.path.filename().string() + "; removed"});
      std::error_code rm;
      // A failed removal is ignored. file is cleared before DeleteDatabase so the entry no longer
      // names the removed path.
      fs::remove(o->file, rm);
      o->file.clear();
      DeleteDatabase(old);
    }
    // dbs_ keeps load order: ROM databases before RAM, and within each by sequence.
    dbs_.push_back(std::move(db));
  }
}

// Builds out from a PDB/PRC image, taking a chunk for each non-empty entry. On any failure it
// gives back everything taken and returns the error with why set.
Err Device::ImageToDb(std::span<const uint8_t> bytes, bool rom, Db& out, std::string* why,
                      LocalID reuse) {
  // Frees every chunk taken so far and zeroes the slots, so a failed out holds no chunk ids.
  auto fail = [&](Err e, const std::string& text) {
    if (why) *why = text;
    // Free whatever was allocated for this image.
    for (const auto& r : out.records) FreeChunk(r.chunk);
    for (const auto& r : out.resources) FreeChunk(r.chunk);
    FreeChunk(out.info.appInfo);
    FreeChunk(out.info.sortInfo);
    out.records.clear();
    out.resources.clear();
    out.info.appInfo = out.info.sortInfo = 0;
    return e;
  };
  auto parsed = pdb::ParsePdbImage(bytes);
  if (!parsed) return fail(kErrCorruptDatabase, parsed.error());
  const pdb::PdbImage& img = *parsed;
  // The name is converted from UTF-8 to code-page bytes. The empty check and the kMaxDbNameLength
  // limit apply to the converted bytes.
  const std::string name = base::AnsiCodec::FromUtf8(img.header.name);
  if (name.empty()) return fail(kErrInvalidDatabaseName, "the database has no name");
  if (name.size() > kMaxDbNameLength)
    return fail(kErrInvalidDatabaseName, "the database name is longer than 31 characters");
  out.id = reuse ? reuse : NextLocalId();
  out.resource = img.isResource;
  DatabaseInfo& info = out.info;
  info.name = name;
  // The open flag is never taken from a file. The resource flag follows the image's kind rather
  // than its header bits.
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
  // Empty data gets id 0 and no chunk. Data over settings_.chunkLimit fails. Only RAM chunks add
  // to used_: a 300-byte RAM record adds 300, while a ROM one adds nothing.
  auto chunkOf = [&](const std::vector<uint8_t>& data, LocalID* id) -> bool {
    *id = 0;
    if (data.empty()) return true;
    if (data.size() > settings_.chunkLimit) return false;
    auto c = std::make_unique<Chunk>();
    c->bytes = data;
    c->owner = out.id;
    c->counted = !rom;
    *id = NextLocalId();
    chunks_.emplace(*id, std::move(c));
    if (!rom) used_ += data.size();
    return true;
  };
  const std::string tooLarge = "an entry is larger than the handheld's chunk limit of " +
                               std::to_string(settings_.chunkLimit) + " bytes";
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
      // The busy flag is dropped and the unique id is masked to 24 bits: 0x12345678 becomes
      // 0x345678.
      s.attr = static_cast<uint8_t>(r.attributes & ~kRecAttrBusy);
      s.uid = r.uniqueId & 0xFFFFFF;
      if (!chunkOf(r.data, &s.chunk)) return fail(kErrMemory, tooLarge);
      out.records.push_back(s);
    }
  }
  return kErrNone;
}

// Mirrors ImageToDb: the name goes back to UTF-8, and the open and busy flags are cleared, so an
// exported file never marks the database open or a record busy.
Err Device::ExportImage(LocalID id, std::vector<uint8_t>& bytes) const {
  const Db* db = FindDb(id);
  if (!db) return kErrCantFind;
  pdb::PdbImage img;
  img.header.name = base::AnsiCodec::ToUtf8(db->info.name);
  img.header.attributes = static_cast<uint16_t>(db->info.attributes & ~kDbAttrOpen);
  img.header.version = db->info.version;
  img.header.creationDate = db->info.created;
  img.header.modificationDate = db->info.modified;
  img.header.lastBackupDate = db->info.backedUp;
  img.header.modificationNumber = db->info.modNum;
  img.header.type = pdb::FourCC::FromValue(db->info.type);
  img.header.creator = pdb::FourCC::FromValue(db->info.creator);
  img.header.uniqueIdSeed = db->info.uniqueIdSeed;
  img.isResource = db->resource;
  img.appInfo = ChunkBytes(db->info.appInfo);
  img.sortInfo = ChunkBytes(db->info.sortInfo);
  if (db->resource) {
    img.resources.reserve(db->resources.size());
    for (const auto& r : db->resources)
      img.resources.push_back(pdb::PrcResource{pdb::FourCC::FromValue(r.type), r.id, ChunkBytes(r.chunk)});
  } else {
    img.records.reserve(db->records.size());
    for (const auto& r : db->records)
      img.records.push_back(pdb::PdbRecord{static_cast<uint8_t>(r.attr & ~kRecAttrBusy), r.uid,
                                           ChunkBytes(r.chunk)});
  }
  auto out = pdb::SerializePdbImage(img);
  if (!out) return kErrCorruptDatabase;
  bytes = std::move(*out);
  return kErrNone;
}

fs::path Device::FileFor(const Db& db) const {
  char seq[24];
  // The sequence is padded to six digits, so 42 with name "a.b" gives "000042-a%2Eb.pdb". Larger
  // numbers simply grow longer.
  std::snprintf(seq, sizeof seq, "%06llu", static_cast<unsigned long long>(db.seq));
  return folder_ / (db.info.rom ? kRomFolder : kRamFolder) /
         (std::string(seq) + "-" + EncodeName(db.info.name) + (db.resource ? ".prc" : ".pdb"));
}

fs::path Device::FileOf(LocalID id) const {
  const Db* db = FindDb(id);
  return db ? FileFor(*db) : fs::path();
}

// Lays the database out through ExportImage and writes the target atomically. The previous file is
// removed only when its path differs, as after a rename or a move between rom and ram. file and
// dirty change only after the write succeeded.
void Device::WriteDb(Db* db) {
  std::vector<uint8_t> bytes;
  if (ExportImage(db->id, bytes) != kErrNone)
    throw DeviceError("cannot lay out the database " + base::AnsiCodec::ToUtf8(db->info.name));
  const fs::path target = FileFor(*db);
  auto st = pdb::WriteFileAtomically(target, bytes);
  if (!st) throw DeviceError(st.error);
  if (!db->file.empty() && db->file != target) {
    std::error_code ec;
    // A failed removal of the old file is ignored. The new file already holds the database.
    fs::remove(db->file, ec);
  }
  db->file = target;
  db->dirty = false;
}

void Device::Flush() {
  std::string failures;
  for (auto& db : dbs_) {
    if (!db->dirty) continue;
    try {
      WriteDb(db.get());
    } catch (const std::exception& e) {
      // A failing database does not stop the rest, and failures are joined into one message.
      failures += std::string(failures.empty() ? "" : "; ") + e.what();
    }
  }
  for (auto it = orphanFiles_.begin(); it != orphanFiles_.end();) {
    std::error_code ec;
    fs::remove(*it, ec);
    // A path leaves orphanFiles_ only once removed. A file that cannot go is retried at the next
    // Flush without making this one throw.
    it = ec ? std::next(it) : orphanFiles_.erase(it);
  }
  if (settingsDirty_) {
    try {
      WriteSettings();
    } catch (const std::exception& e) {
      failures += std::string(failures.empty() ? "" : "; ") + e.what();
    }
  }
  if (!failures.empty()) throw DeviceError(failures);
}

void Device::SaveAll() {
  // Marking everything dirty sends the rewrite through Flush, so failures are gathered the same
  // way.
  for (auto& db : dbs_) db->dirty = true;
  settingsDirty_ = true;
  Flush();
}

Err Device::ImportImage(std::span<const uint8_t> bytes, bool rom, LocalID* id, std::string* why) {
  auto db = std::make_unique<Db>();
  // Check storage before taking any: the RAM the image needs.
  if (Err e = ImageToDb(bytes, rom, *db, why, 0)) return e;
  // Returns the new image's chunks when the import is refused, so they stop counting against
  // used_.
  auto freeNew = [&] {
    for (const auto& r : db->records) FreeChunk(r.chunk);
    for (const auto& r : db->resources) FreeChunk(r.chunk);
    FreeChunk(db->info.appInfo);
    FreeChunk(db->info.sortInfo);
  };
  const LocalID old = FindDatabase(db->info.name);
  Db* o = FindDb(old);
  // A ROM database is never replaced, a RAM one is not replaced by a ROM import, and an open one
  // is never replaced.
  if (o && o->info.rom) {
    freeNew();
    if (why) *why = "a ROM database of that name exists";
    return kErrAlreadyExists;
  }
  if (o && rom) {
    freeNew();
    if (why) *why = "a RAM database of that name exists";
    return kErrAlreadyExists;
  }
  if (o && IsOpen(old)) {
    freeNew();
    if (why) *why = "the database it replaces is open";
    return kErrDatabaseOpen;
  }
  // oldBytes is the storage the replaced database gives back once it is deleted.
  uint64_t oldBytes = 0;
  if (o) {
    for (const auto& r : o->records) oldBytes += ChunkSize(r.chunk);
    for (const auto& r : o->resources) oldBytes += ChunkSize(r.chunk);
    oldBytes += ChunkSize(o->info.appInfo) + ChunkSize(o->info.sortInfo);
  }
  // Only RAM imports are checked, and used_ already includes the new image. With used_ 1000,
  // oldBytes 200 and a limit of 900, 800 is allowed.
  if (!rom && used_ - oldBytes > settings_.storageLimit) {
    freeNew();
    if (why) *why = "not enough storage on the handheld";
    return kErrMemory;
  }
  // Takes a sequence above every file seen, so the next load sorts this file after the one it
  // replaces.
  db->seq = nextSeq_++;
  db->dirty = true;
  Db* added = db.get();
  // ROM databases go before the first RAM one, keeping dbs_ in the same order LoadFolder builds.
  if (rom) {
    auto pos = std::find_if(dbs_.begin(), dbs_.end(), [](const auto& d) { return !d->info.rom; });
    dbs_.insert(pos, std::move(db));
  } else {
    dbs_.push_back(std::move(db));
  }
  // The new file first, then the old one goes: a crash in between leaves
  // both, and the next load keeps the newer.
  try {
    WriteDb(added);
  } catch (const std::exception& e) {
    // When the write fails, only the new entry is deleted. The old database stays loaded with its
    // file.
    const LocalID nid = added->id;
    DeleteDatabase(nid);
    if (why) *why = e.what();
    return kErrCorruptDatabase;
  }
  // The old database is deleted only after the new file is written.
  if (old) DeleteDatabase(old);
  if (id) *id = added->id;
  return kErrNone;
}

Err Device::ImportFile(const fs::path& file, bool rom, LocalID* id, std::string* why) {
  std::vector<uint8_t> bytes;
  try {
    bytes = base::ReadWholeFile(file);
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    // A read failure becomes kErrCantOpen. Every other code comes from ImportImage.
    return kErrCantOpen;
  }
  return ImportImage(bytes, rom, id, why);
}

void Device::RecordEvent(const DeviceEvent& e) {
  events_.push_back(e);
  AppendEventLine(e);
}

void Device::AppendEventLine(const DeviceEvent& e) {
  const std::string line =
      base::ToIsoText(base::FromPalmDate(ClockSeconds())) + " " + EventText(e) + "\n";
  // The log is opened for each line in append mode. An open or write failure is ignored, so
  // recording an event never throws.
  const int fd = ::open((folder_ / kEventsFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void Device::RecordSwitch(uint32_t creator, uint16_t cmd) {
  // The switch stays available through PendingSwitch() until ClearPendingSwitch is called, and it
  // is logged as well.
  pendingSwitch_ = std::make_pair(creator, cmd);
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::kAppSwitch;
  e.creator = creator;
  e.a = cmd;
  RecordEvent(e);
}

// ---------------------------------------------------------------- clock

namespace {
// Host local time in seconds since 1904, signed so the offset may take it below zero before
// clamping.
int64_t HostSeconds(const base::Clock& clock) { return base::SecondsSince1904(clock.LocalNow()); }
}  // namespace

uint32_t Device::ClockSeconds() const {
  const int64_t s = HostSeconds(*clock_) + settings_.clockOffset;
  // Clamping to 0..kPalmDateMax keeps the unsigned result from wrapping.
  return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, base::kPalmDateMax));
}

void Device::SetClockSeconds(uint32_t seconds) {
  // Stores the offset, so the device clock keeps running from the value set. Flush writes it.
  settings_.clockOffset = int64_t(seconds) - HostSeconds(*clock_);
  settingsDirty_ = true;
}

uint32_t Device::Ticks() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Monotonic()).count();
  // Ticks come from the monotonic clock, so setting the device clock never moves them. For
  // example, 2345 ms gives 234.
  return static_cast<uint32_t>(ms / 10);
}

}  // namespace fl::handheld
