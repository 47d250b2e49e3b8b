// The agent's handheld operations that move databases and talk to the
// companion application: sending, fetching (record by record and through
// the companion's quick reads), the quick directory and setting the clock.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "agent/companion.h"
#include "agent/ops.h"
#include "agent/param_protocol.h"
#include "agent/transfer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/civil_time.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/run_time_error.h"
#include "platform/base/win_error.h"
#include "platform/desktop/desktop.h"
#include "platform/hotsync_admin/install_object.h"
#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/utility.h"
#include "platform/syncsuite/query.h"
#include "platform/syncsuite/system.h"

namespace fl::agent {

namespace ss = fl::syncsuite;
namespace fs = std::filesystem;

namespace {

// Copies a Sync Suite failure's number and description into the command's error pair and also
// records the description as the last failure, so the debug lines show it.
void FromSuiteError(const ss::SuiteError& e, ErrorPair& err, ErrorRecord& record) {
  err.number = e.Number();
  err.text = e.Description();
  record.Set(e.Description());
}

// BrisselX.dll from the system folder; a closed library when it is missing.
struct BrisselX {
  using ZipitFn = int16_t(const char*, const char*, const char*);
  using UZipitFn = int16_t(const char*, const char*, int32_t);
  base::Library lib;
  ZipitFn* zipit = nullptr;
  UZipitFn* uzipit = nullptr;

