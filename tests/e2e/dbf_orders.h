// The dBase table the whole-HotSync tests send through the handheld, made
// by python3-dbf (an independent writer), so the product never reads only
// what it wrote itself.
#pragma once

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

}  // namespace fl::e2e
