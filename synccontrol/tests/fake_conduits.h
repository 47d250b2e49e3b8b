// Stand-ins for HotSync Manager's conduit registrations and for the start of
// outside programs, for tests of the control's start-up work: an in-memory
// conduit manager that can be told to fail every operation, and a starter
// that records what it was asked to start.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_error.h"
#include "synccontrol/conduit_admin.h"

namespace fl::synccontrol::testing {

class FakeConduitManager : public ConduitManager {
 public:
  std::string CreatorText(int32_t creator) override {
    Check();
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((creator >> (24 - 8 * i)) & 0xFF);
    return text;
  }
  int32_t CreatorValue(std::string_view text) override {
    Check();
    if (text.size() != 4) throw com::ComError(0x80070057, "FakeConduitManager", "bad creator");
    uint32_t v = 0;
    for (char c : text) v = (v << 8) | static_cast<uint8_t>(c);
    return static_cast<int32_t>(v);
  }
  std::string BackupConduit() override {
    Check();
    return backup;
  }
  ConduitRecord Info(int32_t creator) override {
    Check();
    auto it = conduits.find(creator);
    if (it == conduits.end()) throw com::ComError(0x80070002, "FakeConduitManager", "not registered");
    return it->second;
  }
  std::vector<int32_t> Creators() override {
    Check();
    std::vector<int32_t> out;
    for (const auto& [creator, record] : conduits) out.push_back(creator);
    return out;
  }
  void Register(const ConduitRecord& record) override {
    Check();
    conduits[record.creator] = record;
    ++registrations;
  }
  void Remove(int32_t creator) override {
    Check();
    conduits.erase(creator);
  }
  void SetBackupConduit(std::string_view fileName) override {
    Check();
    backup = std::string(fileName);
  }
  void Restart(int32_t) override {
    Check();
    ++restarts;
  }
  void Apply() override { Check(); }

  // The client registered for a creator ("" when none).
  std::string ClientOf(std::string_view creator) {
    const bool was = failing;
    failing = false;
    const auto it = conduits.find(CreatorValue(creator));
    failing = was;
    return it == conduits.end() ? std::string() : it->second.comClient;
  }
  void RegisterClient(std::string_view creator, const std::string& client) {
    ConduitRecord r;
    r.creator = CreatorValue(creator);
    r.comClient = client;
    r.libraryFile = "ComConduit.dll";
    conduits[r.creator] = r;
  }

  std::map<int32_t, ConduitRecord> conduits;
  std::string backup = "bakcn20.dll";
  int registrations = 0;
  int restarts = 0;
  bool failing = false;  // every operation throws

 private:
  void Check() const {
    if (failing) throw com::ComError(0x80004005, "FakeConduitManager", "HotSync Manager is gone");
  }
};

class RecordingStarter : public ProgramStarter {
 public:
  void Start(const std::vector<std::string>& argv) override { started.push_back(argv); }
  std::vector<std::vector<std::string>> started;
};

}  // namespace fl::synccontrol::testing
