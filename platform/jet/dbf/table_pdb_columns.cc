#include "platform/jet/dbf/table_pdb_columns.h"

#include <algorithm>

namespace fl::jet::dbf {

namespace {

TablePdbColumnPlan Columns(char letter, int32_t size, int32_t decimals) {
  switch (letter) {
    case 'C':
      if (size >= 1 && size <= 253) return {'C', size, 0, false};
      return {'M', kMemoColumnWidth, 0, true};
    case 'L': return {'L', 1, 0, false};
    case 'N': return {'N', std::max(size, kInt32Width), 0, false};
    case 'Q': return {'N', std::max(size, kInt64Width), 0, false};
    case 'F': return {'N', std::max(size, kDoubleWidth), decimals, false};
    case 'S': return {'N', kInt64Width, 0, false};
    case 'D': return {'D', 8, 0, false};
    case 'T': return {'C', 8, 0, false};
    case 'G': return {'G', kMemoColumnWidth, 0, true};
    default: return {'M', kMemoColumnWidth, 0, true};
  }
}

uint8_t TagType(char letter) {
  switch (letter) {
    case 'N':
    case 'Q':
    case 'F': return kTagNumber;
    case 'L': return kTagLogical;
    case 'D': return kTagDate;
    case 'T': return kTagTime;
    case 'G': return kTagBinary;
    case 'S': return kTagTimestamp;
    default: return kTagText;  // C, and a letter the handheld's table PDB reader takes as text
  }
}

}  // namespace

TablePdbColumnPlan PlanTablePdbColumn(char letter, int32_t size, int32_t decimals) {
  // The size of a number column is the low byte of the descriptor's 16
  // bits, as the forms engine's import reads it.
  const bool number = letter == 'N' || letter == 'Q' || letter == 'F' || letter == 'S';
  if (number) size &= 0xFF;
  TablePdbColumnPlan plan = Columns(letter, size, decimals);
  const uint8_t type = TagType(letter);
  plan.tag = {type, 'M', 'L', 'Q'};
  // A number widened past the handheld's size keeps that size in the tag,
  // so the column goes back to the handheld as it came.
  if (number && plan.width != size) plan.tag = {type, 'M', static_cast<uint8_t>(size), kTagWidened};
  return plan;
}

}  // namespace fl::jet::dbf
