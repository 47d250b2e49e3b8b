/*
 * Tests the JSON writer. JsonString and JsonObject produce quoted, escaped text that strict
 * readers accept, with broken UTF-8 repaired. JsonNumber writes numbers so they read back as the
 * same value, and writes non-finite ones as null. JsonObject writes fields in call order until
 * Close. The last test has Python read a written file as an outside check.
 */
#include "platform/base/atomic_file.h"
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"

namespace fl::base {
namespace {

TEST(Json, TextsFollowOneRule) {
  struct Row {
    std::string in;
    std::string literal;
  };
  const std::vector<Row> rows = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001f\\u0000\""},
      {"\x7f", "\"\x7f\""},
      // Well-formed UTF-8 passes through: Café, €, Ω, an emoji.
      {"Caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80",
       "\"Caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80\""},
      // Every byte outside a well-formed character is one U+FFFD, whatever
      // the rest of the text: Windows-1252 bytes, a cut sequence, an
      // encoded surrogate, an overlong form.
      {"Caf\xE9", "\"Caf\xEF\xBF\xBD\""},
      {"\xC3\xA9\xFF", "\"\xC3\xA9\xEF\xBF\xBD\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(JsonString(row.in), row.literal) << ::testing::PrintToString(row.in);
  }
  // ValidUtf8 does the same repair without quoting: the lone 0xE9 becomes EF BF BD and the "!"
  // after it survives.
  EXPECT_EQ(ValidUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(ValidUtf8("Caf\xE9!"), "Caf\xEF\xBF\xBD!");
}

TEST(Json, NumbersReadBackAsTheSameNumber) {
  // Whole doubles lose their fraction and 0.1 stays short. The float 0.1f also comes out as "0.1".
  EXPECT_EQ(JsonNumber(2.0), "2");
  EXPECT_EQ(JsonNumber(0.1), "0.1");
  EXPECT_EQ(JsonNumber(0.1f), "0.1");
  EXPECT_EQ(JsonNumber(-1.5e300), "-1.5e+300");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
  // This magnitude is one past 2^53, beyond what a double holds exactly, so JsonInteger must print
  // the integer digits as given.
  EXPECT_EQ(JsonInteger(-9007199254740993), "-9007199254740993");
}

TEST(Json, ObjectsKeepTheirOrder) {
  JsonObject o;
  // Texts repairs each item as JsonString does, and Json inserts its argument unquoted as raw
  // JSON.
  o.Text("t", "x").Integer("i", -3).Number("n", 0.5).Bool("b", true).Null("z")
      .Texts("l", {"a", "\xE9"}).Json("o", "{}");
  EXPECT_EQ(o.Close(), R"({"t":"x","i":-3,"n":0.5,"b":true,"z":null,"l":["a","�"],"o":{}})");
  EXPECT_EQ(JsonObject().Close(), "{}");
}

// Python's json module, a strict reader, reads every text back.
TEST(Json, PythonReadsWhatIsWritten) {
  const std::vector<std::string> texts = {"Caf\xC3\xA9", "\xE2\x82\xAC", "\xCE\xA9",
                                          "\xF0\x9F\x98\x80", "bad \xE9\xFF\xC3",
                                          std::string("nul \x00 tab \t", 11)};
  JsonObject o;
  o.Texts("texts", texts).Number("nan", std::nan(""));
  ScopedTempDir dir;
  const std::filesystem::path file = dir.Path() / "texts.json";
  WriteFileAtomic(file, std::string_view(o.Close()));
  const std::string command =
      "/usr/bin/python3 -c \"import json,sys\n"
      "r = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "print(' | '.join(r['texts']).encode('utf-8').hex(), r['nan'])\" '" +
      file.string() + "' 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  std::string want;
  // The expected text joins ValidUtf8 of each input as the script does, then hex-encodes it so
  // NUL, tab and replacement bytes compare exactly. NaN must read back as None.
  for (size_t i = 0; i < texts.size(); ++i) want += (i ? " | " : "") + ValidUtf8(texts[i]);
  std::string hex;
  for (const char c : want) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[static_cast<uint8_t>(c) >> 4];
    hex += kHex[static_cast<uint8_t>(c) & 15];
  }
  EXPECT_EQ(out, hex + " None\n");
}

}  // namespace
}  // namespace fl::base
