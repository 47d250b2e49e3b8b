#include "platform/jet/access_mdb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/jet/error.h"
#include "platform/jet/jet_snapshot.h"
#include "platform/jet/mdb_reader.h"
#include "platform/jet/reader_child.h"
#include "platform/jet/streamed_rows.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

// A Jet file read through libmdb: every write raises 3027, naming the file
// when Access wrote it; there are no transactions to keep.
class ReadOnlyJetFile : public Driver {
 public:
  ReadOnlyJetFile(fs::path file, int generation, bool ours)
      : file_(std::move(file)), generation_(generation), ours_(ours) {}

  bool ReadOnly() const override { return true; }
  int Generation() const override { return generation_; }

  void CreateTable(const TableDef&) override { Refuse(); }
  void DropTable(const TableDef&) override { Refuse(); }
  void SetProperty(const TableDef&, int, const Property&) override { Refuse(); }
  int64_t Insert(const TableDef&, const std::vector<Value>&) override { Refuse(); }
  void Update(const TableDef&, int64_t, const std::vector<Value>&) override { Refuse(); }
  void Delete(const TableDef&, int64_t) override { Refuse(); }
  void BeginTransaction() override {}
  void Commit() override {}
  void Rollback() override {}

 protected:
  [[noreturn]] void Refuse() const {
    if (ours_) Raise(kErrReadOnly);
    RaiseBecause(kErrReadOnly, "'" + file_.string() + "' was written by Access and is opened read-only.");
  }

  fs::path file_;
  int generation_;
  bool ours_;
};

// The most bytes the definitions may take, and the longest frame of rows
// (whole rows: one value may be 1 GB).
constexpr size_t kMaxDefinitionBytes = size_t{64} << 20;
constexpr size_t kMaxFrameBytes = (size_t{1} << 30) + (size_t{64} << 20);
constexpr size_t kMaxEndTextBytes = 65536;

// The open file the children read, so every child of one database reads
// the same file even when another is renamed over its path meanwhile.
class ReadSource {
 public:
  explicit ReadSource(fs::path file) : file_(std::move(file)) {
    fd_ = base::OpenRegularForReading(file_);
    if (fd_ < 0) Raise(kErrUnrecognizedFormat, file_.string());
  }
  ~ReadSource() { ::close(fd_); }
  ReadSource(const ReadSource&) = delete;
  ReadSource& operator=(const ReadSource&) = delete;
  const fs::path& File() const { return file_; }
  int Descriptor() const { return fd_; }
  // The path a child opens: the inherited descriptor where /proc shows it.
  std::string ChildPath() const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::access(self.c_str(), R_OK) == 0 ? self : file_.string();
  }

 private:
  fs::path file_;
  int fd_;
};

// Sends a table's rows from `skip` on, ended by the end frame (which
// carries a Jet error raised on the way).
void SendRows(MdbReader& reader, int fd, const TableDef& def, int64_t skip) {
  try {
    reader.Stream(def, skip, [&](std::string_view frame) {
      if (!WriteAll(fd, frame)) ::_exit(1);
    });
  } catch (const com::ComError& e) {
    if (!WriteAll(fd, EndFrame(e.Number(), e.Description()))) ::_exit(1);
    return;
  }
  if (!WriteAll(fd, EndFrame(0, ""))) ::_exit(1);
}

// A request for rows to the child that read the definitions: the table's
// place among them and the rows to skip.
struct RowsRequest {
  uint32_t table = 0;
  int64_t skip = 0;
};

// The rows of one table as a child sends them, frame by frame.
class ChildRows final : public RowCursor {
 public:
  // Rows from `child`, which already sends them; or, without one, from a
  // child started here.
  ChildRows(std::shared_ptr<ReadSource> source, const TableDef& def, int generation, bool ours, int64_t skip,
            std::optional<Child> child)
      : source_(std::move(source)), fields_(def.fields.size()), next_(skip) {
    if (child) {
      child_ = *child;
      return;
    }
    const std::string path = source_->ChildPath();
    const fs::path& file = source_->File();
    child_ = StartChild(
        source_->Descriptor(), false,
        [&](int fd, int) {
          std::unique_ptr<MdbReader> reader = OpenMdbReader(path, file, generation, ours);
          SendRows(*reader, fd, def, skip);
        },
        [](const com::ComError& e) { return EndFrame(e.Number(), e.Description()); });
  }
  ~ChildRows() override { EndChild(child_, true); }

  bool Next(Row& row) override {
    if (ended_) return false;
    if (at_ >= frame_.size() && !NextFrame()) return false;
    if (!DecodeRow(frame_, at_, fields_, row.values)) Fail();
    row.id = next_++;
    return true;
  }

 private:
  // Reads the next frame; false at the end of the rows.
  bool NextFrame() {
    at_ = 0;
    uint32_t length = 0;
    if (!ReadExactly(child_.fd, 4, header_)) Fail();
    std::memcpy(&length, header_.data(), 4);
    if (length > 0) {
      if (length > kMaxFrameBytes || !ReadExactly(child_.fd, length, frame_)) Fail();
      return true;
    }
    frame_.clear();
    int32_t error = 0;
    uint32_t textLength = 0;
    if (!ReadExactly(child_.fd, 8, header_)) Fail();
    std::memcpy(&error, header_.data(), 4);
    std::memcpy(&textLength, header_.data() + 4, 4);
    std::string text;
    if (textLength > kMaxEndTextBytes || !ReadExactly(child_.fd, textLength, text)) Fail();
    ended_ = true;
    if (!EndChild(child_, false)) Fail();
    if (error != 0) throw com::ComError(error, "DAO.Database", text);
    return false;
  }

