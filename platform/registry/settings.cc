/*
 * Implements the application/section/key settings on one settings table of the shared store, each
 * row holding the three names and a text value. Each function checks its names and then runs one
 * SQL statement inside internal::Run, as a read or a write as needed. Rows are ordered by id, so
 * listings follow first-written order. Deletes tell a missing target from the row count of
 * sqlite3_changes, and GetSetting is ReadSetting with every failure turned into the default.
 */
#include "platform/registry/settings.h"

#include "platform/registry/store_internal.h"

namespace fl::registry {
namespace {

using internal::Connection;
using internal::Mode;
using internal::Run;
using internal::Statement;

// Runs internal::ValidName on each argument; callers with fewer names leave the rest at their
// defaults.
bool ValidNames(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  return internal::ValidName(a) && internal::ValidName(b) && internal::ValidName(c);
}

Status NotFound(std::string_view what) { return Status::Error(kFileNotFound, std::string(what) + " does not exist"); }

std::string Describe(std::string_view app, std::string_view section, std::string_view key) {
  std::string s = "the setting \"";
  s.append(app).append("\" / \"").append(section).append("\" / \"").append(key).append("\"");
  return s;
}

}  // namespace

Result<std::optional<std::string>> ReadSetting(std::string_view app, std::string_view section,
                                               std::string_view key) {
  if (!ValidNames(app, section, key)) return internal::InvalidName("a setting name");
  std::optional<std::string> value;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    Statement q(c, "SELECT value FROM settings WHERE app = ?1 AND section = ?2 AND name = ?3");
    q.Bind(1, app).Bind(2, section).Bind(3, key);
    // With no row, value stays empty, and the status is still Ok.
    if (q.Step()) value = q.Text(0);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return value;
}

std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view default_value) {
  Result<std::optional<std::string>> r = ReadSetting(app, section, key);
  // A failed read and a missing setting both give the default.
  if (r.ok() && r->has_value()) return **r;
  return std::string(default_value);
}

Status SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view value) {
  if (!ValidNames(app, section, key)) return internal::InvalidName("a setting name");
  return Run(Mode::kWrite, [&](Connection& c) {
    // A new key takes the spelling the application and section already have.
    Statement q(c,
                "INSERT INTO settings(app, section, name, value) VALUES("
                " COALESCE((SELECT app FROM settings WHERE app = ?1 ORDER BY id LIMIT 1), ?1),"
                " COALESCE((SELECT section FROM settings WHERE app = ?1 AND section = ?2"
                "           ORDER BY id LIMIT 1), ?2),"
                " ?3, ?4)"
                " ON CONFLICT(app, section, name) DO UPDATE SET value = excluded.value");
    // Each COALESCE takes the spelling of the oldest matching row and falls back to the caller's
    // text when there is none. On conflict only value changes, so the row keeps its id, and with
    // it its place, and its names.
    q.Bind(1, app).Bind(2, section).Bind(3, key).Bind(4, value);
    q.Run();
    return Status::Ok();
  });
}

Status DeleteSetting(std::string_view app, std::string_view section, std::string_view key) {
  if (!ValidNames(app, section, key)) return internal::InvalidName("a setting name");
  return Run(Mode::kWrite, [&](Connection& c) {
    Statement q(c, "DELETE FROM settings WHERE app = ?1 AND section = ?2 AND name = ?3");
    q.Bind(1, app).Bind(2, section).Bind(3, key);
    q.Run();
    // sqlite3_changes is the row count of this DELETE; zero means the setting did not exist.
    return sqlite3_changes(c.db()) > 0 ? Status::Ok() : NotFound(Describe(app, section, key));
  });
}

Status DeleteSettingSection(std::string_view app, std::string_view section) {
  if (!ValidNames(app, section)) return internal::InvalidName("a setting name");
  return Run(Mode::kWrite, [&](Connection& c) {
    Statement q(c, "DELETE FROM settings WHERE app = ?1 AND section = ?2");
    q.Bind(1, app).Bind(2, section);
    q.Run();
    // Zero rows deleted means the section held no settings.
    return sqlite3_changes(c.db()) > 0
               ? Status::Ok()
               : NotFound("the settings section \"" + std::string(app) + "\" / \"" + std::string(section) + "\"");
  });
}

Status DeleteSettingApplication(std::string_view app) {
  if (!ValidNames(app)) return internal::InvalidName("a setting name");
  return Run(Mode::kWrite, [&](Connection& c) {
    Statement q(c, "DELETE FROM settings WHERE app = ?1");
    q.Bind(1, app);
    q.Run();
    return sqlite3_changes(c.db()) > 0 ? Status::Ok()
                                       : NotFound("the settings application \"" + std::string(app) + "\"");
  });
}

Result<SettingPairs> GetAllSettings(std::string_view app, std::string_view section) {
  if (!ValidNames(app, section)) return internal::InvalidName("a setting name");
  SettingPairs pairs;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    // A re-save updates the row in place, while a delete followed by a save inserts a new, higher
    // id, so that key moves to the end.
    Statement q(c, "SELECT name, value FROM settings WHERE app = ?1 AND section = ?2 ORDER BY id");
    q.Bind(1, app).Bind(2, section);
    while (q.Step()) pairs.emplace_back(q.Text(0), q.Text(1));
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return pairs;
}

Result<std::vector<std::string>> ListSettingApplications() {
  std::vector<std::string> names;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    // Groups the rows by application and sorts the groups by their smallest id. Rows 3 "B", 5 "A"
    // and 7 "B" give B, then A. Only ORDER BY 2 reads the min(id) column.
    Statement q(c, "SELECT app, min(id) FROM settings GROUP BY app ORDER BY 2");
    while (q.Step()) names.push_back(q.Text(0));
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return names;
}

Result<std::vector<std::string>> ListSettingSections(std::string_view app) {
  if (!ValidNames(app)) return internal::InvalidName("a setting name");
  std::vector<std::string> names;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    // The same first-appearance order as ListSettingApplications, over the rows of one
    // application.
    Statement q(c, "SELECT section, min(id) FROM settings WHERE app = ?1 GROUP BY section ORDER BY 2");
    q.Bind(1, app);
    while (q.Step()) names.push_back(q.Text(0));
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return names;
}

}  // namespace fl::registry
