// Installing a forms-engine application: its application file (".DUD")
// becomes the forms database (type "FORM": the application-info block, one
// record per form, the MENU record) and the resource database (type
// "rsrc": one MBAR resource per menu bar, one Tbmp resource per bitmap),
// written through a table of database operations (app_db_ops.h): the Sync
// Manager during a HotSync, or the PDB file writer for files on disk.
//
// The whole file is read and laid out in memory first (ReadApplication);
// only a file that reads through to its last menu bar reaches the handheld.
// A file that cannot be laid out (a block beyond 64,512 bytes, a header
// that ends early or points outside the file) gets the "Unable to generate"
// box, one that ends inside its forms or menus the numbered "corrupted"
// message; either way nothing is created or deleted on the handheld, an
// existing application stays as it was, and the result is 0 with the
// "Copy app ... FAILED" log line.
//
// A file whose name the code page cannot hold has no databases on the
// handheld (platform/pdb/db_names.h): message 1030 says why, and nothing is created or
// deleted either.
//
// Failures of single forms, records and resources are shown in the error
// dialog as they happen and leave the result 1: the rest of the application
// is installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "conduit/app/app_db_ops.h"
#include "conduit/app/app_parts.h"
#include "conduit/app/app_report.h"
#include "platform/base/font_metrics.h"
#include "platform/pdb/db_names.h"

namespace fl::qlapp {

inline constexpr uint32_t kCreatorLbql = 0x4C42514C;  // "LBQL"
inline constexpr uint32_t kTypeForms = 0x464F524D;    // "FORM"
inline constexpr uint32_t kTypeResources = 0x72737263;  // "rsrc"
inline constexpr uint32_t kTypeMenuBar = 0x4D424152;  // "MBAR"
inline constexpr uint32_t kTypeBitmap = 0x54626D70;   // "Tbmp"
// Option bit 0: the databases get the backup bit.
inline constexpr uint32_t kOptionBackup = 0x1;

// What the command asks for: the file, the creator of the databases, the
// options and the version numbers of the names.
struct AppTarget {
  std::string path;  // UTF-8
  uint32_t creator = kCreatorLbql;
  uint32_t options = 0;
  uint32_t major = 0;
  uint32_t minor = 0;

  // The forms database "E...$NAME" and the resource database "E...#NAME"
  // with their desktop files (platform/pdb/db_names.h); both refused when the file's name
  // has a character the code page cannot hold.
  DbNamesResult FormsDb() const;
  DbNamesResult ResourceDb() const;
};

// One thing to do on the handheld, in order: show a message or write a
// record (record id 0) or a resource (type, id).
struct AppStep {
  bool write = false;
  AppMessage message{};
  std::vector<uint8_t> bytes;
  uint32_t type = 0;
  uint16_t id = 0;
};

struct FormSummary {
  bool written = false;
  AppMessage failure{};
  std::vector<ControlSummary> controls;
  size_t recordSize = 0;
};

struct AppBuild {
  enum class Outcome {
    kOk,
    kNotAnApplication,      // 1010
    kIncompatibleVersion,   // 1020
    kUnableToGenerate,      // the message box
    kCorrupted,             // `fatal`: the file ended inside a form or a menu bar
  };
  Outcome outcome = Outcome::kOk;
  AppMessage fatal{};
  std::string cause;  // what ended the reading, for a person
  AppHeader header;
  std::vector<AppMessage> headerMessages;  // shown after the forms database is made
  std::vector<uint8_t> appInfo;
  std::vector<AppStep> formSteps;      // forms and the MENU record
  std::vector<AppStep> resourceSteps;  // MBAR and Tbmp resources
  std::vector<FormSummary> forms;
  std::vector<MenuBar> menuBars;
};

// Reads the whole application file and lays out both databases.
AppBuild ReadApplication(std::span<const uint8_t> file, const AppTarget& target,
                         const base::TextMeasurer& font = base::MenuFontMetrics());

// Writes a read application through `ops`: 1, or 0 after a fatal outcome.
int32_t ApplyApplication(const AppBuild& build, const AppTarget& target, AppDbOps& ops, AppReporter& reporter);

// Reads the file (1000 when it cannot be opened) and applies it.
int32_t InstallApplication(const AppTarget& target, AppDbOps& ops, AppReporter& reporter,
                           const base::TextMeasurer& font = base::MenuFontMetrics());

}  // namespace fl::qlapp