  // Looks up the library's file name in the system folder without regard to case. When the file is
  // missing or will not open, both function pointers stay null, and callers test the one they need
  // before calling it.
  static BrisselX Load() {
    BrisselX b;
    const auto path = base::FindIgnoringCase(base::SystemFolder(), "BrisselX.dll");
    if (!path) return b;
    std::string why;
    b.lib = base::Library::TryOpen(fs::absolute(*path), &why);
    if (!b.lib.IsOpen()) return b;
    b.zipit = b.lib.Function<ZipitFn>("Zipit");
    b.uzipit = b.lib.Function<UZipitFn>("UZipit");
    return b;
  }
};

// A database under the parameter name counts as the agent's own only when both its type and its
// creator code match the parameter database's constants. CreateParameter deletes nothing else.
bool ParamDbIsOurs(const ss::DatabaseInformation& info) {
  return info.Type() == syncsuite::CodeValueOf(kParamDbType) &&
         info.Creator() == syncsuite::CodeValueOf(kParamDbCreator);
}

// Formats the local time as zero-padded text, e.g. 9:05:03 becomes "09:05:03"; GetQuickDir sends
// this as its request text.
std::string TimeOfDay(const base::CivilTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

// Deletes a file and ignores every error, including a file that does not exist, so cleanup steps
// never throw.
void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// Waits while the desktop's messages keep running; without a desktop it only sleeps on the default
// clock. The calls with a zero duration in this file sit between handheld steps.
void SuiteOps::PumpFor(base::Duration d) {
  if (ctx_.desk) {
    ctx_.desk->PumpFor(d);
  } else {
    base::DefaultClock().SleepFor(d);
  }
}

// Replaces the parameter database with a fresh one whose single record is the request. For modes N
// and R the text names a database and is looked up first, so a missing database fails with its
// Suite error before anything is deleted.
bool SuiteOps::CreateParameter(const std::string& text, char mode, ErrorPair& err) {
  ss::DbQuery query;
  try {
    if (mode == 'N' || mode == 'R') query.Information(text);
  } catch (const ss::SuiteError& e) {
    FromSuiteError(e, err, record_);
    return true;
  }
  Debug("ZZ_CreateParameter-1-");
  // A database under the parameter name that is no parameter database is
  // never deleted: the request fails with "already exists".
  try {
    const ss::DatabaseInformation info = query.Information(ctx_.paramDbName);
    if (!ParamDbIsOurs(info)) {
      FromSuiteError(ss::SuiteError(ss::kErrAlreadyExists, ss::SuiteErrorText(ss::kErrAlreadyExists)),
                err, record_);
      return true;
    }
    // Deleting first lets the create below start from nothing; the catch takes both a missing
    // database and a delete that failed.
    query.Delete(ctx_.paramDbName);
  } catch (const ss::SuiteError&) {
    // Missing, or it cannot be deleted: the create below reports it.
  }
  record_.Clear();
  try {
    // A create error, including one caused by an old parameter database that survived the delete,
    // reaches the outer catch and sets err.
    auto adapter = query.CreateRecordDatabase(ctx_.paramDbName, ss::kRecordAdapterProgId,
                                              kParamDbCreator, kParamDbType, 192, 0, 0, 0);
    const auto rec = BuildParameterRecord(text, static_cast<ParamMode>(mode));
    record_.Clear();
    Debug("ZZ_CreateParameter-2");
    PumpFor(base::Duration{0});
    try {
      adapter->Write(0, 0, 0, rec);
    } catch (const ss::SuiteError& e) {
      FromSuiteError(e, err, record_);
      Debug("ZZ_CreateParameter-3");
      return true;
    }
    Debug("ZZ_CreateParameter-3");
  } catch (const ss::SuiteError& e) {
    FromSuiteError(e, err, record_);
    return true;
  }
  return false;
}

// Starts the companion and then polls record 0 of the parameter database for its answer. A failed
// launch is only recorded, because polling still runs and the answer decides. The result is false
// only for an OK answer, which also replaces the session's transfer size limit.
bool SuiteOps::StartModule(ErrorPair& err) {
  Debug("ZZ_CSM-1");
  try {
    ss::System system;
    system.CallApplication("TAVZ", "appl", 1, {});
  } catch (const ss::SuiteError& e) {
    // The answer decides; a companion that cannot run leaves none.
    record_.Set(e.Description());
  }
  record_.Clear();
  // With a desktop, polling waits on that desktop's clock, the same clock its pumped messages run
  // on.
  base::Clock& clock = ctx_.desk ? ctx_.desk->clock() : base::DefaultClock();
  const ParameterAnswer a = PollParameterAnswer(
      clock, [this](base::Duration d) { PumpFor(d); },
      [this]() -> std::optional<std::vector<uint8_t>> {
        record_.Clear();
        Debug("ZZ_CSM-2");
        try {
          ss::DbQuery query;
          // Each poll reopens the database and reads record 0; a Suite error becomes "no record",
          // so the poll waits and reads again instead of failing.
          auto adapter = query.Open(ctx_.paramDbName, ss::kRecordAdapterProgId, 144);
          Debug("ZZ_CSM-3");
          return adapter->ReadByIndex(0);
        } catch (const ss::SuiteError& e) {
          record_.Set(e.Description());
          return std::nullopt;
        }
      });
  switch (a.kind) {
    case ParameterAnswer::kOk:
      ctx_.maxTransferSize = a.maxTransferSize;
      return false;
    case ParameterAnswer::kError:
      SetPalmOsError(err);
      Debug("ZZ_CSM-12");
      return true;
    case ParameterAnswer::kNone:
      break;
  }
  // Ten reads without an answer, whether the record never changed or could not be read, end with
  // 69991 "Can Not read parameters from HandHeld".
  err.number = kErrParameters;
  err.text = std::string(kErrParametersText);
  Debug("ZZ_CSM-22");
  return true;
}

// Unlike StartModule, a failed launch ends the call with its Suite error, and the answer is read
// once, with no polling. A record that cannot be read is only recorded, and err keeps its success
// values.
void SuiteOps::SetTime(const std::string& seconds1980, ErrorPair& err) {
  record_.Clear();
  if (CreateParameter(seconds1980, 'T', err)) return;
  try {
    ss::System system;
    system.CallApplication("TAVZ", "appl", 1, {});
  } catch (const ss::SuiteError& e) {
    // Without the companion the clock stays as it was: that is a failure.
    FromSuiteError(e, err, record_);
    return;
  }
  // The companion answers inside the call; it leaves the failure marker
  // when it could not set the clock (no marker: it was set).
  try {
    ss::DbQuery query;
    auto adapter = query.Open(ctx_.paramDbName, ss::kRecordAdapterProgId, 144);
    if (ParseParameterAnswer(adapter->ReadByIndex(0)).kind == ParameterAnswer::kError) SetPalmOsError(err);
  } catch (const ss::SuiteError& e) {
    record_.Set(e.Description());
  }
}

// The romd argument is ignored. A failed launch is only recorded, because the record's contents
// decide the result.
void SuiteOps::GetQuickDir(const std::string& outFile, int16_t, ErrorPair& err) {
  record_.Clear();
  const base::Clock& clock = ctx_.desk ? ctx_.desk->clock() : base::DefaultClock();
  if (CreateParameter(TimeOfDay(clock.LocalNow()), 'U', err)) return;
  try {
    ss::System system;
    system.CallApplication("TAVZ", "appl", 1, {});
  } catch (const ss::SuiteError& e) {
    record_.Set(e.Description());
  }
  std::vector<uint8_t> listing;
  bool read = false;
  try {
    ss::DbQuery query;
    auto adapter = query.Open(ctx_.paramDbName, ss::kRecordAdapterProgId, 144);
    // The same Setting(65000), Setting(0) order comes before the first ReadNext everywhere in this
    // file.
    adapter->Setting(65000);
    adapter->Setting(0);
    const ss::RecordRead r = adapter->ReadNext();
    // A negative index means no record came back; read stays false and the call fails with 69991.
    read = r.index >= 0;
    listing = r.data;
  } catch (const ss::SuiteError& e) {
    record_.Set(e.Description());
  }
  // A record that is still the request (the companion did not run) or that
  // is no whole number of 50-byte entries is no directory.
  const bool stillRequest = listing.size() == kParameterRecordSize &&
                            std::memcmp(listing.data() + 32, "YAP12", 5) == 0;
  if (!read || stillRequest || listing.size() % 50 != 0) {
    err.number = kErrParameters;
    err.text = std::string(kErrParametersText);
    return;
  }
  // The listing goes to the slash form of the path in one atomic write; a write failure becomes
  // the run time's file error for that path.
  const std::string path = base::ToSlashes(outFile);
  try {
    base::WriteFileAtomic(path, listing);
  } catch (const base::SystemError& e) {
    SetFileError(e.Errno(), path, err, record_);
  }
}

// A nonzero quickType asks for the flat form (mode N), which goes straight to the target. Zero
// asks for the compressed form (mode R), which lands in "<target>.cmp" and must then be inflated.
void SuiteOps::GetPdbQuick(const std::string& pdbName, const std::string& localFile,
                           int32_t quickType, ErrorPair& err) {
  record_.Clear();
  const char mode = quickType != 0 ? 'N' : 'R';
  if (CreateParameter(pdbName, mode, err)) return;
  if (StartModule(err)) return;
  // ZZ_GetQuickData: the records behind the answer record go, one after
  // another, into a temporary file beside the target (beside its ".cmp"
  // scratch file for a compressed read); a read that fails leaves nothing.
  const fs::path target = base::ToSlashes(localFile);
  const fs::path packed = target.string() + ".cmp";
  std::optional<base::AtomicFile> out;
  try {
    // When the output cannot be opened, the parameter database is deleted so the request does not
    // stay behind. The error names the target even when it was the scratch file that failed.
    out.emplace(quickType != 0 ? target : packed);
  } catch (const base::SystemError& e) {
    try {
      ss::DbQuery().Delete(ctx_.paramDbName);
    } catch (const ss::SuiteError&) {
    }
    SetFileError(e.Errno(), target, err, record_);
    return;
  }
  Debug("ZZ_GetQuickData-0");
  try {
    ss::DbQuery query;
    {
      auto adapter = query.Open(ctx_.paramDbName, ss::kRecordAdapterProgId, 144);
      adapter->Setting(65000);
      adapter->Setting(0);
      Debug("ZZ_GetQuickData-1");
      adapter->ReadNext();  // record 0: the answer
      PumpFor(base::Duration{0});
      for (;;) {
        record_.Clear();
        Debug("ZZ_GetQuickData-2");
        ss::RecordRead r = adapter->ReadNext();
        // The end flag is tested after the read, so the read that reaches the end adds no data;
        // every record before it is appended in order.
        if (adapter->EndOfRecords()) break;
        PumpFor(base::Duration{0});
        out->Write(r.data);
      }
    }
    Debug("ZZ_GetQuickData-3");
    // The parameter database is deleted only after a complete read; after a Suite or file error it
    // stays on the handheld and the output is never committed.
    query.Delete(ctx_.paramDbName);
  } catch (const ss::SuiteError& e) {
    FromSuiteError(e, err, record_);
    return;
  } catch (const base::SystemError& e) {
    SetFileError(e.Errno(), target, err, record_);
    return;
  }
  try {
    // Commit publishes the collected records under the target for a flat read, which ends there,
    // and under the .cmp file otherwise.
    out->Commit();
    if (quickType != 0) return;
    // Compressed: only a stream that inflated whole within the limit
    // replaces the target.
    BrisselX bx = BrisselX::Load();
    if (!bx.uzipit) {
      RemoveQuietly(packed);
      SetPalmOsError(err);
      record_.Set("BrisselX.dll: UZipit is not available");
      return;
    }
    const fs::path inflated = target.string() + ".tst";
    // UZipit gets the session's transfer size limit, which StartModule took from the answer, e.g.
    // 3,000,000 when the companion gave less than 1,000,000. Any nonzero result discards both the
    // packed and the inflated file and leaves the target as it was.
    const int16_t r = bx.uzipit(packed.c_str(), inflated.c_str(), ctx_.maxTransferSize);
    RemoveQuietly(packed);
    if (r != 0) {
      RemoveQuietly(inflated);
      SetPalmOsError(err);
      record_.Set("UZipit " + std::to_string(r));
      return;
    }
    std::error_code ec;
    // The inflated ".tst" file replaces the target by renaming. If the rename fails, the file is
    // removed and the rename's error code is reported as a file error.
    fs::rename(inflated, target, ec);
    if (ec) {
      RemoveQuietly(inflated);
      SetFileError(ec.value(), target, err, record_);
    }
  } catch (const base::SystemError& e) {
    // A Commit failure also lands here; the packed file may not exist then, which RemoveQuietly
    // tolerates.
    RemoveQuietly(packed);
    SetFileError(e.Errno(), target, err, record_);
  }
}

// Fetches a database record by record through the Sync Suite, without the companion, and builds
// the whole PDB image in memory before anything is written.
void SuiteOps::ReadDbToFile(const std::string& pdbName, const std::string& localFile,
                            ErrorPair& err) {
  record_.Clear();
  FetchedDatabase db;
  try {
    ss::DbQuery query;
    const ss::DatabaseInformation info = query.Information(pdbName);
    db.name = info.Name();
    db.type = info.Type();
    db.creator = info.Creator();
    db.created = base::ToPalmDate(info.Created());
    db.modified = base::ToPalmDate(info.Modified());
    db.backedUp = base::ToPalmDate(info.BackedUp());
    const int32_t a = info.AppInfoSize(), s = info.SortInfoSize();
    record_.Clear();
    auto adapter = query.Open(pdbName, ss::kRecordAdapterProgId, 144);
    adapter->Setting(65000);
    // The sort and application info blocks are read only when their sizes are nonzero; otherwise
    // those fields stay empty.
    if (s != 0) db.sortInfo = adapter->SortInfo();
    if (a != 0) db.appInfo = adapter->AppInfo();
    adapter->Setting(0);
    // A read that fails ends the fetch with its error; only the end flag
    // ends it well.
    for (;;) {
      ss::RecordRead r = adapter->ReadNext();
      if (adapter->EndOfRecords()) break;
      // Category and attribute bits are OR-ed into one byte, and the unique id keeps its low 24
      // bits, e.g. 0x01ABCDEF becomes 0xABCDEF, matching the one-byte and three-byte fields of a
      // PDB record entry.
      db.records.push_back({static_cast<uint8_t>((r.category | r.attributes) & 0xFF),
                            static_cast<uint32_t>(r.uniqueId) & 0xFFFFFF, std::move(r.data)});
    }
  } catch (const ss::SuiteError& e) {
    FromSuiteError(e, err, record_);
    return;
  }
  // When FetchedFileImage cannot lay the database out as one PDB file, the failure is reported as
  // a handheld error with its own description.
  const auto image = FetchedFileImage(db);
  if (!image) {
    SetPalmOsError(err);
    record_.Set("database too large for a PDB file");
    return;
  }
  const std::string path = base::ToSlashes(localFile);
  try {
    base::WriteFileAtomic(path, *image);
  } catch (const base::SystemError& e) {
    SetFileError(e.Errno(), path, err, record_);
  }
}

// Packs the file with Zipit into `packed` and takes the transfer stream from it; on success the
// packed file is left on disk. On any failure it is removed and the last failure reads "Zipit
// <result>", e.g. "Zipit 0" when packing worked but reading the packed file failed.
std::optional<std::vector<uint8_t>> SuiteOps::CompressForTransfer(const std::string& file,
                                                                  const std::string& packed,
                                                                  const std::string& inner) {
  BrisselX bx = BrisselX::Load();
  if (!bx.zipit) {
    record_.Set("BrisselX.dll: Zipit is not available");
    return std::nullopt;
  }
  const int16_t r = bx.zipit(file.c_str(), packed.c_str(), inner.c_str());
  std::optional<std::vector<uint8_t>> stream;
  if (r == 0) {
    try {
      ClearBackupBit(packed);
      stream = StreamFromPacked(base::ReadWholeFile(packed));
    } catch (const base::SystemError& e) {
      record_.Set(e.what());
    }
  }
  if (!stream) {
    record_.Set("Zipit " + std::to_string(r));
    RemoveQuietly(packed);
  }
  return stream;
}

// The counter advances on every call, even for an empty stream, so each attempt gets a fresh name.
// Creation is tried twice, and each try first deletes any database of that name.
std::string SuiteOps::CreateTransferDb(const std::vector<uint8_t>& stream) {
  const std::string name = TransferName(++transferCounter_);
  Debug("ZZ_CreatePbd-1");
  if (stream.empty()) return {};
  ss::DbQuery query;
  std::unique_ptr<ss::RecordAdapter> adapter;
  auto create = [&] {
    try {
      query.Delete(name);
    } catch (const ss::SuiteError&) {
    }
    try {
      adapter = query.CreateRecordDatabase(name, ss::kRecordAdapterProgId, kTransferCreator,
                                           kTransferType, 192, 0, 2, 0);
      record_.Clear();
    } catch (const ss::SuiteError& e) {
      record_.Set(e.Description());
    }
  };
  create();
  if (!adapter) {
    Debug("ZZ_CreatePbd-ERR-1 ");
    create();
    Debug("ZZ_CreatePbd-ERR-2 ");
    if (!adapter) return {};
  }
  // Every failure from here on is logged as "HATA" with its number; the
  // database is then deleted, so a transfer database that is not whole
  // never reaches the companion.
  auto failed = [&](const ss::SuiteError& e) {
    record_.Set(e.Description());
    Debug("ZZ_CreatePbd-HATA " + std::to_string(e.Number()) + " ");
    // The adapter is released first, so it no longer holds the database when the delete runs.
    adapter.reset();
    try {
      query.Delete(name);
    } catch (const ss::SuiteError&) {
    }
  };
  try {
    Debug("ZZ_CreatePbd-2");
    adapter->Setting(65000);
    // TransferRecords splits the stream into records in order; each write is preceded by a message
    // pump.
    const auto records = TransferRecords(stream);
    for (size_t i = 0; i < records.size(); ++i) {
      PumpFor(base::Duration{0});
      // The last record is the end record.
      if (i + 1 == records.size()) {
        Debug("ZZ_CreatePbd-4");
      } else {
        Debug("ZZ_CreatePbd-3");
      }
      adapter->Write(0, 0, 0, records[i]);
    }
    PumpFor(base::Duration{0});
    // A failure in Close deletes the database just as a failed write does, so the name is returned
    // only after a clean close.
    adapter->Close(192);
    adapter.reset();
  } catch (const ss::SuiteError& e) {
    failed(e);
    return {};
  }
  Debug("ZZ_CreatePbd-5");
  return name;
}

// With sendNow, the file is compressed into a transfer database on the handheld and, when
// unzipLater is 0, the companion gets a mode S request for it. Otherwise the file itself, or with
// compress its packed form as a local transfer PDB, is queued through the HotSync install for
// userId.
void SuiteOps::ToPalm(const std::string& fileIn, bool sendNow, bool compress, int32_t unzipLater,
                      int32_t userId, ErrorPair& err) {
  const std::string file = base::ToSlashes(fileIn);
  // The folder keeps a trailing slash, or is empty for a bare file name, e.g. "C:/in/a.txt" gives
  // "C:/in/".
  const std::string folder = base::FolderOf(file).empty() ? std::string() : base::FolderOf(file) + "/";
  const SendNames names = SendNamesFor(file, folder);
  if (sendNow) {
    ClearBackupBit(file);
    const auto stream = CompressForTransfer(file, names.packed, names.inner);
    std::string name;
    if (stream) {
      try {
        // The on-disk copy of the stream is best effort: a failed write is only recorded, and the
        // transfer database is still created.
        base::WriteFileAtomic(names.stream, *stream);
      } catch (const base::SystemError& e) {
        record_.Set(e.what());
      }
      name = CreateTransferDb(*stream);
    }
    // A failed compression and a failed database create end in the same cannot-create error.
    if (name.empty()) {
      err.number = kErrCannotCreatePdb;
      err.text = std::string(kErrCannotCreatePdbText);
      return;
    }
    if (unzipLater == 0) {
      // CreateParameter and StartModule set err themselves. With a nonzero unzipLater, the
      // database stays on the handheld with no request written.
      if (!CreateParameter(name, 'S', err)) StartModule(err);
    }
    return;
  }
  std::string queued = file;
  if (compress) {
    ClearBackupBit(file);
    // Compression that fails queues the file itself.
    if (const auto stream = CompressForTransfer(file, names.packed, names.inner)) {
      const base::Clock& clock = ctx_.desk ? ctx_.desk->clock() : base::DefaultClock();
      // The local transfer PDB takes the next counter value, is dated with the local time of the
      // desktop's clock and is written beside the source file.
      const std::string name = TransferName(++transferCounter_);
      const std::string out = folder + name + ".pdb";
      try {
        base::WriteFileAtomic(out, TransferFileImage(*stream, name, base::ToPalmDate(clock.LocalNow())));
      } catch (const base::SystemError& e) {
        SetFileError(e.Errno(), out, err, record_);
        return;
      }
      queued = out;
    }
  }
  ClearBackupBit(queued);
  record_.Clear();
  ss::InstallObject install;
  // Install runs once; if it fails, SecondOperation is called with the file's name and Install
  // runs again, and only the second Install's error is reported.
  try {
    install.Install(userId, queued);
    return;
  } catch (const ss::SuiteError&) {
  }
  try {
    install.SecondOperation(userId, base::FileNameOf(queued));
  } catch (const ss::SuiteError&) {
  }
  record_.Clear();
  try {
    install.Install(userId, queued);
  } catch (const ss::SuiteError& e) {
    FromSuiteError(e, err, record_);
  }
}

}  // namespace fl::agent
