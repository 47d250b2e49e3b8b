// Table converters that record each call ("AppForgePdbToTable in|out|1")
// and the string-limit mode it ran under, and answer what a test set.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "synccontrol/table_converters.h"

namespace fl::synccontrol::testing {

class FakeConverters : public TableConverters {
 public:
  int16_t AppForgeTableToPdb(const std::string& in, const std::string& out, const std::string& table,
                             const std::string& creator, const std::string& type) override {
    return Answer("AppForgeTableToPdb " + in + "|" + out + "|" + table + "|" + creator + "|" + type);
  }
  int16_t AppForgePdbToTable(const std::string& in, const std::string& out, int16_t mdb) override {
    return Answer("AppForgePdbToTable " + in + "|" + out + "|" + std::to_string(mdb));
  }
  int16_t MarbolinthTableToPdb(const std::string& in, const std::string& out, const std::string& table,
                               const std::string& creator, const std::string& type) override {
    return Answer("MarbolinthTableToPdb " + in + "|" + out + "|" + table + "|" + creator + "|" + type);
  }
  int16_t MarbolinthPdbToTable(const std::string& in, const std::string& out, int16_t mdb) override {
    return Answer("MarbolinthPdbToTable " + in + "|" + out + "|" + std::to_string(mdb));
  }
  std::string QuilletTableToPdb(const std::string& in, const std::string& creator, int16_t version,
                                int16_t major, int16_t minor) override {
    Answer("QuilletTableToPdb " + in + "|" + creator + "|" + std::to_string(version) + "|" +
           std::to_string(major) + "|" + std::to_string(minor));
    return quilletPath;
  }
  int16_t QuilletPdbToTable(const std::string& pdb, const std::string& target) override {
    return Answer("QuilletPdbToTable " + pdb + "|" + target);
  }
  void SetStringLimitMode(bool on) override { limit = on; }
  // Only a conversion that succeeded has lost values to tell.
  std::string LostValues() const override { return code == 0 && !throws ? lost : std::string(); }

  int16_t code = 0;              // what the next call answers
  bool throws = false;           // the next call throws instead
  std::string quilletPath;       // QuilletTableToPdb's answer
  std::string lost;              // LostValues' answer after a success
  bool limit = false;            // the string-limit mode now
  std::vector<std::string> calls;
  std::vector<bool> limitDuringCall;

 private:
  int16_t Answer(std::string call) {
    calls.push_back(std::move(call));
    limitDuringCall.push_back(limit);
    if (throws) throw std::runtime_error("converter broke");
    return code;
  }
};

}  // namespace fl::synccontrol::testing
