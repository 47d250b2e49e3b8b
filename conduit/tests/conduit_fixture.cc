/*
 * Test fixture that puts the conduit in front of a simulated handheld and desktop. SetUp points
 * g_test at the running test, replaces the utility library's calls with FakeCalls and attaches
 * FixtureHost, so every Sync Manager and library call lands in that test's fields: its queue, log,
 * flags and counters. RunAsHotSync runs a body in a simulated hotsync process next to a designer
 * process whose window records each IPC broadcast. TearDown unbinds everything before clearing
 * g_test, because the fakes dereference it without a check.
 */
#include "conduit/tests/conduit_fixture.h"

#include <cstring>

#include "conduit/operations.h"
#include "conduit/ql_calls.h"
#include "conduit/session.h"
#include "platform/pdb/be_codec.h"
#include "platform/syncmgr/sync_manager.h"
#include "qlutil/dialog.h"

namespace fl::conduit::testing {

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;

ConduitTest* g_test = nullptr;
uint32_t g_message = 0;
constexpr char kIpcName[] = "Quillet 3.0 IPC Message";

// Zero-fills the buffer and copies at most size - 1 bytes, so the text stays terminated; the full
// length is returned even when cut. For example, a 10-character text into a 4-byte buffer copies 3
// bytes and returns 10.
int32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), size - 1));
  }
  return static_cast<int32_t>(text.size());
}

class FixtureHost final : public syncmgr::Host {
 public:
  hh::Device* Device() override { return g_test->device_.get(); }
  // With holdWaitFlag_ set to N, the Nth yield clears the wait flag, so the conduit's wait for
  // listeners lasts N yields.
  void Yield(uint16_t) override {
    ++g_test->yields_;
    if (g_test->holdWaitFlag_ > 0 && --g_test->holdWaitFlag_ == 0) g_test->waitFlag_ = 0;
  }
  // A positive count makes the check that brings it to 0, and every later check, report a cancel;
  // 0 cancels from the first check; a negative count never cancels.
  bool Cancelled() override {
    int& left = g_test->cancelAfterChecks_;
    if (left > 0) --left;
    return left == 0;
  }
  void Log(std::string_view text, int32_t activity, bool) override {
    g_test->log_.push_back(std::to_string(activity) + " " + std::string(text));
  }
};
FixtureHost g_host;

QlCalls FakeCalls() {
  QlCalls q;
  q.getHotSyncDir = [](char* b, uint32_t n) { return CopyText(g_test->hotSyncDir_, b, n); };
  q.getQuilletDir = [](char* b, uint32_t n) { return CopyText(g_test->quillet_.string() + "/", b, n); };
  q.getNextCommandEx = [](int32_t* type, char* file, uint32_t size, uint32_t* creator, const char** plugin,
                          int32_t* options, int32_t* major, int32_t* minor) -> int32_t {
    auto& queue = g_test->queue_;
    if (queue.empty()) return 0;
    // Static, so the pointer handed out stays valid after return until the next command replaces
    // it.
    static std::string pluginCopy;
    const QueuedCommand c = queue.front();
    // Commands are taken from the front, in queue order.
    queue.erase(queue.begin());
    *type = c.type;
    CopyText(c.file, file, size);
    *creator = c.creator;
    pluginCopy = c.plugin;
    *plugin = pluginCopy.c_str();
    *options = c.options;
    *major = c.major;
    *minor = c.minor;
    return 1;
  };
  q.setUserName = [](const char* t) { g_test->userName_ = t; };
  q.setUserId = [](uint32_t v) { return g_test->userId_ = v; };
  q.setCreatorId = [](uint32_t v) { return g_test->creatorId_ = v; };
  // Every value is kept in order, so a test can see each time the session set it.
  q.setHotSyncUserId = [](uint32_t v) {
    g_test->hotSyncUserIds_.push_back(v);
    return g_test->hotSyncUserId_ = v;
  };
  q.getRegisteredMsg = [] { return g_message; };
  q.setWaitFlag = [](int32_t v) { return g_test->waitFlag_ = v; };
  q.getWaitFlag = [] { return g_test->waitFlag_; };
  q.setCmdType = [](int32_t v) {
    g_test->cmdTypes_.push_back(v);
    return v;
  };
  q.setCmdFilename = [](const char*) {};
  q.installPrc = [](uint32_t, const char*) { return 1; };
  return q;
}

}  // namespace

void ConduitTest::SetUp() {
  g_test = this;
  // g_test is set before the fakes are installed, because each of them reads it.
  Ql() = FakeCalls();
  hotSyncDir_ = FL_BIN_DIR;
  quillet_ = root_.Path() / "quillet";
  fs::create_directories(quillet_ / "Bin" / "QDDI");
  fs::create_directories(quillet_ / "Bin" / "QLDDB");
  deviceFolder_ = hh::Device::FolderForName("test");
  hh::DeviceSettings settings;
  settings.user.name = "Ann";
  settings.user.id = 777;
  hh::Device::Create(deviceFolder_, settings);
  // The device opens on the fixture's clock; FixtureHost hands it to the Sync Manager.
  device_ = hh::Device::Open(deviceFolder_, clock_);
  syncmgr::AttachHost(&g_host);
  syncmgr::ClearJournal();
  syncmgr::ClearFaults();
  // A dialog is recorded by the text of its control 1000, or by its title when it has no such
  // control.
  qlutil::SetDialogObserver([this](qlutil::ModalDialog& d) {
    const auto* text = d.Control(1000);
    dialogs_.push_back(text ? text->text : d.Title());
  });
}

