#include "platform/jet/dbf/table_pdb_columns.h"

#include <algorithm>

namespace fl::jet::dbf {

TablePdbColumnPlan PlanTablePdbColumn(char letter, int32_t size, int32_t decimals) {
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

}  // namespace fl::jet::dbf
