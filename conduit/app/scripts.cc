// Scripts of an application: "RCSS", a u32 code length L and, when L > 0,
// three u16 values and the code.
#include "conduit/app/app_parts.h"

namespace fl::qlapp {

// The tag must be RCSS. A zero length gives an empty script whose three values stay at their
// defaults.
Script ReadScript(DudInput& in) {
  if (in.Tag() != "RCSS") throw ScriptSignatureError();
  Script s;
  const uint32_t length = in.U32();
  if (length == 0) return s;
  s.p = in.U16();
  s.q = in.U16();
  s.r = in.U16();
  const auto code = in.Bytes(length);
  s.code.assign(code.begin(), code.end());
  return s;
}

// Writes an 8-byte head: code offset 8, p, q, the low byte of r and a zero byte, then the code,
// padded to even. Code "ab" gives 10 bytes.
std::vector<uint8_t> WriteScript(const Script& s) {
  if (s.code.empty()) return {};
  RecordBuilder b;
  b.Reserve(Even(8 + s.code.size()));
  b.Put16(0, 8);
  b.Put16(2, s.p);
  b.Put16(4, s.q);
  b.Put8(6, static_cast<uint8_t>(s.r));
  b.PutBytes(8, s.code);
  return b.Take();
}

std::vector<Script> ReadScriptTable(DudInput& in, uint32_t version) {
  // Before version 264 there are always 8 scripts. Each needs at least 8 bytes: the tag and the
  // length.
  const uint16_t count = version >= 264 ? in.U16() : 8;
  in.CheckCount(count, 8, "scripts");
  std::vector<Script> table;
  for (uint16_t i = 0; i < count; ++i) table.push_back(ReadScript(in));
  return table;
}

// Writes a count, then one offset slot per script, then the scripts. Empty scripts keep offset 0:
// two scripts put the first at 2 + 2 * 2 = 6.
std::vector<uint8_t> WriteScriptTable(const std::vector<Script>& table) {
  RecordBuilder b;
  b.Put16(0, static_cast<uint16_t>(table.size()));
  size_t at = 2 + 2 * table.size();
  b.Reserve(at);
  for (size_t i = 0; i < table.size(); ++i) {
    const auto bytes = WriteScript(table[i]);
    if (bytes.empty()) continue;
    b.PutOffset16(2 + 2 * i, at);
    b.PutBytes(at, bytes);
    at += bytes.size();
  }
  return b.Take();
}

}  // namespace fl::qlapp