void ConduitTest::TearDown() {
  qlutil::SetDialogObserver({});
  syncmgr::AttachHost(nullptr);
  syncmgr::ClearFaults();
  SetHotSyncLog(nullptr);
  ResetSyncManagerTable();
  UseHotSyncLog();
  SetCurrentOperations(nullptr);
  Ql() = QlCalls{};
  g_test = nullptr;
}

void ConduitTest::RunAsHotSync(const std::function<void()>& body) {
  bool done = false;
  world_.Spawn("designer", [&](desktop::SimProcess& p) {
    const uint32_t id = p.RegisterMessage(kIpcName);
    desktop::WindowShape window;
    window.className = "Designer";
    window.text = "Designer";
    window.onMessage = [&, id](desktop::Hwnd, const desktop::Message& m) -> int64_t {
      if (m.id != id) return 0;
      broadcasts_.push_back({m.wparam, m.lparam});
      // A start broadcast (wparam 1) raises the wait flag only when the test asked for it to be
      // held.
      if (m.wparam == 1 && holdWaitFlag_ > 0) waitFlag_ = 1;
      return 0;
    };
    p.CreateWindow(std::move(window));
    p.PumpUntil([&] { return done; }, std::chrono::hours(1));
  });
  world_.Spawn("hotsync", [&](desktop::SimProcess& p) {
    g_message = p.RegisterMessage(kIpcName);
    p.PumpFor(std::chrono::milliseconds(10));  // the designer's window is up
    body();
    // Setting done lets the designer's pump loop end, so world_.Run can return.
    done = true;
  });
  world_.Run();
}

int32_t ConduitTest::RunSession(const std::string& user) {
  // The properties are 1,024 zero bytes, with the user name at kPropertiesUserName and the creator
  // at kPropertiesCreator in host byte order; the zeros after the name terminate it.
  std::vector<uint8_t> props(1024, 0);
  std::memcpy(props.data() + kPropertiesUserName, user.data(), user.size());
  const uint32_t creator = 0x4C42514C;
  std::memcpy(props.data() + kPropertiesCreator, &creator, sizeof creator);
  int32_t result = -1;
  RunAsHotSync([&] { result = fl::conduit::RunSession(props.data()); });
  return result;
}

void ConduitTest::BindSyncManager() {
  SyncOperations t;
  t.openDB = syncmgr::OpenDB;
  t.deleteDB = syncmgr::DeleteDB;
  t.createDB = syncmgr::CreateDB;
  t.closeDB = syncmgr::CloseDB;
  t.writeRec = syncmgr::WriteRec;
  t.writeAppInfoBlock = syncmgr::WriteAppInfoBlock;
  t.readUserId = syncmgr::ReadUserID;
  t.resetSyncFlags = syncmgr::ResetSyncFlags;
  t.getRecordCount = syncmgr::GetRecordCount;
  t.purgeDeletedRecs = syncmgr::PurgeDeletedRecs;
  t.readAppInfoBlock = syncmgr::ReadAppInfoBlock;
  t.readRecordByIndex = syncmgr::ReadRecordByIndex;
  t.yieldCycles = syncmgr::YieldCycles;
  t.readOpenDbInfo = syncmgr::ReadOpenDbInfo;
  // Binds the conduit's Sync Manager table to the simulated Sync Manager, and the HotSync log to
  // its AddLogEntry.
  SyncManagerTable() = t;
  SetHotSyncLog(syncmgr::AddLogEntry);
}

void ConduitTest::MakeDirectory(uint16_t version, uint32_t userId, size_t size) {
  hh::LocalID db = 0;
  ASSERT_EQ(device_->CreateDatabase("QL-EE_SysHeap", 0x4C42514C, 0x44415441, false, &db), hh::kErrNone);
  hh::OpenId ref = 0;
  ASSERT_EQ(device_->OpenDatabase(db, hh::kModeReadWrite, &ref), hh::kErrNone);
  std::vector<uint8_t> block(size, 0);
  // The block starts with a four-byte tag, then the version as a big-endian 16-bit value at byte 4
  // and the user ID as a big-endian 32-bit value at byte 6; a size under 10 cuts this head short.
  uint8_t head[10] = {'Q', 'L', 'D', 'R'};
  pdb::be::Put16(head + 4, version);
  pdb::be::Put32(head + 6, userId);
  std::memcpy(block.data(), head, std::min(size, sizeof head));
  hh::LocalID chunk = 0;
  ASSERT_EQ(device_->NewHandle(ref, static_cast<uint32_t>(size), &chunk), hh::kErrNone);
  ASSERT_EQ(device_->WriteChunk(chunk, 0, block.data(), static_cast<uint32_t>(size)), hh::kErrNone);
  hh::DatabaseInfoChange ch;
  ch.appInfo = chunk;
  ASSERT_EQ(device_->SetDatabaseInfo(db, ch), hh::kErrNone);
  device_->CloseDatabase(ref);
}

void ConduitTest::InstallPlugin(const std::string& kind, const std::string& name) {
  const fs::path target = quillet_ / "Bin" / "QDDI" / name;
  fs::remove(target);
  // A symlink to the fake plug-in built for the given kind; any earlier file of that name is
  // removed first, because create_symlink fails on an existing path.
  fs::create_symlink(fs::path(FL_BIN_DIR) / ("libfl_fake_qddi_" + kind + ".so"), target);
}

}  // namespace fl::conduit::testing
