// The low-level dBase codec: the bytes of ".dbf" tables and ".dbt" memo
// files, shared by the DBF plug-in (TabrelDBF.dll) and the dBase driver of
// the database engine. It knows the layout and nothing of what the values
// mean: a record is handed in and out as its raw bytes (the deletion flag,
// then each column in exactly its width), a memo entry as its raw data.
// Turning values into text forms, choosing column types and the messages a
// user sees belong to the callers.
//
// What it promises:
// - Every length read from a file is checked against the file before it is
//   used: a header or record length that lies, descriptors without their
//   0x0D, columns wider than the record, records cut short by the end of the
//   file, memo blocks past the end and memo entries that run past it all
//   raise DbfError ("<file>: <cause>"), never an out-of-bounds read.
// - Output is written under a temporary name in the target's folder and put
//   in place when whole: by Commit for a file alone, or, for a table and its
//   memo file, by Stage into one base::FileSet whose commit replaces both
//   together (platform/base/file_commit.h). A writer destroyed before either
//   leaves the old file exactly as it was. Appending to a table (or a memo
//   file) copies its whole records into the temporary first, so a failed
//   append loses nothing either.
// - A table whose header counts more records than the file holds (a file
//   cut short) is read as far as it goes: RecordCount is the whole records
//   present and Shortfall says how many are missing.
// - A table is opened under the caller's name if it exists, else under the
//   name that matches it ignoring case; the ".dbt" beside a table is found
//   ignoring case in the same way. New files get exactly the caller's name.
//
// Layout (little-endian): a 32-byte header (version, creation date as
// year-1900/month/day, record count, header length, record length, the code
// page byte at 29), a 32-byte descriptor per column (name in bytes 0-10,
// type letter at 11, bytes 12-15 free for the writer's tag, width at 16,
// decimals at 17), 0x0D, the records, and 0x1A at the end. Memo files come
// in two forms: dBase III (entries end with 0x1A 0x1A, 512-byte blocks) and
// dBase IV (each entry starts with FF FF 08 00 and its length + 8; the block
// size sits at offset 20 of the header, whose first four bytes hold the next
// free block). The table's version byte says which: bit 0x08 is dBase IV.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {
class AtomicFile;
class FileSet;
}  // namespace fl::base

namespace fl::jet::dbf {

namespace fs = std::filesystem;

// Version bytes.
inline constexpr uint8_t kVersionDbase3 = 0x03;          // no memo file
inline constexpr uint8_t kVersionDbase3Memo = 0x83;      // dBase III memo
inline constexpr uint8_t kVersionDbase4Memo = 0x8B;      // dBase IV memo
inline constexpr uint8_t kDbase4MemoBit = 0x08;

inline constexpr uint8_t kHeaderEnd = 0x0D;
inline constexpr uint8_t kFileEnd = 0x1A;
inline constexpr uint8_t kLiveFlag = ' ';
inline constexpr uint8_t kDeletedFlag = '*';
inline constexpr uint32_t kHeaderSize = 32;
inline constexpr uint32_t kDescriptorSize = 32;
inline constexpr uint32_t kNameBytes = 11;
// A field name holds at most 10 characters with the 11th byte ending it, as
// most dBase programs write it; readers take a name that fills all 11.
inline constexpr size_t kMaxNameChars = 10;
// The most columns a table holds: 128 in dBase III, 255 in dBase IV.
inline constexpr size_t kMaxColumnsDbase3 = 128;
inline constexpr size_t kMaxColumnsDbase4 = 255;
inline constexpr uint32_t kMemoBlockSize = 512;
// The first four bytes of every dBase IV memo entry (FF FF 08 00).
inline constexpr uint32_t kDbase4EntryMarker = 0x0008FFFF;
inline constexpr uint32_t kDbase4EntryHeader = 8;

// A failure of the codec; what() is "<file>: <cause>".
class DbfError : public std::runtime_error {
 public:
  DbfError(const fs::path& file, const std::string& cause)
      : std::runtime_error(file.string() + ": " + cause), file_(file), cause_(cause) {}
  const fs::path& File() const { return file_; }
  const std::string& Cause() const { return cause_; }

