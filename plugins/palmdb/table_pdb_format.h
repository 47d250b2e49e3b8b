// The forms engine's table PDB: the file image of a handheld table database.
// For a table of n rows and k columns, all numbers big-endian:
//
//   0            the 78-byte database header (type "TABL"), n 8-byte record
//                entries and 2 zero bytes: H = 80 + 8n bytes
//   H            TABLE_INFO, the app-info block: "QLTB", 0x0210, k at 12,
//                the writer's options at 22, then one 44-byte descriptor per
//                column from 34 (name 32 bytes, size 16 bits, type letter,
//                decimals, flag byte, 7 zero bytes)
//   H + 34 + 44k the rows, one record each, back to back
//
// A row is one entry per column: a length L and L value bytes. L is one byte
// (0 to 254), or 0xFF and a 16-bit L. A Binary entry always takes the long
// form and one reserved byte before its payload. The writer and the reader
// of this folder share these constants; nothing here touches a file.
#pragma once

#include <cstdint>
#include <optional>

#include "plugins/common/fields.h"

namespace fl::plugins::palmdb {

inline constexpr uint32_t kTableDbType = 0x5441424C;  // "TABL"
inline constexpr uint32_t kTableInfoTag = 0x514C5442;  // "QLTB"
inline constexpr uint16_t kTableInfoVersion = 0x0210;
inline constexpr uint32_t kTableInfoSize = 34;
inline constexpr uint32_t kFieldDescriptorSize = 44;
inline constexpr uint32_t kFieldNameBytes = 32;
// Offsets inside TABLE_INFO and a descriptor.
inline constexpr uint32_t kTableInfoCountAt = 12;
inline constexpr uint32_t kTableInfoOptionsAt = 22;
inline constexpr uint32_t kDescriptorSizeAt = 32;
inline constexpr uint32_t kDescriptorLetterAt = 34;
inline constexpr uint32_t kDescriptorDecimalsAt = 35;
inline constexpr uint32_t kDescriptorFlagAt = 36;

// A record the handheld takes whole: binary payloads that would make a row
// larger are left out.
inline constexpr uint32_t kMaxRowBytes = 64512;
// The longest text an entry's 16-bit length holds (with its zero byte).
inline constexpr uint32_t kMaxTextBytes = 65534;
// The longest path after "HSBM" or "HSRW".
inline constexpr uint32_t kMaxReferencePath = 259;
// The long form's marker.
inline constexpr uint8_t kLongEntry = 0xFF;
// The byte between a Binary entry's length and its payload.
inline constexpr uint8_t kReservedByte = 0;
// Bit 0 of the options: the database gets the backup attribute.
inline constexpr uint32_t kOptionBackup = 0x1;

// The letter of a column: C, F/N/Q for Numeric (decimals, then size below
// 10), L, D, T, G, S; 0 for a type that has none.
char LetterOf(const FieldInfo& field);
// The type a letter stands for; nothing for an unknown letter.
std::optional<FieldType> TypeOfLetter(char letter);

}  // namespace fl::plugins::palmdb
