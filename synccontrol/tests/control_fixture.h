// A fixture for tests of the control's properties and persistence: each test
// has its own root, a host process on a virtual clock, a container site that
// records the property-changed notices, and the fakes of conduit
// administration's tests for HotSync Manager's conduit registrations and for
// the start of outside programs.
#pragma once

#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/root.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/com/com_error.h"
#include "platform/com/property_bag.h"
#include "synccontrol/ferrolink.h"
#include "synccontrol/tests/fake_agent.h"
#include "synccontrol/tests/fake_conduit_manager.h"
#include "synccontrol/thread_settings.h"
#include "tools/flinstall/install.h"

namespace fl::com {
// How a test failure shows a variant.
inline void PrintTo(const Variant& v, std::ostream* os) {
  *os << VarTypeName(v.Type());
  if (v.Type() == VarType::kPicture) {
    *os << " of " << v.ToPicture().fileBytes.size() << " bytes";
  } else if (v.IsObject()) {
    *os << (v.ToObject() ? " " + v.ToObject()->ClassName() : " Nothing");
  } else if (v.Type() == VarType::kBytes) {
    *os << " of " << v.ToBytes().size() << " bytes";
  } else if (!v.IsMissing()) {
    *os << " \"" << v.ToText() << "\"";
  }
}
}  // namespace fl::com

namespace fl::synccontrol::testing {

class RecordingSite : public ControlSite {
 public:
  bool UserMode() const override { return userMode; }
  void DebugLine(std::string_view text) override { debug.emplace_back(text); }
  void PropertyChanged(std::string_view name) override { changed.emplace_back(name); }

  bool userMode = true;
  std::vector<std::string> changed;
  std::vector<std::string> debug;
};

// A bag holding `entries`, written in their order.
inline com::PropertyBag BagOf(const std::vector<std::pair<std::string, com::Variant>>& entries) {
  com::PropertyBag bag;
  for (const auto& [key, value] : entries) bag.Write(key, value);
  return bag;
}

class ControlTest : public ::testing::Test {
 protected:
  // The shared conversion settings live as long as the thread: every test
  // starts from a thread that has loaded no control yet.
  ControlTest() { ThreadSettings() = converters::SharedSettings{}; }

  std::unique_ptr<Ferrolink> Make(Build build = Build::kKestramil) {
    FerrolinkOptions o;
    o.build = build;
    o.desktop = &process_;
    o.site = &site_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    return std::make_unique<Ferrolink>(o);
  }
  // A control loaded from `bag`.
  std::unique_ptr<Ferrolink> Load(const com::PropertyBag& bag, Build build = Build::kKestramil) {
    auto c = Make(build);
    c->ReadProperties(bag);
    return c;
  }

  // Puts the compression library into the root's system folder.
  void InstallCompression() { InstallLibrary("BrisselX.dll"); }
  // Copies a library of the build into the system folder, with the
  // project's libraries it needs (it finds them beside itself).
  static void InstallLibrary(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(FL_BIN_DIR) / name;
    fs::copy_file(from, base::SystemFolder() / name, fs::copy_options::overwrite_existing);
    for (const std::string& needed : flinstall::NeededLibraries(from)) {
      if (fs::exists(fs::path(FL_BIN_DIR) / needed) && !fs::exists(base::SystemFolder() / needed)) {
        InstallLibrary(needed);
      }
    }
  }

  // The COM client registered for a creator ("" when none).
  std::string ClientOf(std::string_view creator) const {
    const auto it = manager_.conduits.find(static_cast<uint32_t>(hotsync::CreatorValue(creator)));
    return it == manager_.conduits.end() ? std::string() : it->second.comClient;
  }
  void RegisterClient(std::string_view creator, const std::string& client) {
    ConduitRecord r;
    r.creator = hotsync::CreatorValue(creator);
    r.comClient = client;
    r.libraryFile = "ComConduit.dll";
    manager_.Add(r);
  }
  // Every operation of HotSync Manager's conduit manager fails, or none.
  void ManagerFails(bool fails) {
    using Op = FakeConduitManager::Op;
    manager_.failing.clear();
    if (!fails) return;
    for (Op op : {Op::kCreatorText, Op::kCreatorValue, Op::kBackup, Op::kInfo, Op::kCreators,
                  Op::kRegister, Op::kRemove, Op::kSetBackup, Op::kRestart, Op::kApply}) {
      manager_.failing.insert(op);
    }
  }

  // The ComError a call raises (number 0 when it raises nothing).
  template <class Fn>
  static com::ComError ErrorOf(Fn&& fn) {
    try {
      fn();
    } catch (const com::ComError& e) {
      return e;
    }
    return com::ComError(0, "", "");
  }

  TempRoot root_;
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  desktop::SimProcess& process_ = world_.Spawn("host", nullptr);
  RecordingSite site_;
  FakeConduitManager manager_;
  RecordingStarter starter_;
};

}  // namespace fl::synccontrol::testing
