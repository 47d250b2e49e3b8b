// The README's shell examples as a person follows them: every block marked
// `sh` is pasted, in order, into one terminal (one bash, stopping at the
// first command that fails) in a fresh folder whose `build` is the build tree
// under test, as in a fresh clone after the build, in an environment of its
// own (no FERROLINK_ROOT; its temporary files in the test's folder); the
// first block is pasted twice, as a person who starts over does. Each
// block's output is checked for what the README says it shows, and the
// settings page that `flpad --bag settings.bag` then serves is fetched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The blocks between a line "```sh" and the next line "```".
std::vector<std::string> ShellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line;
  std::string* block = nullptr;
  while (std::getline(in, line)) {
    if (block == nullptr && line == "```sh") {
      block = &blocks.emplace_back();
    } else if (block != nullptr && line == "```") {
      block = nullptr;
    } else if (block != nullptr) {
      *block += line + "\n";
    }
  }
  EXPECT_EQ(block, nullptr) << "a block that does not end";
  return blocks;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The line the script prints before each block, so that the output splits
// into what each block showed.
std::string Marker(size_t i) { return "@@ README block " + std::to_string(i + 1) + " @@"; }

// The line before the first paste of the first block, which is pasted
// again before the others.
const std::string kFirstAgain = "@@ README block 1, pasted first of two times @@";

// What each block shows, in the README's order: the HotSync's events and
// the handheld's directory; the statements run at once, the bag loaded
// again, the facade's inner control and the Access bridge; the ink pad
// drawn and saved, the ink and PDB-object controls driven by name, and the
// sync control and the facade made by their ProgIDs.
const std::vector<std::vector<std::string>> kShown = {
    {"\"event\":\"HSyncCompletedCommand\"", "\"event\":\"HSyncEnd\"", "DemoMemos.pdb|h3dm|DATA"},
    {"\"call\":\"set\",\"name\":\"Priority\",\"value\":\"2\",\"reads\":2",
     "\"call\":\"get\",\"name\":\"QuickGet\",\"value\":",
     "\"call\":\"call\",\"name\":\"HS_ConduitGetCount\",\"args\":[],\"result\":",
     "\"widthPixels\":32,\"heightPixels\":32", "\"call\":\"save\",\"file\":\"host.bag\"",
     "\"call\":\"get\",\"name\":\"Priority\",\"value\":2",
     "\"call\":\"get\",\"name\":\"Extendet.Priority\",\"value\":",
     "\"progId\":\"Dralven.DralvenCtl\"", "\"call\":\"get\",\"name\":\"M_error\",\"value\":0",
     "\"call\":\"save\",\"file\":\"settings.bag\""},
    {"\"call\":\"drag\"", "\"call\":\"save\",\"file\":\"pad.bag\"", "\"progId\":\"Kestramil.Skribbel\"",
     "\"call\":\"get\",\"name\":\"ShowTbox\",\"value\":true", "\"progId\":\"Kestramil.Pdb\"",
     "\"call\":\"call\",\"name\":\"SaveBitmap\",\"args\":[\"blank.bmp\"],\"result\":false",
     "\"call\":\"get\",\"name\":\"DbName\",\"value\":\"Notes\"",
     "\"call\":\"call\",\"name\":\"DBCreateNew\",\"args\":[],\"result\":0",
     "\"progId\":\"Kestramil.Ferrolink\"", "\"progId\":\"Veltrane.QletFL\"",
     "\"call\":\"get\",\"name\":\"Extendet.Priority\",\"value\":0"},
};

// After the blocks, in the same shell: flpad serves the settings page of the
// Veltrane control in settings.bag; its state is fetched with the token it
// printed.
const char kFlpadCheck[] = R"(
flpad --bag settings.bag >flpad.out 2>&1 &
flpad=$!
for _ in $(seq 200); do grep -q token= flpad.out && break; sleep 0.05; done
url=$(head -n 1 flpad.out)
python3 -c 'import sys, urllib.request
base, token = sys.argv[1].split("/?token=")
print(urllib.request.urlopen(base + "/props/state?token=" + token, timeout=20).read().decode())' "$url"
kill "$flpad"
wait "$flpad" || true
)";

