// The Text driver ("Text;"): a folder is the database and each delimited
// text file in it (".csv", ".txt", ".tab", ".asc") a table, named by its
// file name with the extension ("orders.csv"). The folder's schema.ini
// (found ignoring case) describes a file in the section of its name: the
// header line (ColNameHeader), the delimiter (Format), the code page
// (CharacterSet: ANSI = Windows-1252, the default, or 65001 = UTF-8) and the
// columns (Col1=Name Type [Width n]). A file without a section has a header
// line and Text columns. A value that does not read as its column's type is
// Null, as the engine gives it. The driver reads only; writes raise 3027.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/jet/driver.h"

namespace fl::jet {

std::unique_ptr<Driver> OpenTextFolder(const std::filesystem::path& folder, bool readOnly);

}  // namespace fl::jet
