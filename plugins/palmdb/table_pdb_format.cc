/*
 * Maps a column to its one-letter handheld type and back; F, N and Q all read back as Numeric, so
 * the decimals and size are what tell them apart.
 */
#include "plugins/palmdb/table_pdb_format.h"

namespace fl::plugins::palmdb {

char LetterOf(const FieldInfo& field) {
  switch (field.GetType()) {
    case kFieldText: return 'C';
    case kFieldNumeric:
      // Example: size 12 with 0 decimals gives 'Q', which the reader takes as an 8-byte integer;
      // size 9 gives 'N', read as 4 bytes.
      if (field.GetDecimals() != 0) return 'F';
      return field.GetSize() < 10 ? 'N' : 'Q';
    case kFieldLogical: return 'L';
    case kFieldDate: return 'D';
    case kFieldTime: return 'T';
    case kFieldBinary: return 'G';
    case kFieldTimestamp: return 'S';
    // A 0 letter makes the writer show its unknown-type box, and TypeOfLetter maps 0 to nothing.
    default: return 0;
  }
}

std::optional<FieldType> TypeOfLetter(char letter) {
  switch (letter) {
    case 'C': return kFieldText;
    case 'F':
    case 'N':
    case 'Q': return kFieldNumeric;
    case 'L': return kFieldLogical;
    case 'D': return kFieldDate;
    case 'T': return kFieldTime;
    case 'G': return kFieldBinary;
    case 'S': return kFieldTimestamp;
    default: return std::nullopt;
  }
}

}  // namespace fl::plugins::palmdb
