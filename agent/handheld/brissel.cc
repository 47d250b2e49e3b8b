// Brissel's shell: the launch codes, the answers in the parameter database,
// the directory, the install run and the switch to the start application.
#include "agent/handheld/brissel.h"

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/handheld/brissel_images.h"
#include "agent/handheld/brissel_support.h"
#include "agent/handheld/brissel_unpack.h"

namespace fl::agent::brissel {

using namespace fl::handheld;

namespace {

constexpr char kWorking[] = "Working24YAPW_0_1_2_0_1_2_0_1_2_0_1_2X";  // 38 bytes
constexpr uint32_t kDirectoryRecordSize = 64000;
constexpr uint32_t kDirectoryEntrySize = 50;
constexpr uint32_t kFourZeros = FourCC("0000");

// What the logo database gives the install run.
struct LogoTexts {
  std::string title1 = " Hotsync Extension ";
  std::string title2 = " Ferrolink - Tellwright ";
  std::string label3 = " Found Table:";
  std::string label4 = " Working Table:";
  std::string label5 = "Extracting Records";
  uint32_t startCreator = kFourZeros;
  bool beep = true;
};

// ---------------------------------------------------------------- requests

// The parameter database that holds a fresh request: the first DATA/RU18
// database whose record 0 carries the tag and no answer yet, else the first
// DATA/RU18 database. A stale one left under an older name so never hides
// the request the agent is waiting for.
LocalID FindParameterDatabase(Os& os) {
  std::vector<LocalID> all;
  DmSearchState state;
  uint16_t card = 0;
  LocalID id = 0;
  for (bool first = true;
       all.size() < 1000 &&
       os.DmGetNextDatabaseByTypeCreator(first, &state, kParamType, kParamCreator, false, &card, &id) ==
           kErrNone;
       first = false)
    all.push_back(id);
  for (LocalID candidate : all) {
    DmOpenRef db = os.DmOpenDatabase(0, candidate, kModeReadOnly);
    if (!db) continue;
    bool fresh = false;
    if (MemHandle h = os.DmQueryRecord(db, 0); h && os.MemHandleSize(h) >= 38) {
      const auto* p = static_cast<const uint8_t*>(os.MemHandleLock(h));
      fresh = std::memcmp(p + 32, "YAP12", 6) == 0 && std::memcmp(p, kWorking, 9) != 0;
      os.MemHandleUnlock(h);
    }
    os.DmCloseDatabase(db);
    if (fresh) return candidate;
  }
  return all.empty() ? 0 : all.front();
}

// Writes bytes into record 0 of the parameter database.
void WriteAnswer(Os& os, DmOpenRef db, uint32_t offset, const void* bytes, uint32_t n) {
  MemHandle h = os.DmGetRecord(db, 0);
  if (!h) return;
  void* p = os.MemHandleLock(h);
  os.DmWrite(p, offset, bytes, n);
  os.MemHandleUnlock(h);
  os.DmReleaseRecord(db, 0, true);
}

void AnswerDone(Os& os, DmOpenRef db, const char* status, uint32_t statusLength) {
  WriteAnswer(os, db, 0, "OlduValla", 10);
  WriteAnswer(os, db, 32, status, statusLength);
}

// Mode U: one 50-byte entry per database of card 0 in record 0.
void GetAllFileList(Os& os, DmOpenRef db) {
  os.DmRemoveRecord(db, 0);
  uint16_t at = 0;
  MemHandle h = os.DmNewRecord(db, &at, kDirectoryRecordSize);
  if (!h) return;  // no room: the agent finds no directory record
  void* p = os.MemHandleLock(h);
  uint32_t k = 0;
  const uint16_t n = os.DmNumDatabases(0);
  for (uint16_t i = 0; i < n && k < kDirectoryRecordSize / kDirectoryEntrySize; ++i) {
    const LocalID id = os.DmGetDatabase(0, i);
    if (!id) continue;
    uint8_t entry[kDirectoryEntrySize] = {};
    char name[32] = {};
    uint16_t attributes = 0;
    uint32_t type = 0, creator = 0, records = 0, total = 0;
    os.DmDatabaseInfo(0, id, name, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &type, &creator);
    os.DmDatabaseSize(0, id, &records, &total, nullptr);
    std::memcpy(entry, name, strnlen(name, 31));
    be::Put16(entry + 32, attributes);
    be::Put32(entry + 34, type);
    be::Put32(entry + 38, creator);
    be::Put32(entry + 42, records);
    be::Put32(entry + 46, total);
    os.DmWrite(p, kDirectoryEntrySize * k, entry, kDirectoryEntrySize);
    ++k;
  }
  os.MemHandleUnlock(h);
  os.DmReleaseRecord(db, at, true);
  if (k == 0)
    os.DmRemoveRecord(db, at);
  else if (kDirectoryEntrySize * k < kDirectoryRecordSize)
    os.DmResizeRecord(db, at, kDirectoryEntrySize * k);
}

// The handheld clock's seconds since 1904 for a text of seconds since 1980:
// decimal digits, "-" in front for a time before 1980, anything after the
// digits ignored. Nothing for a text without digits or for a time the clock
// cannot hold (before 1904-01-01 00:00:00, after 2040-02-06 06:28:15).
std::optional<uint32_t> ClockSecondsFrom1980Text(std::string_view text) {
  int64_t since1980 = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), since1980).ec != std::errc()) return std::nullopt;
  if (since1980 < -int64_t{kSeconds1904To1980} || since1980 > int64_t{UINT32_MAX} - kSeconds1904To1980)
    return std::nullopt;
  return static_cast<uint32_t>(since1980 + kSeconds1904To1980);
}

