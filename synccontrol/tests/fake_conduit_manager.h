// A conduit manager in memory for the failure rules of conduit
// administration: any of its operations can be made to fail, and it records
// the changes it was asked for. Creator texts convert as HotSync's do.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "synccontrol/conduit_admin.h"

namespace fl::synccontrol::testing {

class FakeConduitManager final : public ConduitManager {
 public:
  enum class Op { kCreatorText, kCreatorValue, kBackup, kInfo, kCreators, kRegister, kRemove,
                  kSetBackup, kRestart, kApply };
  static constexpr int32_t kFailure = static_cast<int32_t>(0x80004005u);  // E_FAIL

  std::set<Op> failing;
  std::map<uint32_t, ConduitRecord> conduits;  // ordered as HotSync lists them
  std::string backup = "bakcn20.dll";
  // The changes asked for, in order: "register P0BA", "remove memo",
  // "backup x", "restart 0", "apply".
  std::vector<std::string> changes;

  void Add(const ConduitRecord& r) { conduits[static_cast<uint32_t>(r.creator)] = r; }

  std::string CreatorText(int32_t creator) override {
    Check(Op::kCreatorText);
    return fl::hotsync::CreatorText(creator);
  }
  int32_t CreatorValue(std::string_view text) override {
    Check(Op::kCreatorValue);
    return fl::hotsync::CreatorValue(text);
  }
  std::string BackupConduit() override {
    Check(Op::kBackup);
    return backup;
  }
  ConduitRecord Info(int32_t creator) override {
    Check(Op::kInfo);
    auto it = conduits.find(static_cast<uint32_t>(creator));
    if (it == conduits.end()) {
      throw fl::com::ComError(fl::hotsync::kErrConduitNotRegistered, "fake", "not registered");
    }
    return it->second;
  }
  std::vector<int32_t> Creators() override {
    Check(Op::kCreators);
    std::vector<int32_t> out;
    for (const auto& [key, r] : conduits) out.push_back(r.creator);
    return out;
  }
  void Register(const ConduitRecord& record) override {
    Check(Op::kRegister);
    Add(record);
    changes.push_back("register " + fl::hotsync::CreatorText(record.creator));
  }
  void Remove(int32_t creator) override {
    Check(Op::kRemove);
    conduits.erase(static_cast<uint32_t>(creator));
    changes.push_back("remove " + fl::hotsync::CreatorText(creator));
  }
  void SetBackupConduit(std::string_view fileName) override {
    Check(Op::kSetBackup);
    backup = std::string(fileName);
    changes.push_back("backup " + backup);
  }
  void Restart(int32_t flags) override {
    Check(Op::kRestart);
    changes.push_back("restart " + std::to_string(flags));
  }
  void Apply() override {
    Check(Op::kApply);
    changes.push_back("apply");
  }

 private:
  void Check(Op op) const {
    if (failing.count(op)) throw fl::com::ComError(kFailure, "fake", "the conduit manager failed");
  }
};

// Records the programs it was asked to start; `fail` makes it throw as a
// missing program does.
class RecordingStarter final : public ProgramStarter {
 public:
  bool fail = false;
  std::vector<std::vector<std::string>> started;
  void Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    if (fail) throw std::runtime_error("cannot start " + argv.at(0));
  }
};

}  // namespace fl::synccontrol::testing
