// The dBase tables the whole-HotSync tests send through the handheld, made
// by python3-dbf (an independent writer), so the product never reads only
// what it wrote itself. python3-dbf writes no number column of 20 digits:
// that table is made byte by byte here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fl::e2e {

// A python3 script that writes the dBase table named by its argument: three
// rows of every dBase column kind the converters carry, one of them blank,
// one with a character outside ASCII.
inline constexpr const char* kMakeOrdersDbf =
    "import datetime, sys, dbf\n"
    "t = dbf.Table(sys.argv[1], 'NAME C(20); QTY N(5,0); PRICE N(8,2); PAID L; DUE D', codepage='cp1252')\n"
    "t.open(dbf.READ_WRITE)\n"
    "t.append(('Pencils', 12, 1.25, True, datetime.date(2026, 3, 14)))\n"
    "t.append(('Caf\\xe9 au lait', -3, 0.05, False, datetime.date(1999, 12, 31)))\n"
    "t.append(('', 0, 0, False, None))\n"
    "t.close()\n";

// A python3 script that writes, for each pair of arguments PATH VALUE, the
// dBase table PATH of two rows: ("Pencils", 12) and (VALUE, -3).
inline constexpr const char* kMakeNamedDbfs =
    "import sys, dbf\n"
    "for path, value in zip(sys.argv[1::2], sys.argv[2::2]):\n"
    "  t = dbf.Table(path, 'NAME C(30); QTY N(5,0)', codepage='cp1252')\n"
    "  t.open(dbf.READ_WRITE)\n"
    "  t.append(('Pencils', 12)); t.append((value, -3))\n"
    "  t.close()\n";

// The bytes of a dBase table of one column BIG, N 20,0, and a row for each
// cell (its 20 characters as the file holds them), no memo file.
inline std::vector<uint8_t> BigNumberDbf(const std::vector<std::string>& cells) {
  std::vector<uint8_t> dbf(65, 0);
  dbf[0] = 0x03;
  dbf[4] = static_cast<uint8_t>(cells.size());
  dbf[8] = 65;
  dbf[10] = 21;
  std::memcpy(&dbf[32], "BIG", 3);
  dbf[43] = 'N';
  dbf[48] = 20;
  dbf[64] = 0x0D;
  for (const std::string& cell : cells) {
    dbf.push_back(' ');
    dbf.insert(dbf.end(), cell.begin(), cell.end());
  }
  dbf.push_back(0x1A);
  return dbf;
}

}  // namespace fl::e2e