uint32_t AnswerRequest(Os& os) {
  const LocalID id = FindParameterDatabase(os);
  if (!id) return 0;
  DmOpenRef db = os.DmOpenDatabase(0, id, kModeReadWrite);
  if (!db) return 0;
  MemHandle h = os.DmGetRecord(db, 0);
  if (!h) {
    os.DmCloseDatabase(db);
    return 0;
  }
  // A short record is made as long as a request, so that the answer fits.
  if (os.MemHandleSize(h) < 40) {
    os.DmReleaseRecord(db, 0, false);
    h = os.DmResizeRecord(db, 0, 40);
    if (!h) {
      os.DmCloseDatabase(db);
      return 0;
    }
    h = os.DmGetRecord(db, 0);
  }
  auto* p = static_cast<uint8_t*>(os.MemHandleLock(h));
  const std::string text = BoundedText(p, 32);
  const bool tagged = std::memcmp(p + 32, "YAP12", 6) == 0;
  const char mode = static_cast<char>(p[38]);
  os.DmWrite(p, 0, kWorking, 38);
  os.MemHandleUnlock(h);
  os.DmReleaseRecord(db, 0, true);

  if (!tagged) {
    Draw(os, "NO PARAMETERS", 50, 0);
    AnswerDone(os, db, "PARA", 4);
    os.DmCloseDatabase(db);
    return 0;
  }
  switch (mode) {
    case 'R': {
      uint32_t length = 0;
      const uint16_t s = PrepZipDataBase(os, text.c_str(), db, length);
      AnswerDone(os, db, s ? "ERRR0" : "OPOK0", 5);
      if (!s) {
        const std::string number = std::to_string(uint64_t(length) + 1000000u);
        WriteAnswer(os, db, 12, number.c_str(), static_cast<uint32_t>(number.size() + 1));
      }
      break;
    }
    case 'N':
      AnswerDone(os, db, PrepareDataBase(os, text.c_str(), db) ? "ERRR0" : "OPOK0", 5);
      break;
    case 'S':
      AnswerDone(os, db, UnpackByName(os, text.c_str()) ? "ERRR0" : "OPOK0", 5);
      break;
    case 'U':
      Draw(os, "          Getting Directory           ", 50, 0, 37);
      GetAllFileList(os, db);
      Draw(os, "          Done                             ", 50, 0, 40);
      break;
    case 'T':
      if (const std::optional<uint32_t> seconds = ClockSecondsFrom1980Text(text)) {
        os.TimSetSeconds(*seconds);
        Draw(os, "SET NEW DATE TIME DONE", 50, 0);
      } else {
        // The clock stays as it was, and the agent reads the failure.
        AnswerDone(os, db, "ERRR0", 5);
      }
      break;
    default:
      break;
  }
  os.DmCloseDatabase(db);
  return 0;
}

// ---------------------------------------------------------------- install run

