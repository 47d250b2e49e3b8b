// Opening a file that a table reader or writer finds in a folder (a table,
// its memo file, schema.ini, a workbook): a shared folder may hold anything
// under such a name, and a FIFO or a device there would hold the program in
// open(2) or read(2) forever. So the file is opened without blocking, taken
// only when it is a regular file (symbolic links followed, as any open
// does), and only then made a blocking descriptor again. Anything else is
// refused with an error that names the file. Nothing here ever waits for
// another process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fl::base {

// A read-only descriptor of the regular file `path` (close-on-exec), or -1
// with errno set: ENOENT and the like from open(2), EACCES ("not a regular
// file") for a FIFO, a device, a socket or a folder.
int OpenRegularForReading(const std::filesystem::path& path);
// As OpenRegularForReading, but throws SystemError naming the file
// ("cannot read F: not a regular file: Access is denied.").
int OpenRegularOrThrow(const std::filesystem::path& path);

// Why OpenRegularForReading(path) failed with `err`, in the system's words:
// "not a regular file" for a FIFO, a device or a socket, "Is a directory"
// for a folder, else strerror(err).
std::string OpenFailureCause(const std::filesystem::path& path, int err);

// The whole of the regular file `path`; throws SystemError as
// OpenRegularOrThrow, or when it cannot be read.
std::vector<uint8_t> ReadRegularFile(const std::filesystem::path& path);
std::string ReadRegularText(const std::filesystem::path& path);
// The whole of the open descriptor `fd` from its start, for `path` in errors.
std::string ReadWholeDescriptor(int fd, const std::filesystem::path& path);

}  // namespace fl::base
