// Every program a user gets, run as a user runs it: --help and --version,
// bad options, bad and overflowing numbers, missing files and a root folder
// that cannot be used, each checked for its exit code, the stream it writes
// and the shape of its message.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"

// The parent's environment is copied from this list into each child program's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The FL_BIN_DIR macro, given when building, names the folder that holds the built programs.
const fs::path kBin = FL_BIN_DIR;
// HelpAndVersionGoToStandardOutput loops over this list, so any program added here must pass its
// help and version checks.
const std::vector<std::string> kPrograms = {"hotsync", "FerrolinkExe.exe", "ferrohost",
                                            "palmdev", "flreg",            "pdbtool",
                                            "flinstall", "Brannoc.exe", "fltable", "qlapp", "qlqueue",
                                            "flpad"};

// code stays -1 when fork or waitpid fails.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Each test gets its own root_ and scratch_. Every Run overwrites the files "out" and "err" in
// scratch_, so only the latest run's output can be read.
class FrontTest : public ::testing::Test {
 protected:
  // Runs a program of the build with the arguments, its standard input on
  // /dev/null and `env` added to (or replacing in) the environment.
  Outcome Run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    // argv[0] is a full path because execve does not search PATH.
    std::vector<std::string> argv = {(kBin / program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // An inherited entry is dropped when its name (the text before the first '=') is in env. For
      // example, env {FERROLINK_ROOT: x} replaces the parent's FERROLINK_ROOT rather than adding a
      // second one.
      if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // These pointers point into argv and envText, which stay alive in this scope until execve.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envText) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const fs::path out = scratch_.Path() / "out", err = scratch_.Path() / "err";
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 126 and 127 mark failures to set up or start the child, as distinct from the program's own
      // exit codes.
      if (in < 0 || o < 0 || e < 0) _exit(126);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    Outcome r;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
    // Death by a signal is reported as 128 plus the signal number, as shells do; for example,
    // signal 11 gives 139.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after waitpid returns, when the child has finished writing them.
    r.out = fl::base::ReadWholeText(out);
    r.err = fl::base::ReadWholeText(err);
    return r;
  }

  // Joins the program and its arguments with spaces to label failed expectations.
  static std::string Describe(const std::string& program, const std::vector<std::string>& args) {
    std::string s = program;
    for (const auto& a : args) s += " " + a;
    return s;
  }

  fl::base::ScopedRoot root_;
  fl::base::ScopedTempDir scratch_;
};

// Both --help and -h are run for every program in kPrograms, and --version must print exactly
// "NAME (Ferrolink) VERSION" followed by a newline.
TEST_F(FrontTest, HelpAndVersionGoToStandardOutput) {
  for (const std::string& program : kPrograms) {
    for (const char* help : {"--help", "-h"}) {
      const Outcome o = Run(program, {help});
      EXPECT_EQ(o.code, 0) << program << " " << help;
      EXPECT_EQ(o.err, "") << program << " " << help;
      EXPECT_EQ(o.out.rfind("usage:", 0), 0u) << program << " " << help << "\n" << o.out;
      // Every help lists the exit codes.
      EXPECT_NE(o.out.find("Exit status: 0 "), std::string::npos) << program << "\n" << o.out;
      EXPECT_NE(o.out.find("2 bad command line"), std::string::npos) << program << "\n" << o.out;
    }
    const Outcome v = Run(program, {"--version"});
    EXPECT_EQ(v.code, 0) << program;
    EXPECT_EQ(v.err, "") << program;
    EXPECT_EQ(v.out, program + " (Ferrolink) " + std::string(fl::base::kProductVersion) + "\n");
  }
  // The version text is pinned, so changing kProductVersion also means changing this test.
  EXPECT_EQ(std::string(fl::base::kProductVersion), "1.60.28");
}

// Each case puts --help (or --version) after a command word or another option and still expects
// exit 0, no stderr and some stdout.
TEST_F(FrontTest, HelpAfterACommandWordIsHelpToo) {
  for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"hotsync", {"sync", "--help"}},
           {"hotsync", {"users", "add", "--help"}},
           {"palmdev", {"--device", "palm", "--help"}},
           {"palmdev", {"create", "--help"}},
           {"flreg", {"key", "--help"}},
           {"pdbtool", {"info", "--help"}},
           {"ferrohost", {"--exit-after-end", "--help"}},
           {"FerrolinkExe.exe", {"-Embedding", "--version"}}}) {
    const Outcome o = Run(program, args);
    EXPECT_EQ(o.code, 0) << Describe(program, args) << "\n" << o.err;
    EXPECT_EQ(o.err, "") << Describe(program, args);
    EXPECT_FALSE(o.out.empty()) << Describe(program, args);
  }
}

