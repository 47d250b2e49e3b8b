// The facade QletFL's test fixture: the HotSyncStatus events it raised, each
// with what the facade reported at that moment, and a facade on the test's
// thread made new, from a bag or bare. Each qletfl_*_test.cc holds one
// behaviour of the facade against it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/msgbox.h"
#include "platform/base/text.h"
#include "synccontrol/qletfl.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/fake_converters.h"

namespace fl::synccontrol::testing {

namespace fs = std::filesystem;
using com::PropertyBag;
using com::Variant;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Status {
  int32_t code;
  int32_t param;
  int32_t cmdType;
  std::string cmdFilename;
  bool operator==(const Status&) const = default;
};
inline void PrintTo(const Status& s, std::ostream* os) {
  *os << "(" << s.code << "," << s.param << ") CmdType " << s.cmdType << " \"" << s.cmdFilename
      << "\"";
}

// Records every HotSyncStatus with what the facade reports at that moment,
// and runs the test's handler.
class StatusRecorder : public QletFLEvents {
 public:
  void HotSyncStatus(int32_t code, int32_t param) override {
    log.push_back({code, param, facade->CmdType(), facade->CmdFilename()});
    if (on) on(code, param);
  }
  QletFL* facade = nullptr;
  std::vector<Status> log;
  std::function<void(int32_t, int32_t)> on;
};

inline std::string DoneOk(const std::string& command) {
  return base::SplitFields(command)[0] == "GETTIME" ? "GETTDONE|0|1/2/2026 12:00:00 PM|" : "DONE|0||";
}

class QletFLTest : public ControlTest {
 protected:
  QletFLTest() { DaoMdbDbfType() = 0; }

  std::unique_ptr<QletFL> MakeFacade() {
    QletFLOptions o;
    o.desktop = &process_;
    o.site = &site_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    return std::make_unique<QletFL>(o);
  }
  std::unique_ptr<QletFL> NewFacade() {
    auto f = MakeFacade();
    f->InitProperties();
    site_.changed.clear();
    return f;
  }
  std::unique_ptr<QletFL> LoadFacade(const PropertyBag& bag) {
    auto f = MakeFacade();
    f->ReadProperties(bag);
    site_.changed.clear();
    return f;
  }
};

// A new facade works on forms-engine 4.1 tables of the creator "LBQL" in

}  // namespace fl::synccontrol::testing
