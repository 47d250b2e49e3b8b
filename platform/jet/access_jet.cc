#include "platform/jet/access_jet.h"

#include <unistd.h>

#include "platform/base/clock.h"
#include "platform/base/temp.h"
#include "platform/jet/access_mdb.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/error.h"
#include "platform/jet/jet_writer.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

// A working copy in the temporary folder: a reserved name and the SQLite
// file beside it, both removed when the copy goes.
class WorkingCopy {
 public:
  WorkingCopy(int generation, std::string_view locale) {
    try {
      reserved_ = base::MakeTempPath("jet-", ".work");
    } catch (const std::exception&) {
      Raise(kErrDiskIo);
    }
    path_ = reserved_;
    path_ += ".sqlite";
    try {
      driver_ = CreateAccessSqlite(path_, generation, locale, true);
    } catch (...) {
      Remove();
      throw;
    }
  }
  ~WorkingCopy() { Remove(); }
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  Driver& Get() { return *driver_; }

 private:
  void Remove() {
    driver_.reset();
    for (const fs::path& p : {path_, fs::path(path_.string() + "-journal"), reserved_}) {
      if (!p.empty()) ::unlink(p.c_str());
    }
  }
  fs::path reserved_;
  fs::path path_;
  std::unique_ptr<Driver> driver_;
};

class AccessJet final : public Driver {
 public:
  AccessJet(fs::path file, int generation, std::string_view locale)
      : file_(std::move(file)), generation_(generation), copy_(generation, locale) {}
  ~AccessJet() override {
    try {
      Close();
    } catch (...) {
      // The file stays as it was last written; the working copy goes.
    }
  }

  // Fills the working copy from the tables of a database.
  void Load(Driver& from) {
    Driver& to = copy_.Get();
    to.BeginTransaction();
    for (const std::string& name : from.TableNames()) {
      const TableDef def = from.Describe(name);
      to.CreateTable(def);
      for (const Row& r : from.ReadRows(def)) to.Insert(def, r.values);
    }
    to.Commit();
  }

  bool ReadOnly() const override { return false; }
  int Generation() const override { return generation_; }
  std::vector<std::string> TableNames() override { return copy_.Get().TableNames(); }
  TableDef Describe(std::string_view table) override { return copy_.Get().Describe(table); }
  std::vector<Row> ReadRows(const TableDef& table) override { return copy_.Get().ReadRows(table); }

  void CreateTable(const TableDef& table) override {
    copy_.Get().CreateTable(table);
    dirty_ = true;
  }
  void DropTable(const TableDef& table) override {
    copy_.Get().DropTable(table);
    dirty_ = true;
  }
  void SetProperty(const TableDef& table, int field, const Property& property) override {
    copy_.Get().SetProperty(table, field, property);
    dirty_ = true;
  }
  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    CheckRowFits(generation_, table, values);
    const int64_t id = copy_.Get().Insert(table, values);
    dirty_ = true;
    return id;
  }
  void Update(const TableDef& table, int64_t id, const std::vector<Value>& values) override {
    CheckRowFits(generation_, table, values);
    copy_.Get().Update(table, id, values);
    dirty_ = true;
  }
  void Delete(const TableDef& table, int64_t id) override {
    copy_.Get().Delete(table, id);
    dirty_ = true;
  }
  void BeginTransaction() override { copy_.Get().BeginTransaction(); }
  void Commit() override { copy_.Get().Commit(); }
  void Rollback() override { copy_.Get().Rollback(); }

  void Close() override {
    if (!dirty_) return;
    Driver& work = copy_.Get();
    work.Rollback();  // what no transaction committed is not kept
    JetWriter writer(generation_, base::DefaultClock().LocalNow());
    for (const std::string& name : work.TableNames()) {
      const TableDef def = work.Describe(name);
      writer.AddTable(def, work.ReadRows(def));
    }
    writer.WriteTo(file_, true);
    dirty_ = false;
  }

 private:
  fs::path file_;
  int generation_;
  WorkingCopy copy_;
  bool dirty_ = false;
};

}  // namespace

std::unique_ptr<Driver> CreateAccessJet(const fs::path& file, int generation, std::string_view locale) {
  auto driver = std::make_unique<AccessJet>(file, generation, locale);
  JetWriter(generation, base::DefaultClock().LocalNow()).WriteTo(file, false);
  return driver;
}

std::unique_ptr<Driver> OpenAccessJet(const fs::path& file, int generation, bool readOnly) {
  std::unique_ptr<Driver> stored = OpenAccessMdb(file, generation, true);
  if (readOnly) return stored;
  auto driver = std::make_unique<AccessJet>(file, generation, "");
  driver->Load(*stored);
  return driver;
}

}  // namespace fl::jet
