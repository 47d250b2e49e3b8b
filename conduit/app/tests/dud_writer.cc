/*
 * Serializes the application-file grammar into an in-memory byte vector. U16, U32, Raw, Tag and
 * Str append to bytes_, and every grammar method is built from them and returns the writer so
 * calls chain. Sections that exist only from some version on are gated on the version given to the
 * constructor, so one writer can produce any version. Counts are written exactly as given and are
 * never compared with what follows, so the caller must issue items in file order itself.
 * SampleApplication assembles a full newest-version file from these pieces.
 */
#include "conduit/app/tests/dud_writer.h"

#include <fstream>
#include <stdexcept>

#include "platform/base/le_fields.h"

namespace fl::qlapp::testing {

DudWriter& DudWriter::U16(uint16_t v) {
  base::le::Append16(bytes_, v);
  return *this;
}

DudWriter& DudWriter::U32(uint32_t v) {
  base::le::Append32(bytes_, v);
  return *this;
}

DudWriter& DudWriter::Raw(std::string_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

DudWriter& DudWriter::Str(std::string_view bytes) {
  // The prefix is the view's byte count, so Str("Hi") appends 02 00 'H' 'i', four bytes in all.
  U16(static_cast<uint16_t>(bytes.size()));
  return Raw(bytes);
}

DudWriter& DudWriter::Header(const DudHeader& h) {
  // The gates below read the writer's version, not h.version.
  const uint32_t v = version_;
  Tag("QLAP").U32(v).U32(h.valueA).Str(h.name).U32(h.flags).U16(h.valueB);
  // From 258 a u16 presence flag comes first, and the second text follows only when the flag is 1.
  if (v >= 258) {
    U16(h.secondText ? 1 : 0);
    if (h.secondText) Str(*h.secondText);
  }
  if (v >= 260) U16(h.valueC).U16(h.valueD).U16(h.valueE);
  if (v >= 262) U16(h.valueF);
  if (v >= 272) U16(h.valueG);
  U32(h.formCount).U32(h.menuBarCount).U32(static_cast<uint32_t>(h.tables.size()));
  for (const DudTable& t : h.tables) {
    Str(t.name).U32(t.v0).U16(t.v4).U32(t.v6).U16(t.v10).U16(static_cast<uint16_t>(t.fields.size()));
    // Five reserved u32s per table, 20 bytes of kUnused32 that the reader must skip.
    for (int i = 0; i < 5; ++i) U32(kUnused32);
    for (const DudField& f : t.fields) {
      std::string name = f.name;
      // resize pads short names with zeros and cuts long ones, so every name takes 32 bytes and
      // every field 44.
      name.resize(32, '\0');
      Raw(name).U16(f.first);
      bytes_.push_back(f.raw0);
      bytes_.push_back(f.raw1);
      U16(f.second).U16(kUnused16).U32(kUnused32);
    }
  }
  if (v >= 261) {
    U16(static_cast<uint16_t>(h.textList.size()));
    for (const auto& t : h.textList) Str(t);
  }
  // At 277 only the first script table follows; at 278 both do.
  if (v >= 277) ScriptTable(h.script1);
  if (v >= 278) ScriptTable(h.script2);
  return *this;
}

DudWriter& DudWriter::Script(const DudScript& s) {
  Tag("RCSS").U32(static_cast<uint32_t>(s.code.size()));
  // An empty script is just the tag and a zero length, eight bytes, with no p, q or r.
  if (!s.code.empty()) U16(s.p).U16(s.q).U16(s.r).Raw(s.code);
  return *this;
}

DudWriter& DudWriter::ScriptTable(const std::vector<DudScript>& table) {
  if (version_ >= 264) {
    U16(static_cast<uint16_t>(table.size()));
  } else if (table.size() != 8) {
    throw std::invalid_argument("a script table before version 264 holds eight scripts");
  }
  for (const auto& s : table) Script(s);
  return *this;
}

DudWriter& DudWriter::Object(const DudObject& o) {
  U32(kUnused32).U16(o.id).U16(o.flags).U16(o.x).U16(o.y).Str(o.s1).Str(o.s2).U32(o.w1).U32(o.w2).U16(o.z);
  U16(static_cast<uint16_t>(o.entries.size()));
  for (const auto& e : o.entries) {
    U32(kUnused32).U16(e.e1).U16(e.e2).U16(e.flags);
    // Bit 0x8000 chooses between the string and e3, and only the chosen one is written.
    if (e.flags & 0x8000) {
      Str(e.text);
    } else {
      U16(e.e3);
    }
  }
  if (version_ >= 257) {
    U16(static_cast<uint16_t>(o.items.size()));
    // itemHead and the items appear only when the count is nonzero.
    if (!o.items.empty()) {
      U16(o.itemHead);
      for (const auto& it : o.items) U32(kUnused32).U16(it.a).U16(it.b).U16(it.c).U32(it.d);
    }
  }
  if (version_ >= 259) Script(o.script);
  return *this;
}

DudWriter& DudWriter::Form(uint16_t h1, uint16_t h2, uint16_t h3, uint16_t h4, uint32_t controls,
                           const std::vector<DudScript>& scripts) {
  Tag("FORM").U16(h1).U16(h2).U16(h3).U16(h4);
  if (version_ >= 259) ScriptTable(scripts);
  return U32(controls);
}

DudWriter& DudWriter::Control(uint16_t type, uint32_t attributes, const std::vector<uint16_t>& values) {
  U16(type).U32(attributes);
  // Missing values become zero and values past the sixth are dropped: {1, 2} gives 1, 2, 0, 0, 0
  // and, from 263, a sixth 0.
  for (size_t i = 0; i < 5; ++i) U16(i < values.size() ? values[i] : 0);
  if (version_ >= 263) U16(values.size() > 5 ? values[5] : 0);
  return *this;
}

DudWriter& DudWriter::MenuBar(uint32_t id, uint16_t menus) { return Tag("MBAR").U32(id).U16(menus); }

DudWriter& DudWriter::Menu(std::string_view title, uint32_t id, bool editItems, uint16_t items) {
  return Tag("MENU").Str(title).U32(id).U16(editItems ? 1 : 0).U16(items);
}

DudWriter& DudWriter::MenuItem(std::string_view text, std::string_view shortcut, uint32_t id, const DudObject& o) {
  Tag("MITM").Str(text).Str(shortcut).U32(id);
  return Object(o);
}

DudWriter& DudWriter::Trailer(std::string_view text, uint32_t value) {
  Str(text).U32(value);
  // The count covers the length prefix, the text and the u32, so Trailer("t", 1) ends with 2 + 1 +
  // 4 = 7.
  return U16(static_cast<uint16_t>(2 + text.size() + 4));
}

void DudWriter::WriteTo(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  // A file that failed to open leaves the stream failed, so that case throws here too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> SampleApplication(uint32_t forms, uint32_t tables) {
  DudWriter w(278);
  DudHeader h;
  h.name = "Sample Orders";
  h.formCount = forms;
  h.menuBarCount = 2;
  h.textList = {"Yes", "No"};
  // Two scripts, counted because the writer's version is past 264; script2 keeps its default
  // single empty script.
  h.script1 = {DudScript{1, 2, 3, "onOpen();"}, DudScript{}};
  for (uint32_t t = 0; t < tables; ++t) {
    DudTable table{"Table " + std::to_string(t), t, 1, 2, 3, {}};
    for (int f = 0; f < 5; ++f) table.fields.push_back({"Field" + std::to_string(f), uint16_t(f), 1, 2, 40});
    h.tables.push_back(table);
  }
  w.Header(h);
  DudObject field;
  field.id = 7;
  field.flags = 2;
  field.s1 = "Name";
  field.s2 = "";
  // The first entry has bit 0x8000 and so carries its text; the second carries e3 = 5 instead.
  field.entries = {{1, 2, 0x8000, 0, "Choice"}, {3, 4, 0, 5, ""}};
  field.script = {4, 5, 6, "validate();"};
  for (uint32_t f = 0; f < forms; ++f) {
    // Three controls are declared, matching the three Control calls below, with one script.
    w.Form(uint16_t(f), 1, 2, 3, 3, {DudScript{1, 1, 1, "show();"}});
    w.Control(4, 0, {1, 2, 3, 4, 5, 6}).Str("Order " + std::to_string(f));
    w.Control(8, 0, {10, 20, 80, 12, 0, 0}).Str("Customer");
    w.Object(field);
    // The bitmap ids cycle through 1000 to 1049, so at most 50 distinct ids appear whatever the
    // form count.
    w.Control(7, 1, {0, 0, 16, 16, 0, 0}).U16(uint16_t(1000 + f % 50)).Str(std::string(64, '\x5A'));
  }
  // Two bars to match menuBarCount, each with a Record menu of two items and an Edit menu of none.
  for (uint32_t bar = 0; bar < 2; ++bar) {
    w.MenuBar(1000 + bar, 2);
    w.Menu("Record", 1, false, 2);
    w.MenuItem("New", "N", 100, DudObject{});
    w.MenuItem("Delete", "D", 101, DudObject{});
    w.Menu("Edit", 2, true, 0);
  }
  w.Trailer("Sample build", 42);
  return w.Take();
}

}  // namespace fl::qlapp::testing
