// The readers of the Text driver's two kinds of file: delimited text (one
// record per line; a field in double quotes may hold the delimiter, line
// breaks and doubled quotes; blank lines hold no record) and schema.ini
// (sections named by file, keys ColNameHeader, Format, CharacterSet and
// Col1..ColN). Both read any bytes without failing: a quote that never
// closes ends at the end of the text. A delimited file is read a record at a
// time through a buffer, so a table of any size is read in the memory of
// the buffer and its longest record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/schema.h"

namespace fl::jet {

std::vector<std::vector<std::string>> ParseDelimited(std::string_view text, char delimiter);

// The records of a delimited text file, one at a time.
class DelimitedFile {
 public:
  // Throws base::SystemError when the file cannot be opened.
  DelimitedFile(const std::filesystem::path& path, char delimiter);
  ~DelimitedFile();
  DelimitedFile(const DelimitedFile&) = delete;
  DelimitedFile& operator=(const DelimitedFile&) = delete;
  // The next record into `record`; false after the last. Throws
  // base::SystemError when the file cannot be read on.
  bool Next(std::vector<std::string>& record);

  // The next byte (taken, or only looked at), or -1 at the end: the input
  // the record parser reads.
  int Get();
  int Peek();

 private:
  bool Fill();
  std::filesystem::path path_;
  int fd_ = -1;
  char delimiter_;
  std::vector<char> buffer_;
  size_t at_ = 0, size_ = 0;
  bool ended_ = false;
};

struct TextTableLayout {
  bool header = true;
  char delimiter = ',';
  bool ansi = true;                 // Windows-1252 bytes (else UTF-8)
  std::vector<Field> columns;       // Col1..ColN in order; empty = from the header, all Text
};

// The sections of a schema.ini by file name (keys compared as names).
std::map<std::string, TextTableLayout> ParseSchemaIni(std::string_view text);

}  // namespace fl::jet
