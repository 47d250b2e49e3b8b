// The pieces of an application file and how each is written: scripts,
// object blocks, the header with its tables, the forms with their controls,
// and the menu bars. Each reader takes the next items of the file
// (dud_input.h); each writer lays out the big-endian structure the handheld
// forms engine reads, inside the 64,512-byte limit (record_builder.h).
//
// The meaning of most values (header values A to G, control attributes,
// object fields) belongs to the forms engine on the handheld; they are
// copied, never interpreted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conduit/app/app_report.h"
#include "conduit/app/dud_input.h"
#include "conduit/app/record_builder.h"
#include "platform/base/font_metrics.h"

namespace fl::qlapp {

inline constexpr uint32_t kOldestVersion = 54;  // versions up to 53 are refused

// A script whose tag is not "RCSS" (message 1250).
class ScriptSignatureError : public std::runtime_error {
 public:
  ScriptSignatureError() : std::runtime_error("wrong script signature") {}
};

// ---- scripts (scripts.cc) ----
struct Script {
  uint16_t p = 0, q = 0, r = 0;
  std::vector<uint8_t> code;  // empty: no script
};
Script ReadScript(DudInput& in);
// The written script: 8, P, Q, low byte of R, 0, the code, padded to even;
// nothing for an empty one.
std::vector<uint8_t> WriteScript(const Script& s);
// A script table: a u16 count from version 264 on, eight scripts before.
std::vector<Script> ReadScriptTable(DudInput& in, uint32_t version);
// k, k offsets (0 for an empty script), then the scripts.
std::vector<uint8_t> WriteScriptTable(const std::vector<Script>& table);

// ---- object blocks (object_block.cc) ----
struct ObjectEntry {
  uint16_t e1 = 0, e2 = 0, flags = 0, e3 = 0;
  std::string text;  // when flags has 0x8000
};
struct ObjectItem {
  uint16_t a = 0, b = 0, c = 0;
  uint32_t d = 0;
};
struct ObjectBlock {
  uint16_t id = 0, flags = 0, x = 0, y = 0, z = 0;
  std::string s1, s2;
  uint32_t w1 = 0, w2 = 0;
  std::vector<ObjectEntry> entries;
  uint16_t itemHead = 0;  // K
  std::vector<ObjectItem> items;
  Script script;
};
ObjectBlock ReadObjectBlock(DudInput& in, uint32_t version);
std::vector<uint8_t> WriteObjectBlock(const ObjectBlock& o, uint32_t version);

// ---- the header, tables and application-info block (app_header.cc) ----
struct AppField {
  std::array<uint8_t, 32> name{};
  uint16_t first = 0;
  std::array<uint8_t, 2> raw{};
  uint16_t second = 0;
};
struct AppTable {
  std::string name;  // code-page bytes
  uint32_t v0 = 0;
  uint16_t v4 = 0;
  uint32_t v6 = 0;
  uint16_t v10 = 0;
  std::vector<AppField> fields;
};
struct AppHeader {
  uint32_t version = 0;
  uint32_t valueA = 0;
  std::string name;
  uint32_t flags = 0;
  uint16_t valueB = 0;
  std::optional<std::string> secondText;
  uint16_t valueC = 0, valueD = 0, valueE = 0, valueF = 0, valueG = 0;
  uint32_t formCount = 0, menuBarCount = 0;
  std::vector<AppTable> tables;
  std::optional<std::vector<std::string>> textList;
  std::optional<std::vector<Script>> script1, script2;
  std::optional<std::string> trailerText;
  uint32_t trailerValue = 0;
};
inline constexpr uint32_t kFlagTablesUseLbqe = 0x400;

// Reads what follows the tag and the version (h.version set by the caller)
// up to the first form, and the trailer at the end of the file.
void ReadHeaderBody(DudInput& in, AppHeader& h);
// The application-info block. Table directory names use creator LBQE when
// the flags hold 0x400, else `creator`.
std::vector<uint8_t> BuildAppInfoBlock(const AppHeader& h, uint32_t creator, uint32_t major, uint32_t minor);

// ---- forms and controls (forms.cc) ----
// A form that fails: its record is not written (message 1040 or 1100).
struct FormFailure {
  AppMessage code;
};
struct HeldBitmap {
  uint16_t id = 0;
  std::vector<uint8_t> bytes;
};
struct ControlSummary {
  uint16_t type = 0;
  uint16_t entrySize = 0;
};
// Reads one form and lays out its record. Throws FormFailure,
// ScriptSignatureError (the form fails too) and DudFileError (the file
// ended). Bitmaps of bitmap controls are appended to `bitmaps` as they come;
// `controls`, when given, receives each control's type and entry size.
std::vector<uint8_t> CopyForm(DudInput& in, uint32_t version, const std::string& resourceDbName,
                              std::vector<HeldBitmap>& bitmaps, std::vector<ControlSummary>* controls);

// ---- menus (menus.cc) ----
struct MenuItem {
  std::string text, shortcut;  // code-page bytes; an empty shortcut is none
  uint16_t id = 0;
};
struct Menu {
  std::string title;
  uint32_t id = 0;
  bool editItems = false;
  std::vector<MenuItem> items;
};
struct MenuBar {
  uint32_t id = 0;
  std::vector<Menu> menus;
};
struct MenuCopy {
  std::vector<uint8_t> record;  // the MENU record
  std::vector<MenuBar> bars;
};
// Reads `count` menu bars. A wrong tag throws FormFailure with 1440, 1450 or
// 1460; the MENU record that passes the limit throws RecordOverflow.
MenuCopy CopyMenuBars(DudInput& in, uint32_t version, uint32_t count);
// The MBAR resource of one bar, the standard edit items appended to the
// menus that ask for them, widths from `font`.
std::vector<uint8_t> BuildMenuBarResource(const MenuBar& bar, const base::TextMeasurer& font);

}  // namespace fl::qlapp
