/*
 * Parses delimited text and schema.ini sections for the Text driver. ReadRecord is a single
 * quote-aware record parser, templated over any byte source with Get and Peek. ParseDelimited
 * feeds it a whole string through TextInput. DelimitedFile feeds it from a file descriptor through
 * one 64 KiB buffer refilled on demand, so each Next reads just one record. ParseSchemaIni splits
 * text into lines, tracks the current section, and turns ColN entries into Fields through
 * ParseColumn, adding them in column-number order when a section ends.
 */
#include "platform/jet/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/regular_file.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

// Reads one record from `in` (Get() gives a byte or -1 at the end, Peek()
// the next without taking it); false when the input ended before any.
template <class Input>
bool ReadRecord(Input& in, char delimiter, std::vector<std::string>& record) {
  // The record is cleared first, so a caller may reuse one vector across calls.
  record.clear();
  std::string field;
  bool quoted = false;
  // any marks that a record has begun even when its fields are empty. So "," gives two empty
  // fields and "\"\"" gives one, while an empty line gives none.
  bool any = false;
  for (;;) {
    const int got = in.Get();
    if (got < 0) break;
    const char c = static_cast<char>(got);
    if (quoted) {
      if (c == '"') {
        // Inside quotes, a doubled quote stands for one quote and any other quote closes the
        // field. Characters after the close join the same field, so "ab"c reads as abc.
        if (in.Peek() == '"') {
          field += '"';
          in.Get();
          continue;
        }
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only at the field's start; anywhere else it is an ordinary
    // character.
    if (c == '"' && field.empty()) {
      quoted = true;
      any = true;
    } else if (c == delimiter) {
      record.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      // CR LF is taken as one break, and a break with nothing before it is skipped. Example:
      // a,"b,""c""" followed by CR LF gives the two fields a and b,"c".
      if (c == '\r' && in.Peek() == '\n') in.Get();
      if (any || !field.empty() || !record.empty()) {
        record.push_back(std::move(field));
        return true;
      }
    } else {
      field += c;
      any = true;
    }
  }
  // The end of input closes the last record, including one still inside quotes.
  if (any || !field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    return true;
  }
  return false;
}

struct TextInput {
  std::string_view text;
  size_t at = 0;
  // Bytes are widened as unsigned char, so a byte such as 0xE9 comes back positive and never as
  // -1, the end marker.
  int Get() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1; }
  int Peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }
};

constexpr size_t kReadBytes = 64 * 1024;

}  // namespace

std::vector<std::vector<std::string>> ParseDelimited(std::string_view text, char delimiter) {
  std::vector<std::vector<std::string>> records;
  TextInput in{text};
  // The record lives outside the loop; each ReadRecord clears it after the previous one was moved
  // out.
  for (std::vector<std::string> record; ReadRecord(in, delimiter, record);) records.push_back(std::move(record));
  return records;
}

DelimitedFile::DelimitedFile(const std::filesystem::path& path, char delimiter)
    : path_(path), delimiter_(delimiter), buffer_(kReadBytes) {
  fd_ = base::OpenRegularOrThrow(path);
}

DelimitedFile::~DelimitedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A read interrupted by a signal is retried. A zero read sets ended_, so later calls return false
// without reading again; at_ and size_ are reset to the new bytes.
bool DelimitedFile::Fill() {
  if (ended_) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw base::SystemError(errno, "cannot read " + path_.string(), path_);
    at_ = 0;
    size_ = static_cast<size_t>(n);
    ended_ = n == 0;
    return n > 0;
  }
}

int DelimitedFile::Get() {
  if (at_ >= size_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[at_++]);
}

// Peek may refill as well, but only once the buffer is used up, so no unread byte is overwritten.
int DelimitedFile::Peek() {
  if (at_ >= size_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[at_]);
}

bool DelimitedFile::Next(std::vector<std::string>& record) { return ReadRecord(*this, delimiter_, record); }