 private:
  fs::path file_;
  std::string cause_;
};

// One column descriptor.
struct Column {
  std::string name;               // bytes 0-10 up to the first zero byte
  char letter = 'C';              // byte 11
  std::array<uint8_t, 4> tag{};   // bytes 12-15, free for the writer
  uint8_t width = 0;              // byte 16
  uint8_t decimals = 0;           // byte 17
  uint32_t offset = 0;            // where the column starts in a record (1 for the first)
};

struct Header {
  uint8_t version = kVersionDbase3;
  uint8_t year = 0;   // year - 1900
  uint8_t month = 1;
  uint8_t day = 1;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t codePage = 0;  // byte 29, the language driver; 0 = not stated
  std::vector<Column> columns;

  bool HasMemo() const { return (version & 0x80) != 0; }
  bool Dbase4Memo() const { return (version & kDbase4MemoBit) != 0; }
};

// The most columns a table of this version byte holds: a dBase III memo
// table (0x83) 128, every other (0x03 is written by dBase III and IV alike)
// 255.
size_t MaxColumns(uint8_t version);

// The field names of columns named `names` (Windows-1252 bytes), in order:
// each cut to `most` characters (10, or up to kNameBytes where the names
// come back to a reader that takes all 11 bytes); a name that an earlier
// column already holds (compared ignoring case) gets "_1", "_2", ... in
// place of its end, still at most `most` characters. Every writer that
// derives dBase names from longer ones names its columns through this.
std::vector<std::string> UniqueFieldNames(const std::vector<std::string>& names, size_t most = kMaxNameChars);

// Fills headerLength (32 x columns + 33), recordLength (1 + the widths) and
// each column's offset. Throws DbfError (naming `file`) when a column has
// width 0, when there are more columns than MaxColumns allows, or when
// either length does not fit in 16 bits.
void LayOut(Header& header, const fs::path& file);
// The header's bytes: 32 + 32 x columns + the 0x0D. Names longer than 11
// bytes are cut; shorter ones zero-filled.
std::vector<uint8_t> EncodeHeader(const Header& header);
// Reads the header at the start of `bytes` (at least the first
// header-length bytes of a file of `fileSize` bytes). Descriptors are read
// up to the 0x0D within the header length; every length is checked against
// the file. Throws DbfError naming `file`. The record count is the
// header's, whether or not the file holds that many (WholeRecords says).
Header DecodeHeader(std::span<const uint8_t> bytes, uint64_t fileSize, const fs::path& file);
// The whole records a file of `fileSize` bytes holds after the header, at
// most the header's count.
uint32_t WholeRecords(const Header& header, uint64_t fileSize);

// The file of a table as a reader or an appender finds it: the caller's
// name when it exists, else the one that matches it ignoring case.
std::optional<fs::path> FindTable(const fs::path& path);
// The ".dbt" beside a table ("a/T.DBF" -> "a/t.dbt" when that is what
// exists), found ignoring case; nullopt when there is none.
std::optional<fs::path> FindMemoFile(const fs::path& tablePath);
// The name a new memo file gets: the table's path with ".dbt".
fs::path MemoPathFor(const fs::path& tablePath);

// The name of a code-page byte's character set for iconv ("CP1252"), or
// nullopt when the byte names none this codec knows.
std::optional<std::string> CodePageName(uint8_t codePage);
// Text bytes of a table to UTF-8: through the code page the byte names, and
// Windows-1252 when it names none (0) or one this codec does not know.
std::string DecodeText(std::string_view bytes, uint8_t codePage);
// UTF-8 text to the bytes of a table of `codePage` (Windows-1252 as above);
// a character the code page lacks becomes "?".
std::string EncodeText(std::string_view text, uint8_t codePage);

// Reads a table. The header is read and checked when it is opened; records
// are read on demand through a buffer, so a table of any size is read in
// memory of a few blocks.
class TableReader {
 public:
  // Throws DbfError when the file is missing, unreadable or its header is
  // not sound.
  explicit TableReader(const fs::path& path);
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  const Header& GetHeader() const { return header_; }
  const fs::path& Path() const { return path_; }
  // The records the file holds: the header's count, or fewer when the file
  // was cut short.
  uint32_t RecordCount() const { return present_; }
  // How many records the header counts that the file does not hold.
  uint32_t Shortfall() const { return header_.recordCount - present_; }
  // True while the path still names the file this reader holds (no writer
  // has put another file in its place since it was opened).
  bool IsCurrent() const;
  // The record `index` (0-based): its deletion flag and then the columns,
  // recordLength bytes, valid until the next call. Throws DbfError for an
  // index at or past the record count.
  std::span<const uint8_t> Record(uint32_t index);

