/*
 * Builds what the agent puts on the handheld: the two carried components, each as a list of
 * resources, and the logo database, made from a fixed template and the texts in the settings.
 * CheckHelperApps compares each component's installed version and calls InstallHelper, which
 * writes the resources through the Sync Suite. StartUpYolla takes ReadInfoTexts through
 * BuildLogoDatabase, writes the file into the work folder and queues it. Quietly swallows Sync
 * Suite errors one step at a time, so one failed delete or write does not stop the steps after it.
 */
#include "agent/companion.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "agent/handheld/brissel.h"
#include "agent/protocol.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/handheld/app_registry.h"
#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"
#include "platform/registry/settings.h"
#include "platform/syncsuite/query.h"
#include "platform/hotsync_admin/install_object.h"
#include "platform/hotsync_admin/suite_error.h"

namespace fl::agent {

namespace ss = fl::syncsuite;
namespace fs = std::filesystem;

namespace {

// The bitmap record's size: Bitmap() yields 16 header bytes plus 64 rows of 8 bytes, 16 + 512 =
// 528, and a logo file is read up to this length.
constexpr size_t kLogoSize = 528;
// Record 1 starts at 624 and BuildLogoDatabase writes its offsets 0 to 125 there, ending at 750,
// inside these 752 bytes.
constexpr size_t kTemplateSize = 752;
constexpr size_t kRecord0 = pdb::PdbRecordDataStart(2);  // behind the list of two and the filler
// Record 1 follows record 0's 528 bytes: in the usual PDB layout record data begins at 96 (a
// 78-byte header, two 8-byte entries, a 2-byte filler), and 96 + 528 = 624.
constexpr size_t kRecord1 = 624;

uint32_t Code(const char (&c)[5]) { return handheld::FourCC(c); }

// No terminator is added; a resource that needs one carries it in the string, as "Brissel\0" with
// its explicit length of 8.
std::vector<uint8_t> Text(std::string_view s) { return {s.begin(), s.end()}; }

// A 64 x 64 one-bit bitmap: a frame and, inside it, a filled square.
std::vector<uint8_t> Bitmap(int inset) {
  // The 16 header bytes are kept as they are; BuildLogoDatabase accepts a logo file only when its
  // bytes 0 to 3, 8 and 9 match them.
  std::vector<uint8_t> b = {0x00, 0x40, 0x00, 0x40, 0x00, 0x08, 0x00, 0x00, 0x01, 0x01,
                            0, 0, 0, 0, 0, 0};
  for (int y = 0; y < 64; ++y) {
    for (int byte = 0; byte < 8; ++byte) {
      uint8_t v = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        const bool frame = x == 0 || y == 0 || x == 63 || y == 63;
        const bool inner = x >= inset && x < 64 - inset && y >= inset && y < 64 - inset;
        // Bit 7 is the leftmost pixel. With inset 20, x runs 20 to 43 on inner rows, so byte 2 (x
        // 16 to 23) gets x 20 to 23, which is 0x0F.
        if (frame || inner) v |= static_cast<uint8_t>(0x80 >> bit);
      }
      b.push_back(v);
    }
  }
  return b;
}


// A text in the code page, cut or blank-padded to `width` characters.
std::string Fixed(const std::string& utf8, size_t width) {
  // Converting first makes the width count code-page bytes: "Found Table:" (12 bytes) at width 19
  // gains 7 blanks.
  std::string bytes = base::AnsiCodec::FromUtf8(utf8);
  bytes.resize(width, ' ');
  return bytes;
}

template <typename Fn>
void Quietly(Fn&& fn) {
  // Only SuiteError is swallowed; any other exception reaches the caller, such as the catch in
  // CheckHelperApps.
  try {
    fn();
  } catch (const ss::SuiteError&) {
  }
}

}  // namespace

InfoTexts ReadInfoTexts() {
  auto get = [](const char* key, const char* def) {
    return registry::GetSetting("SCorvalex", "Conduit", key, def);
  };
  InfoTexts t;
  t.info1 = Fixed(get("Info1", "Hotsync Extension"), 29);
  t.info2 = Fixed(get("Info2", "Ferrolink - Tellwright"), 29);
  t.info3 = Fixed(get("Info3", "Found Table:"), 19);
  t.info4 = Fixed(get("Info4", "Working Table:"), 19);
  t.info5 = Fixed(get("Info5", "Extracting Records:"), 19);
  t.info6 = Fixed(get("Info6", "0000"), 4);
  t.paramDbName = get("Info7", "TavlinGenericPdbTransfer");
  // A value that does not parse as a number turns the beep off; the default "1" turns it on.
  const auto beep = ParseInt32(get("Info8", "1"));
  t.beep = beep ? static_cast<int16_t>(*beep) : 0;
  t.logoPath = get("Info9", "");
  return t;
}

// Unlike ReadInfoTexts, which lets a settings error escape to StartUpYolla's catch, this falls
// back to the default on an error or an empty value.
std::string ReadParamDbName() {
  constexpr const char* kDefault = "TavlinGenericPdbTransfer";
  try {
    std::string name = registry::GetSetting("SCorvalex", "Conduit", "Info7", kDefault);
    return name.empty() ? std::string(kDefault) : name;
  } catch (const std::exception&) {
    return kDefault;
  }
}

