// The fixture of the table transfers across real processes: a root the
// install step filled, with a dBase table made with python3-dbf and the real
// Access file nwind.mdb as sources; one HotSync of a host that runs a
// script; and the independent readers of what arrived (palmdev, fltable,
// python3-dbf).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/pdb/pdb_image.h"
#include "tests/e2e/agent_fixture.h"
#include "tests/e2e/dbf_orders.h"

namespace fl::e2e {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A dBase file as python3-dbf reads it: its code page, then one line per
// row, the cells joined by "|".
inline constexpr const char* kReadDbf =
    "import sys, dbf\n"
    "t = dbf.Table(sys.argv[1]); t.open()\n"
    "print(t.codepage.name)\n"
    "for r in t: print('|'.join(str(v).rstrip() for v in r))\n"
    "t.close()\n";

class TableTransfers : public AgentHotSyncTest {
 protected:
  void SetUp() override {
    AgentHotSyncTest::SetUp();
    for (const char* folder : {"src", "back", "back2", "back3", "old"}) fs::create_directories(root_ / folder);
    fs::copy_file(fs::path(FL_JET_FIXTURES) / "nwind.mdb", root_ / "src" / "nwind.mdb");
    fs::permissions(root_ / "src" / "nwind.mdb", fs::perms::owner_write, fs::perm_options::add);
    Run({"/usr/bin/python3", "-c", kMakeOrdersDbf, P("src/orders.dbf")});
  }

  // Runs one HotSync with a host of one control running `script`; returns
  // the host's event lines.
  std::vector<std::string> Sync(const std::string& script) {
    const int32_t host = StartHost("host", "control main\n" + script);
    Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
    EXPECT_EQ(WaitHost(host), 0);
    return Lines("host");
  }

  pdb::PdbImage Read(const std::string& file) {
    auto img = pdb::ReadPdbFile(file);
    EXPECT_TRUE(img.ok()) << file << ": " << img.error();
    return img.ok() ? *img : pdb::PdbImage{};
  }
  pdb::PdbImage OnHandheld(const std::string& name) {
    const std::string file = P("export-" + name + ".pdb");
    Run({Sys("palmdev"), "--device", "palm", "export", name, file});
    return Read(file);
  }
  std::string Fltable(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Sys("fltable")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv).out;
  }
  std::string R0() const { return root_.string() + "/"; }
  std::string PythonDbf(const std::string& file) {
    return Run({"/usr/bin/python3", "-c", kReadDbf, file}).out;
  }
};

// Every completed command of a host's log, in order.
inline std::vector<std::string> Completed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.find("\"event\":\"HSyncCompletedCommand\"") != std::string::npos) out.push_back(l);
  }
  return out;
}

}  // namespace fl::e2e