  [[noreturn]] void Fail() {
    ended_ = true;
    EndChild(child_, true);
    Raise(kErrUnrecognizedFormat, source_->File().string());
  }

  std::shared_ptr<ReadSource> source_;
  size_t fields_;
  int64_t next_;
  Child child_;
  std::string header_;
  std::string frame_;
  size_t at_ = 0;
  bool ended_ = false;
};

// The tables' definitions and row counts read by a child at open; the rows
// are read by a child per cursor, as a recordset moves. The child that read
// the definitions waits to serve the first cursor, saving a start.
class StreamedJetFile final : public ReadOnlyJetFile {
 public:
  StreamedJetFile(Snapshot snapshot, std::shared_ptr<ReadSource> source, Child spare, int generation, bool ours)
      : ReadOnlyJetFile(source->File(), generation, ours),
        snapshot_(std::move(snapshot)),
        source_(std::move(source)),
        spare_(spare) {}
  ~StreamedJetFile() override {
    if (spare_) EndChild(*spare_, true);
  }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const TableSnapshot& t : snapshot_.tables) names.push_back(t.def.name);
    return names;
  }
  TableDef Describe(std::string_view table) override { return snapshot_.tables[Find(table)].def; }
  std::vector<Row> ReadRows(const TableDef& def) override { return ReadAllRows(*this, def); }
  std::unique_ptr<RowCursor> OpenRows(const TableDef& def, int64_t skip) override {
    const size_t index = Find(def.name);
    std::optional<Child> child;
    if (spare_) {
      child = *spare_;
      spare_.reset();
      const RowsRequest request{static_cast<uint32_t>(index), skip};
      const bool asked = WriteAll(child->control, std::string_view(reinterpret_cast<const char*>(&request), sizeof request));
      ::close(child->control);
      child->control = -1;
      if (!asked) {
        EndChild(*child, true);
        child.reset();
      }
    }
    return std::make_unique<ChildRows>(source_, snapshot_.tables[index].def, generation_, ours_, skip, child);
  }
  int64_t CountRows(const TableDef& def) override { return snapshot_.tables[Find(def.name)].rows; }

 private:
  size_t Find(std::string_view name) const {
    for (size_t i = 0; i < snapshot_.tables.size(); ++i) {
      if (SameName(snapshot_.tables[i].def.name, name)) return i;
    }
    Raise(kErrNotFound);
  }

  Snapshot snapshot_;
  std::shared_ptr<ReadSource> source_;
  std::optional<Child> spare_;
};

// Reads exactly the definitions' bytes: a u64 length, then the message.
std::optional<std::string> ReadDefinitions(int fd) {
  std::string header;
  if (!ReadExactly(fd, 8, header)) return std::nullopt;
  uint64_t length = 0;
  std::memcpy(&length, header.data(), 8);
  std::string bytes;
  if (length > kMaxDefinitionBytes || !ReadExactly(fd, length, bytes)) return std::nullopt;
  return bytes;
}

std::string WithLength(const std::string& message) {
  const uint64_t length = message.size();
  std::string out(reinterpret_cast<const char*>(&length), sizeof length);
  return out + message;
}

}  // namespace

std::unique_ptr<Driver> OpenAccessMdb(const fs::path& file, int generation, bool ours,
                                      std::vector<ObjectDates>* dates) {
  // libmdb trusts what it reads: it runs in child processes, so a file that
  // crashes it costs that process only.
  auto source = std::make_shared<ReadSource>(file);
  const std::string path = source->ChildPath();
  Child child = StartChild(
      source->Descriptor(), true,
      [&](int fd, int control) {
        std::unique_ptr<MdbReader> reader = OpenMdbReader(path, file, generation, ours);
        Snapshot snapshot;
        for (const std::string& name : reader->TableNames()) {
          TableSnapshot t;
          t.def = reader->Describe(name, &t.rows);
          snapshot.tables.push_back(std::move(t));
        }
        if (ours) snapshot.objects = reader->CatalogDates();
        if (!WriteAll(fd, WithLength(EncodeSnapshot(snapshot)))) ::_exit(1);
        // Then the rows of the first table asked for, if any.
        RowsRequest request;
        std::string asked;
        if (!ReadExactly(control, sizeof request, asked)) return;
        std::memcpy(&request, asked.data(), sizeof request);
        if (request.table >= snapshot.tables.size()) ::_exit(1);
        SendRows(*reader, fd, snapshot.tables[request.table].def, request.skip);
      },
      [](const com::ComError& e) { return WithLength(EncodeSnapshot(Snapshot{e.Number(), e.Description(), {}, {}})); });
  const std::optional<std::string> bytes = ReadDefinitions(child.fd);
  std::optional<Snapshot> snapshot;
  if (bytes) snapshot = DecodeSnapshot(*bytes);
  if (!snapshot || snapshot->error != 0) {
    // A child that reports an error has ended, or ends as its request pipe
    // closes.
    const bool ended = EndChild(child, !snapshot);
    if (!snapshot || !ended) Raise(kErrUnrecognizedFormat, file.string());
    throw com::ComError(snapshot->error, "DAO.Database", snapshot->errorText);
  }
  if (dates) *dates = std::move(snapshot->objects);
  return std::make_unique<StreamedJetFile>(std::move(*snapshot), std::move(source), child, generation, ours);
}

}  // namespace fl::jet
