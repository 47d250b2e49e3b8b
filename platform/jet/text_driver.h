// The Text driver ("Text;"): a folder is the database and each delimited
// text file in it (".csv", ".txt", ".tab", ".asc") a table, named by its
// file name with the extension ("orders.csv"). The folder's schema.ini
// (found ignoring case) describes a file in the section of its name: the
// header line (ColNameHeader), the delimiter (Format), the code page
// (CharacterSet: ANSI = Windows-1252, the default, or 65001 = UTF-8) and the
// columns (Col1=Name Type [Width n]). A file without a section has a header
// line and Text columns. A value that does not read as its column's type is
// Null, as the engine gives it.
//
// Writing. A new table ("orders.txt": the name must end in one of the four
// extensions) is a file with a header line of the quoted column names and a
// section of its own in schema.ini (ColNameHeader=True, CharacterSet=ANSI,
// Format=CSVDelimited, one ColN entry a column, at most 255 columns, else
// 3190); every other section of schema.ini is kept as it was. The file and
// its section appear together, in one commit (platform/base/file_commit.h).
// Rows are lines of comma-separated values: texts in double quotes (a quote
// doubled), numbers with "." as the decimal point, dates "YYYY-MM-DD
// HH:MM:SS" ("YYYY-MM-DD" at midnight), Booleans True/False, Null as
// nothing. Added rows go into a new copy of the file (its old lines first)
// under a temporary name, renamed into place when the table is next read or
// dropped, at CommitTrans and at close, so the old file stays whole until
// the new one is. Dropping a table deletes its file and its own section of
// schema.ini in one commit. Rows are never changed or deleted in place
// (3251), and a column name holding a double quote cannot be written into
// schema.ini (3125). Opened read-only, every write raises 3027.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

std::unique_ptr<Driver> OpenTextFolder(const std::filesystem::path& folder, bool readOnly);

// Puts the table `fileName` that a Text database in `scratch` (a
// base::ScratchFolder beside `folder`) holds in place of the table of that
// name in `folder`, with its schema.ini section, in one commit: the other
// sections of the folder's schema.ini stay as they were. Raises 3043 when
// it cannot be done; the old table stays whole then.
void ReplaceTextTable(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                      std::string_view fileName);

namespace testing {
// Called as a reader opens a text table: "checked" when no commit runs in
// the folder and neither file is opened yet, "read" when the table is open
// and schema.ini read, before the reader makes sure that the two are one
// commit's pair. A test runs a writer's steps there to meet every order
// of a reader and a commit without relying on timing.
using TextOpenHook = void (*)(std::string_view step);
void SetTextOpenHook(TextOpenHook hook);
void TextOpenStep(std::string_view step);
}  // namespace testing

}  // namespace fl::jet