namespace {

// "Name Text Width 20", "\"Order Date\" DateTime", "Amount Long".
std::optional<Field> ParseColumn(const std::string& entry) {
  // A quoted name runs to the next quote and may hold spaces; an unquoted name ends at the first
  // space. The rest is split on spaces into words passed through NameKey, then matched against the
  // lower-case type table.
  Field f;
  size_t i = 0;
  if (!entry.empty() && entry[0] == '"') {
    const size_t close = entry.find('"', 1);
    // An unclosed quote yields no column; so do an empty name, a missing type word ("Amount"
    // alone) and an unknown type.
    if (close == std::string::npos) return std::nullopt;
    f.name = entry.substr(1, close - 1);
    i = close + 1;
  } else {
    i = entry.find(' ');
    f.name = entry.substr(0, i);
    if (i == std::string::npos) i = entry.size();
  }
  std::vector<std::string> words;
  std::string word;
  for (; i <= entry.size(); ++i) {
    if (i == entry.size() || entry[i] == ' ') {
      if (!word.empty()) words.push_back(NameKey(word));
      word.clear();
    } else {
      word += entry[i];
    }
  }
  if (f.name.empty() || words.empty()) return std::nullopt;
  static const std::map<std::string, FieldType> kTypes = {
      {"bit", FieldType::kBoolean},      {"byte", FieldType::kByte},
      {"short", FieldType::kInteger},    {"integer", FieldType::kInteger},
      {"long", FieldType::kLong},        {"currency", FieldType::kCurrency},
      {"single", FieldType::kSingle},    {"double", FieldType::kDouble},
      {"float", FieldType::kDouble},     {"datetime", FieldType::kDate},
      {"date", FieldType::kDate},        {"text", FieldType::kText},
      {"char", FieldType::kText},        {"memo", FieldType::kMemo},
      {"longchar", FieldType::kMemo}};
  const auto t = kTypes.find(words[0]);
  if (t == kTypes.end()) return std::nullopt;
  f.type = t->second;
  f.size = FixedSize(f.type);
  // Text defaults to 255. "Width n" sets the size only on Text and only for n in 1..255: "Name
  // Text Width 20" gives 20, while "Width 300" keeps 255.
  if (f.type == FieldType::kText) f.size = 255;
  for (size_t w = 1; w + 1 < words.size(); ++w) {
    if (words[w] == "width" && f.type == FieldType::kText) {
      const long n = std::strtol(words[w + 1].c_str(), nullptr, 10);
      if (n >= 1 && n <= 255) f.size = static_cast<int32_t>(n);
    }
  }
  return f;
}

}  // namespace

std::map<std::string, TextTableLayout> ParseSchemaIni(std::string_view text) {
  std::map<std::string, TextTableLayout> out;
  TextTableLayout* current = nullptr;
  std::map<long, Field> cols;
  std::string currentName;
  // finish moves the section's columns out of the map in ascending number, so Col10 follows Col2
  // whatever the file order, and gaps close up.
  auto finish = [&] {
    if (current != nullptr) {
      for (auto& [n, f] : cols) current->columns.push_back(std::move(f));
    }
    cols.clear();
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Each line is trimmed. The last line needs no newline, since the loop runs while start is at
    // most the text's size.
    const std::string line(base::TrimLine(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      finish();
      const size_t close = line.find(']');
      // A header without ']' takes the rest of the line as the name. A section that appears twice
      // reuses its layout, and its columns are added after the earlier ones.
      currentName = NameKey(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = &out[currentName];
      continue;
    }
    // Lines before any section, and lines without '=', are ignored.
    if (current == nullptr) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = NameKey(base::TrimLine(std::string_view(line).substr(0, eq)));
    const std::string value(base::TrimLine(std::string_view(line).substr(eq + 1)));
    const std::string lower = NameKey(value);
    if (key == "colnameheader") {
      current->header = lower == "true";
    } else if (key == "format") {
      // For "Delimited(x)", the delimiter is the character after the ten-character "delimited("
      // prefix, read from the untouched value so its case is kept; "Delimited()" changes nothing.
      if (lower == "tabdelimited") current->delimiter = '\t';
      else if (lower == "csvdelimited") current->delimiter = ',';
      else if (lower.rfind("delimited(", 0) == 0 && lower.size() >= 12 && value[10] != ')') current->delimiter = value[10];
    } else if (key == "characterset") {
      // Only these three spellings mean UTF-8; any other value, including an unknown one, means
      // ANSI.
      current->ansi = !(lower == "65001" || lower == "utf-8" || lower == "utf8");
    } else if (key.size() > 3 && key.rfind("col", 0) == 0) {
      char* endp = nullptr;
      const long n = std::strtol(key.c_str() + 3, &endp, 10);
      // The key must be "col" followed by digits to its end, numbered 1 to 255; a later line for
      // the same number replaces the earlier column.
      if (*endp == '\0' && n >= 1 && n <= 255) {
        if (auto f = ParseColumn(value)) cols[n] = std::move(*f);
      }
    }
  }
  finish();
  return out;
}

}  // namespace fl::jet