 private:
  void Fill(uint64_t offset, size_t size);
  fs::path path_;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  Header header_;
  uint32_t present_ = 0;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowSize_ = 0;
};

// Reads the entries of a memo file.
class MemoReader {
 public:
  // `dbase4` says which form the table's version byte names. The block size
  // of a dBase IV file is the 16-bit one at 20 in its header (512 when that
  // is 0; a header may end right after it, at 22 bytes);
  // dBase III files always use 512. Throws DbfError when the file is missing
  // or shorter than its header.
  MemoReader(const fs::path& path, bool dbase4);
  ~MemoReader();
  MemoReader(const MemoReader&) = delete;
  MemoReader& operator=(const MemoReader&) = delete;

  uint32_t BlockSize() const { return blockSize_; }
  const fs::path& Path() const { return path_; }
  // As TableReader::IsCurrent.
  bool IsCurrent() const;
  // The data of the entry at `block`, at most `maxBytes` of it. Throws
  // DbfError for block 0 (the header), a block past the end of the file, a
  // dBase IV entry without its marker, with a length below 8, or running past
  // the end of the file. Entries are read through a window of the file, so
  // entries that lie near each other cost one read between them.
  std::vector<uint8_t> Read(uint32_t block, size_t maxBytes);
  // The same data without a copy: valid until the next View or Read.
  std::span<const uint8_t> View(uint32_t block, size_t maxBytes);
  // The reads of the file made so far (the header's not counted): about the
  // file's size / 64 KiB when its entries are read in order.
  uint64_t ReadsMade() const { return reads_; }

 private:
  void Fill(uint64_t offset);
  // The `size` bytes at `offset`, through the window when they lie in it;
  // fewer only at the end of the file.
  std::span<const uint8_t> Bytes(uint64_t offset, size_t size);
  // The window's bytes from `offset` on (read from there when it is outside
  // the window, or when the window holds only its last byte before the end
  // of the file); empty at the end of the file.
  std::span<const uint8_t> From(uint64_t offset);
  fs::path path_;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  bool dbase4_ = false;
  uint32_t blockSize_ = kMemoBlockSize;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowSize_ = 0;
  std::vector<uint8_t> entry_;  // an entry that does not lie in the window
  uint64_t reads_ = 0;
};

// Writes a table under a temporary name beside its path.
class TableWriter {
 public:
  // A new table with the header's columns (LayOut is applied; the record
  // count starts at 0). Throws DbfError (LayOut) or base::SystemError.
  static std::unique_ptr<TableWriter> Create(const fs::path& path, Header header);
  // Appends to the existing table found at `path` (ignoring case): its
  // header and whole records are copied into the temporary; new records
  // follow them. Throws DbfError as TableReader does.
  static std::unique_ptr<TableWriter> Append(const fs::path& path);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  const Header& GetHeader() const { return header_; }
  // The file Commit replaces or creates.
  const fs::path& Target() const;
  // Adds one record of exactly recordLength bytes (throws DbfError for any
  // other length) and counts it in the header.
  void AddRecord(std::span<const uint8_t> record);
  // Writes the final record count and the 0x1A and renames the temporary
  // into place. Throws base::SystemError; nothing is renamed then.
  void Commit();
  // Writes the final record count and the 0x1A and hands the temporary to
  // `set`, whose Commit puts it in place with the set's other files. The
  // writer must outlive that Commit.
  void Stage(base::FileSet& set);