// Runs `script` in one bash (stopping at the first failure when `stopOnError`)
// from the top of a fresh clone whose build is the tree under test, in an
// environment of its own.
base::testing::ProgramOutput PasteIntoFreshClone(const base::ScopedTempDir& dir, const std::string& body,
                                                 bool stopOnError) {
  const fs::path clone = dir.Path() / "clone";
  fs::create_directories(clone);
  fs::create_directories(dir.Path() / "tmp");
  fs::create_directories(dir.Path() / "home");
  fs::create_directory_symlink(fs::path(FL_BIN_DIR).parent_path(), clone / "build");
  const std::string script = "exec 2>&1\ncd " + Quoted(clone.string()) + "\n" + body;
  // A wait that never ends fails the test instead of holding it.
  std::vector<std::string> argv = {"/usr/bin/timeout", "300", "/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                   "HOME=" + (dir.Path() / "home").string(),
                                   "TMPDIR=" + (dir.Path() / "tmp").string(), "LANG=C.UTF-8", "/bin/bash"};
  if (stopOnError) argv.push_back("-e");
  argv.insert(argv.end(), {"-c", script});
  return base::testing::RunProgram(argv);
}

// The first block's wait for the host ends, with a message, when the host
// has gone without placing its control.
TEST(ReadmeTest, TheWaitForTheHostEndsWhenTheHostFails) {
  const std::string first = ShellBlocks(base::ReadWholeText(fs::path(FL_SOURCE_DIR) / "README.md")).at(0);
  const size_t wait = first.find("while [ ! -e host.ready ]");
  ASSERT_NE(wait, std::string::npos) << first;
  const size_t done = first.find("\ndone", wait);
  ASSERT_NE(done, std::string::npos) << first;
  base::ScopedTempDir dir;
  const auto r = PasteIntoFreshClone(
      dir,
      "ferrohost() { echo 'ferrohost: cannot place its control' >&2; return 1; }\n" +
          first.substr(0, done + 6) + "\necho '@@ the wait ended @@'\n",
      false);
  EXPECT_THAT(r.out, HasSubstr("ferrohost has ended"));
  EXPECT_THAT(r.out, HasSubstr("@@ the wait ended @@"));
}

TEST(ReadmeTest, TheShellBlocksPastedInOrderIntoOneTerminalDoWhatTheyShow) {
  const std::vector<std::string> blocks = ShellBlocks(base::ReadWholeText(fs::path(FL_SOURCE_DIR) / "README.md"));
  ASSERT_EQ(blocks.size(), kShown.size()) << "each block of the README has its expected output here";
  base::ScopedTempDir dir;
  std::string script;
  // The first block is pasted twice, as a person starts over: the second
  // paste runs inside the first one's root and makes a new one.
  script += "echo '" + kFirstAgain + "'\n" + blocks[0];
  for (size_t i = 0; i < blocks.size(); ++i) script += "echo '" + Marker(i) + "'\n" + blocks[i];
  script += "echo '@@ flpad @@'\n" + std::string(kFlpadCheck);
  const auto r = PasteIntoFreshClone(dir, script, true);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  for (size_t paste = 0; paste <= blocks.size(); ++paste) {
    const size_t i = paste == 0 ? 0 : paste - 1;
    SCOPED_TRACE((paste == 0 ? "block 1, first paste" : "block " + std::to_string(i + 1)) + ":\n" + blocks[i]);
    const size_t from = r.out.find(paste == 0 ? kFirstAgain : Marker(i));
    const size_t to = r.out.find("@@ ", from + 1);
    ASSERT_NE(from, std::string::npos) << r.out;
    const std::string shown = r.out.substr(from, to - from);
    for (const std::string& what : kShown[i]) EXPECT_THAT(shown, HasSubstr(what)) << shown;
    // No statement failed, no line of a script was left, nothing ended in
    // errors.
    EXPECT_THAT(shown, Not(HasSubstr("\"error\""))) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("never ran"))) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("with errors"))) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("FAILED"))) << shown;
  }
  const std::string flpad = r.out.substr(r.out.find("@@ flpad @@"));
  EXPECT_THAT(flpad, HasSubstr("HotSync Extension Settings")) << flpad;
}

}  // namespace
}  // namespace fl::e2e
