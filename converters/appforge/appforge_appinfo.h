// The application-info block of an AppForge database: the standard Palm OS
// category block (bytes 0-275), then the schema: the signature "APPFORG2",
// the table's name and one entry per field (name and type code).
//
// The builder writes every offset and count as an unsigned 16-bit word and
// refuses a block longer than 64,000 bytes (the largest the AppForge reader
// accepts). The parser reads nothing outside the bytes it is given: an
// entry table that does not fit the block is reported like a missing
// signature, and a name whose offset lies outside the block is empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fl::converters::appforge {

// The AppForge field types and their codes.
enum FieldTypeCode : int32_t {
  kAfByte = 1,
  kAfInteger = 2,
  kAfLong = 3,
  kAfSingle = 4,
  kAfString = 5,
  kAfBoolean = 6,
  kAfDate = 7,
  kAfDouble = 8,
  kAfCurrency = 9,
};

struct AppForgeField {
  std::string name;  // UTF-8
  int32_t type = 0;
  // The text-width counter of a String column: 1 after parsing, raised while
  // records are decoded; unused when a block is built.
  int32_t maxLen = 0;
};

struct AppForgeDbInfo {
  int32_t categoryFlags = 0;
  std::array<std::string, 16> categoryNames{};
  std::array<uint8_t, 16> categoryIds{};
  uint8_t lastUniqueId = 0;
  std::string tableName;
  int16_t errorFlag = 0;  // -1 when the block is no AppForge block
  int16_t fieldCount = 0;
  std::vector<AppForgeField> fields;
};

inline constexpr size_t kMaxAppInfoSize = 64000;
inline constexpr size_t kMinAppInfoSize = 200;

// The bytes a record holds with every text empty: 1 for Byte, String and
// Boolean, 2 for Integer, 4 for Long, Single and Date, 8 for Double and
// Currency, 0 for any other code; at most 65,535.
uint16_t AppForgeRecordSize(const AppForgeDbInfo& info);

// The block's length for these names (300 + 6n + table name + 1 + each
// field name + 1, names counted in code-page characters).
size_t AppForgeAppInfoSize(const AppForgeDbInfo& info);

// The block, or nothing when it would be longer than 64,000 bytes.
std::optional<std::vector<uint8_t>> BuildAppForgeAppInfo(const AppForgeDbInfo& info);

AppForgeDbInfo ParseAppForgeAppInfo(std::span<const uint8_t> block);

}  // namespace fl::converters::appforge