 private:
  struct Impl;
  explicit TableWriter(std::unique_ptr<Impl> impl);
  void Finish();
  void Flush();
  std::unique_ptr<Impl> impl_;
  Header header_;
  std::vector<uint8_t> buffer_;
};

// The two forms of memo file (the table's version byte says which).
enum class MemoForm { kDbase3, kDbase4 };

// Writes a memo file under a temporary name beside its path. dBase IV
// entries start with FF FF 08 00 and their length; dBase III entries are
// the data followed by 0x1A 0x1A, in 512-byte blocks.
class MemoWriter {
 public:
  // A new memo file: block 0 is the header (next free block; dBase IV: the
  // first 8 bytes of `baseName` at 8, bytes 02 01 at 18, the block size at
  // 20; dBase III: the version byte 3 at 16 and 512-byte blocks).
  static std::unique_ptr<MemoWriter> Create(const fs::path& path, std::string_view baseName,
                                            uint32_t blockSize = kMemoBlockSize,
                                            MemoForm form = MemoForm::kDbase4);
  // Appends to an existing memo file: it is copied into the temporary and
  // new entries start after everything it holds. A dBase IV header may be as
  // short as 22 bytes (the 16-bit block size at 20). Throws DbfError when the
  // file is not a sound memo file of that form.
  static std::unique_ptr<MemoWriter> Append(const fs::path& path, MemoForm form = MemoForm::kDbase4);
  ~MemoWriter();
  MemoWriter(const MemoWriter&) = delete;
  MemoWriter& operator=(const MemoWriter&) = delete;

  const fs::path& Target() const;
  uint32_t NextFreeBlock() const { return nextFree_; }
  // Adds one entry and returns its first block; empty data writes nothing
  // and gives 0. Data longer than 4 GiB - 9 bytes throws DbfError, and so
  // does dBase III data holding 0x1A 0x1A (it would end the entry early).
  uint32_t Add(std::span<const uint8_t> data);
  // Writes the final next free block and renames the temporary into place.
  void Commit();
  // Writes the final next free block and hands the temporary to `set`, as
  // TableWriter::Stage.
  void Stage(base::FileSet& set);

 private:
  struct Impl;
  explicit MemoWriter(std::unique_ptr<Impl> impl);
  void Finish();
  std::unique_ptr<Impl> impl_;
  uint32_t blockSize_ = kMemoBlockSize;
  uint32_t nextFree_ = 1;
  MemoForm form_ = MemoForm::kDbase4;
};

// Puts a table written by `table`, and its memo file written by `memo` when
// there is one, in place in one commit (base::FileSet anchored at the
// table). Old files the new ones leave behind go in the same commit: the
// table's old memo file when the new table has none or names it otherwise,
// and an old table or memo file whose name differs from the new one only in
// letter case. Throws base::SystemError; the old files stay whole then.
void CommitTable(TableWriter& table, MemoWriter* memo);
// The same for a table and memo file written byte by byte.
void CommitTableFiles(base::AtomicFile& table, base::AtomicFile* memo);
// The same for the files of a table that a writer made in a scratch folder
// beside the target (a base::ScratchFolder): `table` (a ".dbf") and `memo`
// (its ".dbt", or none) replace the table `target` and its memo file.
void MoveTableInto(const fs::path& table, const std::optional<fs::path>& memo, const fs::path& target);
// Removes a table and its memo file in one commit.
void RemoveTable(const fs::path& table);

// A table opened for reading with its memo file, both of one commit.
struct OpenedTable {
  std::unique_ptr<TableReader> table;
  std::unique_ptr<MemoReader> memo;  // none when the table has no memo column or its memo file cannot be read
  std::string memoError;             // why there is none although the table has a memo column
};
// Opens the table at `path` (found ignoring case) and, when it has memo
// columns, its memo file: after completing any commit left half done in its
// folder, and again while a writer replaces the files between the two opens,
// so the two always belong to one commit. Throws DbfError as TableReader
// does, and when a half-done commit cannot be completed (the folder cannot
// be written).
OpenedTable OpenTable(const fs::path& path);

}  // namespace fl::jet::dbf