TEST_F(FrontTest, TheAgentsHelpRunsNoSession) {
  const Outcome o = Run("FerrolinkExe.exe", {"--help"});
  EXPECT_EQ(o.code, 0);
  // A session always ends with its closing line in the debug file.
  std::error_code ec;
  // The error_code form stops a root that cannot be opened from throwing here.
  for (const auto& entry : fs::recursive_directory_iterator(root_.Path(), ec)) {
    EXPECT_NE(entry.path().filename(), "COMDEBUG.TXT") << entry.path();
  }
}

// Each case must exit 2 with empty stdout and exactly the message followed by the "Try '...
// --help'" line on stderr.
TEST_F(FrontTest, UsageErrorsNameTheOptionOnStandardErrorWithExitTwo) {
  const std::string made = (scratch_.Path() / "x.pdb").string();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string message;
  };
  // The range texts show each option's bounds; for example, 4294967297 is above the int32 maximum
  // of 2147483647. For --rom-version 3.16, only the minor part is named.
  const Case cases[] = {
      {"hotsync", {"--bogus"}, "--bogus: unknown option"},
      {"hotsync", {"sync", "--user", "Ann", "--bogus"}, "--bogus: unknown option"},
      {"hotsync", {"users", "add", "Ann", "--id", "abc"}, "--id: not a number: abc"},
      {"hotsync", {"users", "add", "Ann", "--id", "4294967297"},
       "--id: out of range (-2147483648 to 2147483647): 4294967297"},
      {"hotsync", {"sync", "--user", "Ann", "--cancel-after", "-1"},
       "--cancel-after: out of range (0 to 1000000000): -1"},
      {"hotsync", {"sync", "--user", "Ann", "--sync-type", "3"}, "--sync-type: out of range (0 to 2): 3"},
      {"hotsync", {"users", "add", "Ann", "--id"}, "--id: needs a value"},
      {"FerrolinkExe.exe", {"--bogus"}, "--bogus: unknown argument"},
      {"ferrohost", {"--bogus"}, "--bogus: unknown option"},
      {"ferrohost", {"--timeout", "abc"}, "--timeout: not a number: abc"},
      {"ferrohost", {"--timeout", "1e300"}, "--timeout: out of range (0 to 1000000000): 1e300"},
      {"ferrohost", {"--script"}, "--script: needs a value"},
      {"palmdev", {"--bogus"}, "--bogus: unknown option"},
      {"palmdev", {"create", "--bogus"}, "create: --bogus: unknown option"},
      {"palmdev", {"create", "--user-id", "abc"}, "--user-id: not a number: abc"},
      {"palmdev", {"create", "--user-id", "4294967296"}, "--user-id: out of range (0 to 4294967295): 4294967296"},
      {"palmdev", {"create", "--rom-version", "3.16"}, "--rom-version: out of range (0 to 15): 16"},
      {"flreg", {"--bogus"}, "--bogus: unknown option"},
      {"flreg", {"get", "A"}, "get: wants APP SECTION KEY [DEFAULT]"},
      {"flreg", {"key", "set", "HKCU\\T", "n", "-t", "dword", "abc"}, "DWORD data: not a number: abc"},
      {"flreg", {"key", "set", "HKCU\\T", "n", "-t", "dword", "4294967296"},
       "DWORD data: out of range (0 to 4294967295): 4294967296"},
      {"pdbtool", {"--bogus"}, "--bogus: unknown option"},
      {"pdbtool", {"make", made, "Name", "DAT", "h3dm"}, "make: DAT: TYPE and CREATOR have four characters"},
      {"pdbtool", {"make", made, "Name", "DATA", "h3\xCE\xA9"}, "make: \"h3\xCE\xA9\" holds \"\xCE\xA9\", which Windows-1252 cannot hold"},
      {"qlapp", {"--bogus"}, "--bogus: unknown option"},
      {"qlapp", {"--db-version", "4.256", made}, "--db-version: out of range (0 to 255): 256"},
      {"pdbtool", {"make", made, "Name", "DATA", "h3dm", "--app-info", "51Q"}, "--app-info: 51Q: not hexadecimal bytes"},
      {"flpad", {"--bogus"}, "--bogus: unknown option"},
      {"flpad", {"/x"}, "/x: not an option (flpad takes options alone)"},
      {"qlqueue", {"add", "3"}, "add: needs TYPE and FILE"},
      {"qlqueue", {"add", "12", "x.dbf"}, "TYPE: out of range (1 to 9): 12"},
      {"qlqueue", {"add", "3", "x.dbf", "--db-version", "4"}, "--db-version: 4: needs MAJOR.MINOR"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.program, c.args);
    const std::string what = Describe(c.program, c.args);
    EXPECT_EQ(o.code, 2) << what;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(o.err, c.program + ": " + c.message + "\nTry '" + c.program + " --help' for more information.\n")
        << what;
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(FrontTest, AMissingFileIsAFailureInPosixWordsWithExitOne) {
  // palmdev create must succeed first, so the cases below fail on the missing file rather than on
  // the setup.
  ASSERT_EQ(Run("palmdev", {"create"}).code, 0);
  // The path sits in a folder "gone" that does not exist, so writing it fails as well as reading
  // it.
  const std::string missing = (scratch_.Path() / "gone" / "x.pdb").string();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"FerrolinkExe.exe", {}, {{"FERROLINK_HOTSYNC_SESSION", missing}}},
      {"ferrohost", {"--script", missing}, {}},
      {"ferrohost", {"--output", missing, "--timeout", "0"}, {}},
      {"palmdev", {"import", missing}, {}},
      {"palmdev", {"export", "Nothing", missing}, {}},
      {"pdbtool", {"info", missing}, {}},
      {"pdbtool", {"make", missing, "Name", "DATA", "h3dm", "a record"}, {}},
      {"qlapp", {missing}, {}},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.program, c.args, c.env);
    const std::string what = Describe(c.program, c.args);
    EXPECT_EQ(o.code, 1) << what;
    if (c.args.size() > 1 && c.args[0] == "export") {
      // The database is looked for first.
      EXPECT_EQ(o.err, "palmdev: no database \"Nothing\" on the handheld\n") << what;
      continue;
    }
    // The expected text is the POSIX description of a missing file, after the program name and
    // path.
    EXPECT_EQ(o.err, c.program + ": " + missing + ": No such file or directory\n") << what;
  }
}

