/*
 * Turns a commit journal into bytes and back, and decides whether its steps stay inside one
 * table's set of files. EncodeJournal appends the magic, anchor, step count and each step's names
 * and identities through the little-endian helpers, then a hash of all of it. DecodeJournal checks
 * the magic and the hash first. It then walks the same fields with one read offset that each Get
 * helper advances, and applies KeepsTableSet only after the body is wholly consumed. The encoder
 * asserts both the rule and an exact round trip, so any change to the layout must be made on both
 * sides.
 */
#include "platform/base/journal_codec.h"

#include <cassert>
#include <cstdint>

#include "platform/base/le_fields.h"
#include "platform/base/paths.h"
#include "platform/base/temporaries.h"
#include "platform/base/text.h"

namespace fl::base {
namespace {

// A header that starts with kMagicStem but differs from this one marks an older layout, which
// DecodeJournal refuses with a reason of its own.
constexpr std::string_view kMagic = "FLJOURNAL3\n";
// The start of every layout of a journal, the older ones included.
constexpr std::string_view kMagicStem = "FLJOURNAL";
// No journal of ours holds a name longer than a file name may be.
constexpr size_t kMaxName = 255;

// 32-bit FNV-1a: each byte is xored in, then the value is multiplied. Unsigned arithmetic wraps,
// so every step stays modulo 2^32.
uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The le:: readers check no bounds, so each caller confirms the bytes remain before it reads
// through this pointer.
const uint8_t* Bytes(std::string_view s, size_t at) { return reinterpret_cast<const uint8_t*>(s.data()) + at; }

void Put16(std::string& out, uint16_t v) {
  uint8_t b[2];
  le::Put16(b, v);
  out.append(reinterpret_cast<const char*>(b), 2);
}

void Put32(std::string& out, uint32_t v) {
  uint8_t b[4];
  le::Put32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

// Low half first, then high, so all 8 bytes are little-endian; GetId reassembles the halves in the
// same order.
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

void PutId(std::string& out, const FileId& id) {
  Put64(out, id.dev);
  Put64(out, id.ino);
}

// On fewer than 16 remaining bytes it returns false with `at` and `id` untouched; otherwise it
// fills dev and ino and moves `at` past them.
bool GetId(std::string_view in, size_t& at, FileId& id) {
  if (in.size() - at < 16) return false;
  id.dev = le::Get32(Bytes(in, at)) | (static_cast<uint64_t>(le::Get32(Bytes(in, at + 4))) << 32);
  id.ino = le::Get32(Bytes(in, at + 8)) | (static_cast<uint64_t>(le::Get32(Bytes(in, at + 12))) << 32);
  at += 16;
  return true;
}

void PutName(std::string& out, std::string_view name) {
  // A name of at most kMaxName (255) bytes always fits the 2-byte length; a longer one would be
  // cut by the cast.
  assert(name.size() <= kMaxName);
  Put16(out, static_cast<uint16_t>(name.size()));
  out += name;
}

// Reads one name at `at` of `in`; false when it does not fit or is no plain
// file name.
bool GetName(std::string_view in, size_t& at, std::string& name) {
  if (in.size() - at < 2) return false;
  const uint16_t n = le::Get16(Bytes(in, at));
  at += 2;
  // A length above kMaxName is refused even when the bytes are present, so the decoder enforces
  // the same bound the encoder asserts.
  if (n > kMaxName || in.size() - at < n) return false;
  name.assign(in.substr(at, n));
  at += n;
  // The name is consumed before the plain-name test, so on false `at` already lies past it; every
  // caller abandons the decode on false.
  return IsPlainFileName(name);
}

std::optional<Journal> Refuse(std::string* why, std::string_view reason) {
  if (why) *why = std::string(reason);
  return std::nullopt;
}

bool IsDbaseName(std::string_view name) { return HasExtension(name, ".dbf"); }

bool IsTextTableName(std::string_view name) {
  for (std::string_view ext : {".csv", ".txt", ".tab", ".asc"}) {
    if (HasExtension(name, ext)) return true;
  }
  return false;
}

bool IsSchemaName(std::string_view name) { return EqualsIgnoringCase(name, "schema.ini"); }

}  // namespace

bool IsCommittedTableName(std::string_view name) {
  return IsDbaseName(name) || IsTextTableName(name) || HasExtension(name, ".xls");
}

// For anchor "orders.dbf", "orders.dbt" is in the set and "other.dbt" is not. For anchor "a.csv",
// only "a.csv" and schema.ini are. For an ".xls" anchor, only the anchor itself is.
bool InTableSet(std::string_view anchor, std::string_view name) {
  if (!IsCommittedTableName(anchor)) return false;
  if (EqualsIgnoringCase(name, anchor)) return true;
  if (IsTextTableName(anchor)) return IsSchemaName(name);
  return IsDbaseName(anchor) && HasExtension(name, ".dbt") &&
         EqualsIgnoringCase(StripExtension(name), StripExtension(anchor));
}

bool KeepsTableSet(const Journal& journal) {
  if (!IsPlainFileName(journal.anchor) || !IsCommittedTableName(journal.anchor)) return false;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& s = journal.steps[i];
    if (!IsPlainFileName(s.to) || !InTableSet(journal.anchor, s.to)) return false;
    // A rename may move only a temporary made for its own target, so recovery never renames an
    // arbitrary file over a table.
    if (s.op == 'R' && !IsTemporaryOf(s.from, s.to)) return false;
    // schema.ini holds the columns of every text table of its folder: it is
    // replaced, never removed.
    if (s.op == 'D' && (!s.from.empty() || s.fromId != FileId{} || !s.toId || IsSchemaName(s.to))) return false;
    // Reached only for an op other than 'R' or 'D', which are the only steps the codec can encode.
    if (s.op != 'R' && s.op != 'D') return false;
    // Compares each step with all earlier ones. It refuses two steps with one target, and two
    // renames from one temporary.
    for (size_t k = 0; k < i; ++k) {
      if (journal.steps[k].to == s.to || (s.op == 'R' && journal.steps[k].from == s.from)) return false;
    }
  }
  return true;
}

std::string EncodeJournal(const Journal& journal) {
  // Both the rule and the round trip are asserted: callers must hand over only journals that
  // KeepsTableSet accepts.
  assert(KeepsTableSet(journal));
  std::string out(kMagic);
  PutName(out, journal.anchor);
  Put32(out, static_cast<uint32_t>(journal.steps.size()));
  for (const JournalStep& s : journal.steps) {
    out += s.op;
    if (s.op == 'R') {
      PutName(out, s.from);
      PutId(out, s.fromId);
    }
    PutName(out, s.to);
    // Only a rename carries the existed flag. A removal always has a toId under the rule, so its
    // identity follows directly, and the decoder assumes it.
    if (s.op == 'R') out += static_cast<char>(s.toId ? 1 : 0);
    if (s.toId) PutId(out, *s.toId);
  }
  // The hash covers the magic as well, every byte written so far.
  Put32(out, Fnv1a(out));
  assert(DecodeJournal(out) == journal);
  return out;
}

std::optional<Journal> DecodeJournal(std::string_view in, std::string* why) {
  // 10 bytes are the least any journal has: a 2-byte anchor length, a 4-byte count and the 4-byte
  // check. This also keeps the substr and the read of the check in range.
  if (in.size() < kMagic.size() + 10 || in.substr(0, kMagic.size()) != kMagic) {
    if (in.substr(0, kMagicStem.size()) == kMagicStem) {
      return Refuse(why, "it is a journal of an older version of this product");
    }
    return Refuse(why, "it is not a journal this product wrote");
  }
  // The last 4 bytes are the check. Every field is read from `body`, so no field can run into the
  // check.
  const std::string_view body = in.substr(0, in.size() - 4);
  if (le::Get32(Bytes(in, body.size())) != Fnv1a(body)) return Refuse(why, "it is not a journal written whole");
  size_t at = kMagic.size();
  Journal j;
  if (!GetName(body, at, j.anchor) || body.size() - at < 4) return Refuse(why, "it is not a journal written whole");
  const uint32_t count = le::Get32(Bytes(body, at));
  at += 4;
  // The count is not trusted for a reservation. Each step consumes at least its op byte, and the
  // guard below stops the loop at the end of the body.
  for (uint32_t i = 0; i < count; ++i) {
    if (at >= body.size()) return Refuse(why, "it is not a journal written whole");
    JournalStep s;
    s.op = body[at++];
    if (s.op != 'R' && s.op != 'D') return Refuse(why, "it names a step this product never takes");
    if (s.op == 'R' && !GetName(body, at, s.from)) return Refuse(why, "it names a file outside its folder");
    if (s.op == 'R' && !GetId(body, at, s.fromId)) return Refuse(why, "it is not a journal written whole");
    if (!GetName(body, at, s.to)) return Refuse(why, "it names a file outside its folder");
    bool existed = true;
    if (s.op == 'R') {
      // A flag other than 0 or 1 is refused, so every accepted journal re-encodes to the same
      // bytes.
      if (at >= body.size() || static_cast<uint8_t>(body[at]) > 1) return Refuse(why, "it is not a journal written whole");
      existed = body[at++] == 1;
    }
    if (existed) {
      s.toId.emplace();
      if (!GetId(body, at, *s.toId)) return Refuse(why, "it is not a journal written whole");
    }
    j.steps.push_back(std::move(s));
  }
  // Bytes left over after the last step make the journal as untrusted as missing ones.
  if (at != body.size()) return Refuse(why, "it is not a journal written whole");
  for (const JournalStep& s : j.steps) {
    // KeepsTableSet would refuse this as well; checking it first gives the more specific reason.
    if (s.op == 'D' && IsSchemaName(s.to)) {
      return Refuse(why, "it removes " + s.to + ", which holds the columns of every text table of its folder");
    }
  }
  if (!KeepsTableSet(j)) return Refuse(why, IsCommittedTableName(j.anchor) ? "its steps reach files outside the table " + j.anchor
                                                                    : "it names " + j.anchor + ", which is no table this product writes");
  return j;
}

namespace testing {
// Reports only the step count, so a fuzz target exercises the whole decoder without comparing
// journals.
std::optional<size_t> JournalStepCount(std::string_view bytes) {
  const auto j = DecodeJournal(bytes);
  if (!j) return std::nullopt;
  return j->steps.size();
}
}  // namespace testing

}  // namespace fl::base