void PlayShortSound(Os& os, int note) {
  uint32_t rom = 0;
  if (os.FtrGet(kSysFileCreator, kSysFtrNumROMVersion, &rom) != kErrNone) return;
  if (rom < MakeRomVersion(3, 0, 0, 0, 0)) return;
  SndCommand cmd;
  cmd.cmd = kSndCmdNoteOn;
  cmd.param1 = note;
  cmd.param2 = 300;
  cmd.param3 = 127;
  os.SndDoCmd(nullptr, &cmd, true);
}

LocalID FindApp(Os& os, uint32_t creator) {
  DmSearchState state;
  uint16_t card = 0;
  LocalID id = 0;
  if (os.DmGetNextDatabaseByTypeCreator(true, &state, kTypeApplication, creator, true, &card,
                                        &id) != kErrNone)
    return 0;
  return id;
}

void SetTimeOfNextAlarm(Os& os, uint32_t ref) {
  const LocalID self = FindApp(os, kCreator);
  if (!self) return;
  os.AlmSetAlarm(0, self, ref, os.TimGetSeconds() + 2, true);
}

// Draws the logo; with `texts`, also reads the texts and the beep flag.
void ShowLogo(Os& os, LogoTexts* texts) {
  DmOpenRef logo = os.DmOpenDatabaseByTypeCreator(kLogoType, kCreator, kModeReadOnly);
  if (!logo) {
    if (MemHandle own = os.DmGetResource(FourCC("Tbmp"), 1000)) {
      os.WinDrawBitmap(os.MemHandleLock(own), 48, 64);
      os.MemHandleUnlock(own);
      os.DmReleaseResource(own);
    }
    return;
  }
  if (MemHandle bitmap = os.DmQueryRecord(logo, 0)) {
    os.WinDrawBitmap(os.MemHandleLock(bitmap), 48, 64);
    os.MemHandleUnlock(bitmap);
  }
  MemHandle t = texts ? os.DmQueryRecord(logo, 1) : MemHandle{};
  if (t && os.MemHandleSize(t) >= 125) {
    const auto* p = static_cast<const uint8_t*>(os.MemHandleLock(t));
    texts->title1 = BoundedText(p, 29);
    texts->title2 = BoundedText(p + 30, 29);
    texts->label3 = BoundedText(p + 60, 19);
    texts->label4 = BoundedText(p + 80, 19);
    texts->label5 = BoundedText(p + 100, 19);
    texts->startCreator = be::Get32(p + 120);
    texts->beep = p[124] != 0;
    os.MemHandleUnlock(t);
  }
  os.DmCloseDatabase(logo);
}

uint32_t StartCreator(Os& os) {
  uint32_t creator = kFourZeros;
  DmOpenRef logo = os.DmOpenDatabaseByTypeCreator(kLogoType, kCreator, kModeReadOnly);
  if (!logo) return creator;
  if (MemHandle t = os.DmQueryRecord(logo, 1); t && os.MemHandleSize(t) >= 124) {
    creator = be::Get32(static_cast<const uint8_t*>(os.MemHandleLock(t)) + 120);
    os.MemHandleUnlock(t);
  }
  os.DmCloseDatabase(logo);
  return creator;
}

void SwitchTo(Os& os, uint32_t creator) {
  if (const LocalID app = FindApp(os, creator)) os.SysUIAppSwitch(0, app, kLaunchNormal, nullptr);
}

void PCallBackApplication(Os& os, int16_t flag) {
  const uint32_t creator = StartCreator(os);
  if (creator == kFourZeros) {
    SwitchTo(os, flag > 0 ? FourCC("sync") : FourCC("lnch"));
    return;
  }
  if (flag > 0) {
    if (FindApp(os, creator)) {
      SwitchTo(os, creator);
      return;
    }
    DrawInverted(os, "   WRONG APPLICATION CALLED   ", 5, 100, 30);
    DrawInverted(os, "!!!  PLEASE CONTROL YOUR CODE  ", 5, 116, 30);
    os.SysTaskDelay(500);
  }
  SwitchTo(os, FourCC("lnch"));
}