TEST_F(FrontTest, ARootFolderThatCannotBeUsedEndsEveryProgramWithOneLineAndExitOne) {
  // The root is put under a regular file, so the root folder cannot be made or opened.
  const fs::path file = scratch_.Path() / "a-file";
  std::ofstream(file) << "not a folder";
  const std::string root = (file / "root").string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"hotsync", {"users", "list"}}, {"FerrolinkExe.exe", {}}, {"ferrohost", {"--timeout", "0"}},
      {"palmdev", {"devices"}},       {"flreg", {"list"}},
  };
  for (const auto& [program, args] : runs) {
    const Outcome o = Run(program, args, {{"FERROLINK_ROOT", root}});
    const std::string what = Describe(program, args);
    EXPECT_EQ(o.code, 1) << what << "\n" << o.err;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_EQ(o.err.rfind(program + ": ", 0), 0u) << what << "\n" << o.err;
    EXPECT_NE(o.err.find(root), std::string::npos) << what << "\n" << o.err;
    // The only newline must be the last character, so the message is exactly one line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << what << "\n" << o.err;
  }
}

// pdbtool info of a file that is no Palm database says what the file is;
// a damaged database says where it is damaged.
TEST_F(FrontTest, PdbtoolInfoSaysWhatAFileThatIsNoDatabaseIs) {
  // This makes a 78-byte header with the name at offset 0, type and creator at offset 60, and the
  // record count's low byte at offset 77. Nine 8-byte entries after the header would end at 78 + 9
  // × 8 = 150.
  std::string damaged(78, '\0');
  damaged.replace(0, 5, "Memos");
  damaged.replace(60, 8, "DATAh3dm");
  damaged[77] = 9;  // nine records, none of them in the file
  const struct {
    std::string name;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"notes.txt", std::string(100, 'a') + "\nsome notes\n", "a text file, not a Palm database (PDB or PRC)"},
      {"pic.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(90, '\0'),
       "a PNG picture, not a Palm database (PDB or PRC)"},
      {"empty.pdb", "", "an empty file, not a Palm database (PDB or PRC)"},
      {"noise.bin", std::string(100, '\x01'),
       "not a Palm database (PDB or PRC): its first 78 bytes hold no database name, type and creator"},
      {"damaged.pdb", damaged, "entry list of 9 entries ends at 150, past the end of the file (78 bytes)"},
  };
  for (const auto& c : cases) {
    const fs::path file = scratch_.Path() / c.name;
    // The bytes are written in binary mode so the PNG signature's \r\n reaches the file unchanged.
    std::ofstream(file, std::ios::binary) << c.bytes;
    const Outcome o = Run("pdbtool", {"info", file.string()});
    EXPECT_EQ(o.code, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, "pdbtool: " + file.string() + ": " + c.says + "\n") << c.name;
  }
}

// This test uses fork directly because Run always sends stdout to a file. Here stdout is
// /dev/full, where every write fails with "No space left on device".
TEST_F(FrontTest, AFailedWriteToStandardOutputIsAFailure) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int full = open("/dev/full", O_WRONLY);
    const int err = open((scratch_.Path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (full < 0 || err < 0) _exit(126);
    dup2(full, 1);
    dup2(err, 2);
    const std::string program = (kBin / "pdbtool").string();
    execl(program.c_str(), program.c_str(), "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // pdbtool --help must notice that the write failed and exit 1 instead of 0.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(fl::base::ReadWholeText(scratch_.Path() / "err"),
            "pdbtool: standard output: No space left on device\n");
}

}  // namespace
