// A writer of application files for tests: the grammar of the ".DUD" file
// item by item, little-endian, so each test builds exactly the file it
// needs (a truncated one, one whose counts lie, one with a bad tag).
// Fields the reader must skip are written as 0xDEADBEEF / 0xBEEF, so a
// reader that copies one of them shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::qlapp::testing {

inline constexpr uint32_t kUnused32 = 0xDEADBEEF;
inline constexpr uint16_t kUnused16 = 0xBEEF;

struct DudScript {
  uint16_t p = 0, q = 0, r = 0;
  std::string code;  // empty: a script of length 0
};

struct DudObjectEntry {
  uint16_t e1 = 0, e2 = 0, flags = 0, e3 = 0;
  std::string text;  // written when flags has 0x8000
};
struct DudObjectItem {
  uint16_t a = 0, b = 0, c = 0;
  uint32_t d = 0;
};
struct DudObject {
  uint16_t id = 0, flags = 0, x = 0, y = 0;
  std::string s1, s2;
  uint32_t w1 = 0, w2 = 0;
  uint16_t z = 0;
  std::vector<DudObjectEntry> entries;
  uint16_t itemHead = 0;
  std::vector<DudObjectItem> items;
  DudScript script;
};

struct DudField {
  std::string name;  // padded with zeros to 32 bytes
  uint16_t first = 0;
  uint8_t raw0 = 0, raw1 = 0;
  uint16_t second = 0;
};
struct DudTable {
  std::string name;
  uint32_t v0 = 0;
  uint16_t v4 = 0;
  uint32_t v6 = 0;
  uint16_t v10 = 0;
  std::vector<DudField> fields;
};

struct DudHeader {
  uint32_t version = 278;
  uint32_t valueA = 0;
  std::string name = "App";
  uint32_t flags = 0;
  uint16_t valueB = 0;
  std::optional<std::string> secondText;  // the flag is 1 when present
  uint16_t valueC = 0, valueD = 0, valueE = 0, valueF = 0, valueG = 0;
  uint32_t formCount = 0, menuBarCount = 0;
  std::vector<DudTable> tables;
  std::vector<std::string> textList;
  std::vector<DudScript> script1 = std::vector<DudScript>(2), script2 = std::vector<DudScript>(1);
};

class DudWriter {
 public:
  explicit DudWriter(uint32_t version) : version_(version) {}
  uint32_t Version() const { return version_; }

  // ---- items ----
  DudWriter& U16(uint16_t v);
  DudWriter& U32(uint32_t v);
  DudWriter& Raw(std::string_view bytes);
  DudWriter& Tag(std::string_view four) { return Raw(four.substr(0, 4)); }
  // A u16 length and the bytes.
  DudWriter& Str(std::string_view bytes);

  // ---- the grammar ----
  // Tag, version and everything up to the first form.
  DudWriter& Header(const DudHeader& h);
  DudWriter& Script(const DudScript& s);
  // A u16 count from version 264 on; before it exactly eight scripts.
  DudWriter& ScriptTable(const std::vector<DudScript>& table);
  DudWriter& Object(const DudObject& o);
  // "FORM", the four header values, the script table (from version 259),
  // the control count.
  DudWriter& Form(uint16_t h1, uint16_t h2, uint16_t h3, uint16_t h4, uint32_t controls,
                  const std::vector<DudScript>& scripts = std::vector<DudScript>(8));
  // The control's type, attributes, five values and, from version 263, a
  // sixth; the items of its type follow.
  DudWriter& Control(uint16_t type, uint32_t attributes, const std::vector<uint16_t>& values);
  DudWriter& MenuBar(uint32_t id, uint16_t menus);
  DudWriter& Menu(std::string_view title, uint32_t id, bool editItems, uint16_t items);
  DudWriter& MenuItem(std::string_view text, std::string_view shortcut, uint32_t id, const DudObject& o);
  // The trailer (from version 275): a string and a u32, then the u16 count
  // of their bytes.
  DudWriter& Trailer(std::string_view text, uint32_t value);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }
  void WriteTo(const std::filesystem::path& path) const;

 private:
  uint32_t version_;
  std::vector<uint8_t> bytes_;
};

// An application of `forms` forms (each a label, a field with an object
// and a bitmap), `tables` tables of five fields and two menu bars, at the
// newest version; for the benchmark, the tool's tests and the fuzz seeds.
std::vector<uint8_t> SampleApplication(uint32_t forms, uint32_t tables);

}  // namespace fl::qlapp::testing