// The name of a database, at most 31 bytes.
std::string NameOf(Os& os, LocalID id) {
  char name[32] = {};
  os.DmDatabaseInfo(0, id, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
  return BoundedText(reinterpret_cast<const uint8_t*>(name), 31);
}

// The first database of a type and creator not tried in this run.
LocalID NextUntried(Os& os, uint32_t type, const std::set<LocalID>& tried) {
  DmSearchState state;
  uint16_t card = 0;
  LocalID id = 0;
  for (bool first = true;
       os.DmGetNextDatabaseByTypeCreator(first, &state, type, kCreator, false, &card, &id) == kErrNone;
       first = false)
    if (!tried.count(id)) return id;
  return 0;
}

constexpr uint32_t kLeftOverStopped = 1;

// Rebuilds the database in a stream an interrupted unpack left behind.
// 0 when the run goes on, kLeftOverStopped when it must stop.
uint32_t RebuildLeftOver(Os& os, const std::string& name, const LogoTexts& texts,
                         bool& processed) {
  Draw(os, texts.label3, 10, 30);
  Draw(os, name, 10, 40);
  const StreamName source{name.c_str(), kLeftOverType, kCreator};
  Err err = kErrNone;
  FileHand probe = os.FileOpen(0, source.name, source.type, source.creator, kFileModeUpdate, &err);
  if (!probe) {
    Draw(os, "OpenFail  ", 10, 50);
    os.SysTaskDelay(100);
    return kLeftOverStopped;
  }
  os.FileClose(probe);
  UnpackScreen screen = kRecoveryScreen;
  screen.entriesLabel = texts.label5;
  RebuildNotes notes;
  const uint16_t r = UnzipFile(os, source, kLeftOverImageStream, &notes, screen);
  processed = processed || notes.inflateStarted;
  if (r == kUnpackInflateNoStart) {
    Draw(os, "Not Compressed  ", 10, 50);
    os.SysTaskDelay(100);
    return kLeftOverStopped;
  }
  DrawBar(os, 160, 51, 12);
  if (r != kUnpackOk) return 0;  // the broken stream is gone; the run goes on
  Draw(os, texts.label4, 10, 65);
  const uint16_t a = AcFile(os, kLeftOverImageStream, screen);
  if (a == kUnpackNoDatabase) return kLeftOverStopped;
  return 0;
}

uint32_t InstallRun(Os& os, uint16_t cmd) {
  bool processed = false;
  Erase(os, 0, 16, 160, 144);
  Erase(os, 0, 16, 160, 14);
  LogoTexts texts;
  ShowLogo(os, &texts);

  // Transfer databases. One that cannot be found by its name stays; it is
  // tried once per run.
  std::set<LocalID> tried;
  while (const LocalID id = NextUntried(os, kTransferType, tried)) {
    tried.insert(id);
    const std::string name = NameOf(os, id);
    UnpackByName(os, name.c_str());
  }

  // Streams of an interrupted unpack.
  tried.clear();
  for (;;) {
    Erase(os, 0, 0, 160, 40);
    os.WinEraseWindow();
    DrawInverted(os, texts.title1, 5, 3);
    DrawInverted(os, texts.title2, 5, 16);
    Draw(os, "Ferrolink by Tellwright ", 10, 149, 24);
    const LocalID id = NextUntried(os, kLeftOverType, tried);
    if (!id) break;
    tried.insert(id);
    if (RebuildLeftOver(os, NameOf(os, id), texts, processed) == kLeftOverStopped) {
      os.FileDelete(0, kLeftOverImageStream.name);
      return 1;
    }
  }

  os.FileDelete(0, kLeftOverImageStream.name);
  if (processed && texts.beep) {
    PlayShortSound(os, 80);
    os.SysTaskDelay(20);
    PlayShortSound(os, 70);
    os.SysTaskDelay(20);
    PlayShortSound(os, 85);
  }
  if (cmd == kLaunchDisplayAlarm) {
    PCallBackApplication(os, 1);
    return 0;
  }
  if (!processed) {
    ShowLogo(os, nullptr);
    if (texts.beep) PlayShortSound(os, 60);
    os.SysTaskDelay(500);
  }
  PCallBackApplication(os, 0);
  return 0;
}

}  // namespace

uint32_t Brissel::PilotMain(Os& os, uint16_t cmd, void*, uint16_t) {
  switch (cmd) {
    case kLaunchSyncCallApp:
      return AnswerRequest(os);
    case kLaunchSyncNotify:
      SetTimeOfNextAlarm(os, 0);
      return 0;
    case kLaunchDisplayAlarm:
    case kLaunchNormal:
    case kLaunchOpenDatabase:
      return InstallRun(os, cmd);
    default:
      return 0;
  }
}

std::unique_ptr<Application> MakeBrissel() { return std::make_unique<Brissel>(); }

}  // namespace fl::agent::brissel
