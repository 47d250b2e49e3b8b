// The fetch of one handheld database into a desktop file: the checks of the
// desktop path and the "FROM_PALM" command text, with the conversion target
// of the fetching table methods.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "synccontrol/transfers.h"

namespace fl::synccontrol {

namespace {

thread_local bool convertersDebug = false;

}  // namespace

int WriteTestError(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
  }
  if (errno != EEXIST) return errno;
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool ConvertersDebugFlag() { return convertersDebug; }
void SetConvertersDebugFlag(bool on) { convertersDebug = on; }

std::optional<std::string> HandheldName(const std::string& file) {
  // A database name the code page cannot hold names no handheld database.
  const size_t cut = file.find_last_of("/\\");
  if (!base::AnsiCodec::FromUtf8Exact(cut == std::string::npos ? file : file.substr(cut + 1))) {
    return std::nullopt;
  }
  if (base::EndsWithIgnoringCase(file, ".pqa")) return file;
  if ((base::EndsWithIgnoringCase(file, ".pdb") || base::EndsWithIgnoringCase(file, ".prc")) &&
      file.size() >= 5) {
    return file.substr(0, file.size() - 4);
  }
  return std::nullopt;
}

int32_t Transfers::Fetch(const std::string& fileName, const std::string& target, int16_t type) {
  std::optional<std::string> name = HandheldName(fileName);
  if (!name) {
    Fail(kNotPalmFile, kNotPalmFileText);
    return kNotPalmFile;
  }
  if (p_.quickGet >= 2 && !base::EndsWithIgnoringCase(fileName, ".pdb")) {
    Fail(kOnlyPdbWithoutQuickMode, kOnlyPdbText);
    return kOnlyPdbWithoutQuickMode;
  }
  const std::size_t cut = name->find_last_of("/\\");
  if (cut == std::string::npos || fileName.find('|') != std::string::npos) {
    Fail(kFilePathError, kCompleteFilenameText);
    return kFilePathError;
  }
  *name = name->substr(cut + 1);
  // Proves that the path can be written. No empty file is left there: the
  // agent writes the whole file under a temporary name and renames it into
  // place, so a fetch that fails leaves no file that was not there before.
  if (const int error = WriteTestError(fileName); error != 0) {
    const base::RunTimeError e = base::RunTimeErrorForPath(error, fileName);
    Fail(e.number, e.text);
    return kFilePathError;
  }
  const int32_t seq = queue_.NextSequence();
  const std::string text = "FROM_PALM|" + std::to_string(seq) + "|" + *name + "|" + fileName +
                           "|" + std::to_string(p_.quickGet) + "|" + target + "|" +
                           std::to_string(type) + "|";
  queue_.Add(text, CommandQueue::Place::kHeadIfAsked);
  if (convertersDebug) {
    // DebugStop: a debug line, nothing else.
    if (context_.site != nullptr) {
      context_.Debug("DebugStop: " + text);
    } else {
      std::fprintf(stderr, "DebugStop: %s\n", text.c_str());
    }
  }
  return kNoError;
}

}  // namespace fl::synccontrol
