#include "platform/jet/csv.h"

#include <cstdlib>

#include "platform/jet/names.h"

namespace fl::jet {

std::vector<std::vector<std::string>> ParseDelimited(std::string_view text, char delimiter) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool any = false;
  size_t i = 0;
  auto endRecord = [&] {
    record.push_back(std::move(field));
    field.clear();
    records.push_back(std::move(record));
    record.clear();
    any = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        field += c;
      }
      ++i;
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      any = true;
    } else if (c == delimiter) {
      record.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (any || !field.empty() || !record.empty()) endRecord();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      field += c;
      any = true;
    }
    ++i;
  }
  if (any || !field.empty() || !record.empty()) endRecord();
  return records;
}

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// "Name Text Width 20", "\"Order Date\" DateTime", "Amount Long".
std::optional<Field> ParseColumn(const std::string& entry) {
  Field f;
  size_t i = 0;
  if (!entry.empty() && entry[0] == '"') {
    const size_t close = entry.find('"', 1);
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

std::map<std::string, TextTableSpec> ParseSchemaIni(std::string_view text) {
  std::map<std::string, TextTableSpec> out;
  TextTableSpec* current = nullptr;
  std::map<long, Field> cols;
  std::string currentName;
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
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      finish();
      const size_t close = line.find(']');
      currentName = NameKey(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      current = &out[currentName];
      continue;
    }
    if (current == nullptr) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = NameKey(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    const std::string lower = NameKey(value);
    if (key == "colnameheader") {
      current->header = lower == "true";
    } else if (key == "format") {
      if (lower == "tabdelimited") current->delimiter = '\t';
      else if (lower == "csvdelimited") current->delimiter = ',';
      else if (lower.rfind("delimited(", 0) == 0 && lower.size() >= 12 && value[10] != ')') current->delimiter = value[10];
    } else if (key == "characterset") {
      current->ansi = !(lower == "65001" || lower == "utf-8" || lower == "utf8");
    } else if (key.size() > 3 && key.rfind("col", 0) == 0) {
      char* endp = nullptr;
      const long n = std::strtol(key.c_str() + 3, &endp, 10);
      if (*endp == '\0' && n >= 1 && n <= 255) {
        if (auto f = ParseColumn(value)) cols[n] = std::move(*f);
      }
    }
  }
  finish();
  return out;
}

}  // namespace fl::jet