CarriedComponent Component(int16_t which) {
  // 2 selects ZLib; every other value selects Brissel.
  if (which == 2) {
    return {"ZLib", "ZLib", "libr", 1, 2,
            {{Code("libr"), 0, handheld::MakeLibraryMark("Z.lib")}}};
  }
  return {"Brissel",
          "TAVZ",
          "appl",
          257,
          agent::brissel::kVersion,
          {{Code("code"), 1, handheld::MakeAppMark(agent::brissel::kLibraryFile)},
           {Code("Tbmp"), 1000, Bitmap(20)},
           {Code("tAIB"), 1000, Bitmap(24)},
           {Code("data"), 0, Text("no handheld data: Brissel runs in the simulator")},
           {Code("code"), 0, Text("no handheld code: Brissel runs in the simulator")},
           {Code("tAIN"), 1000, Text(std::string("Brissel\0", 8))},
           {Code("tver"), 1000, Text(std::string("12\0", 3))}}};
}

std::vector<uint8_t> LogoTemplate() {
  std::vector<uint8_t> t(kTemplateSize, 0);
  pdb::PdbHeader header;
  header.name = "FsetLogo";
  header.attributes = pdb::kDbAttrHidden;
  header.creationDate = 0xBAC8E9B8;
  header.modificationDate = 0xBAC8E9D5;
  header.modificationNumber = 4;
  header.type = pdb::FourCC::FromText("Fset");
  header.creator = pdb::FourCC::FromText("TAVZ");
  header.uniqueIdSeed = 0xFCC10300;
  header.recordCount = 2;
  pdb::EncodePdbHeader(header, t);
  pdb::PutPdbRecordEntry(t, 0, {kRecord0, pdb::kRecAttrDirty, 0x42E001});
  pdb::PutPdbRecordEntry(t, 1, {kRecord1, pdb::kRecAttrDirty, 0x42E002});
  // The template's own logo, kept when no valid logo file replaces it.
  const auto logo = Bitmap(16);
  std::copy(logo.begin(), logo.end(), t.begin() + kRecord0);
  return t;
}

std::vector<uint8_t> BuildLogoDatabase(const InfoTexts& texts) {
  std::vector<uint8_t> db = LogoTemplate();
  if (!texts.logoPath.empty()) {
    std::vector<uint8_t> logo(kLogoSize, 0);
    std::ifstream in(fs::path(texts.logoPath), std::ios::binary);
    if (in) in.read(reinterpret_cast<char*>(logo.data()), kLogoSize);
    // A file shorter than 528 bytes still counts when its header matches; the rest of the record
    // stays zero. A file that cannot be opened gives gcount 0 and is rejected.
    const bool valid = in.gcount() > 0 && logo[0] == 0x00 && logo[1] == 0x40 && logo[2] == 0x00 &&
                       logo[3] == 0x40 && logo[8] == 1 && logo[9] == 1;
    if (valid) std::copy(logo.begin(), logo.end(), db.begin() + kRecord0);
  }
  uint8_t* r = &db[kRecord1];
  // Writes at most `width` bytes and a zero right after them: info1 fills 0 to 28, its zero is at
  // 29, and info2 starts at 30.
  auto field = [&](size_t at, const std::string& text, size_t width) {
    std::memcpy(r + at, text.data(), std::min(text.size(), width));
    r[at + width] = 0;
  };
  field(0, texts.info1, 29);
  field(30, texts.info2, 29);
  field(60, texts.info3, 19);
  field(80, texts.info4, 19);
  field(100, texts.info5, 19);
  // Four bytes with no terminator: Brissel reads offset 120 as the big-endian creator of the start
  // application, and "0000" means none. It reads byte 124 as the beep flag.
  std::memcpy(r + 120, texts.info6.data(), std::min<size_t>(texts.info6.size(), 4));
  r[124] = static_cast<uint8_t>(texts.beep);
  r[125] = 0;
  return db;
}

void InstallHelper(int16_t which) {
  const CarriedComponent c = Component(which);
  ss::DbQuery query;
  // The old database is deleted first, so that creation starts empty; a failed delete is ignored.
  Quietly([&] { query.Delete(c.name); });
  std::unique_ptr<ss::ResourceAdapter> adapter;
  Quietly([&] {
    adapter = query.CreateResourceDatabase(c.name, ss::kResourceAdapterProgId, c.creator, c.type,
                                           192, c.attributes, c.version, 0);
  });
  // When creation failed, nothing is written.
  if (!adapter) return;
  Quietly([&] { adapter->Setting(192); });
  for (const CarriedResource& r : c.resources)
    Quietly([&] { adapter->Write(r.type, r.id, r.bytes); });
}

void CheckHelperApps() {
  try {
    ss::DbQuery query;
    for (int16_t which : {int16_t(1), int16_t(2)}) {
      const CarriedComponent c = Component(which);
      bool current = false;
      // When Information throws a SuiteError, `current` stays false and the component is
      // installed, as when it is missing.
      Quietly([&] { current = query.Information(c.name).Version() >= c.version; });
      if (!current) InstallHelper(which);
    }
  } catch (const std::exception&) {
    // No handheld: the next session checks again.
  }
}

void StartUpYolla(const fs::path& workFolder, int32_t userId) {
  const fs::path path = workFolder / "FsetLogo.pdb";
  try {
    base::WriteFileAtomic(path, std::span<const uint8_t>(BuildLogoDatabase(ReadInfoTexts())));
  } catch (const std::exception&) {
    // A file that could not be written is not queued.
    return;
  }
  try {
    ss::InstallObject install;
    try {
      install.Install(userId, path.string());
    } catch (const ss::SuiteError&) {
      // After a failed install, the second operation is run with the file name and the install is
      // tried once more; a failure there is dropped.
      Quietly([&] { install.SecondOperation(userId, "FsetLogo.pdb"); });
      Quietly([&] { install.Install(userId, path.string()); });
    }
  } catch (const std::exception&) {
  }
}

void ClearBackupBit(const fs::path& file) { pdb::ClearPdbFileAttributes(file, pdb::kDbAttrBackup); }

}  // namespace fl::agent
