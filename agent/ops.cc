/*
 * Carries out the agent's handheld and suite commands and turns each outcome into an ErrorPair and
 * an ErrorRecord. Every HandheldOps method reports one fixed handheld error. SuiteOps queries the
 * sync suite through System, DbQuery, Utility and UserObject. Its results become pipe-separated
 * text that WriteResult writes whole in ANSI. A SuiteError fills both the pair and the record;
 * queries run "quietly" keep only the description in the record and leave their value as it was.
 */
#include "agent/ops.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "agent/companion.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/collation/collation.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/regional.h"
#include "platform/base/run_time_error.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/user_object.h"
#include "platform/hotsync_admin/utility.h"
#include "platform/syncsuite/query.h"
#include "platform/syncsuite/system.h"

namespace fl::agent {

namespace ss = fl::syncsuite;

// This fixed pair is used by every HandheldOps method and by any non-system exception in
// WriteResult.
void SetPalmOsError(ErrorPair& err) {
  err.number = 69990;
  err.text = "PALM OS ERROR";
}

// The errno and path are mapped once. The same text goes to both the error pair and the record.
void SetFileError(int errnum, const std::filesystem::path& path, ErrorPair& err,
                  ErrorRecord& record) {
  const base::RunTimeError rt = base::RunTimeErrorForPath(errnum, path);
  err.number = rt.number;
  err.text = rt.text;
  record.Set(rt.text);
}

// Each handheld operation ignores its arguments and reports the fixed error pair.
void HandheldOps::SetTime(const std::string&, ErrorPair& err) { SetPalmOsError(err); }
void HandheldOps::ReadDbToFile(const std::string&, const std::string&, ErrorPair& err) {
  SetPalmOsError(err);
}
void HandheldOps::GetPdbQuick(const std::string&, const std::string&, int32_t, ErrorPair& err) {
  SetPalmOsError(err);
}
void HandheldOps::GetQuickDir(const std::string&, int16_t, ErrorPair& err) { SetPalmOsError(err); }
void HandheldOps::ToPalm(const std::string&, bool, bool, int32_t, int32_t, ErrorPair& err) {
  SetPalmOsError(err);
}

void SuiteOps::CheckHelperApps() { agent::CheckHelperApps(); }

// With no work folder set, nothing is started.
void SuiteOps::StartUpYolla(int32_t userId) {
  if (!workFolder_.empty()) agent::StartUpYolla(workFolder_, userId);
}

// Bit 0x1 is tested first. For example, ("Memo", 0x201) gives "Memo.prc", ("Memo", 0x200) gives
// "Memo.pqa", and 0 gives "Memo.pdb".
std::string DisplayedName(std::string_view name, int32_t attributes) {
  std::string out(name);
  if (attributes & 0x1) {
    out += ".prc";
  } else if (attributes & 0x200) {
    out += ".pqa";
  } else {
    out += ".pdb";
  }
  return out;
}

// A folder that does not start with '/' is put after the root, with one '/' between them. The
// result always ends in '/'. For example, ("Bob", "/palm") gives "/palm/Bob/", and two empty
// inputs give "/".
std::string CompleteUserFolder(std::string_view folder, std::string_view root) {
  std::string f = base::ToSlashes(folder);
  if (f.empty() || f.front() != '/') {
    std::string r = base::ToSlashes(root);
    if (!r.empty() && r.back() != '/') r += '/';
    f = r + f;
  }
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

void SortLikeListBox(std::vector<std::string>& lines) { base::CollateSort(lines); }

namespace {

const base::Regional& Reg() { return base::Regional::Get(); }

// Writes a result file whole (temporary name, then rename); a failure
// becomes the error pair. A result file is ANSI text: its fields are names
// and texts the handheld holds in the code page, numbers and dates, so the
// one conversion here loses nothing.
void WriteResult(const std::string& outFile, std::string_view text, ErrorPair& err,
                 ErrorRecord& record) {
  const std::string path = base::ToSlashes(outFile);
  try {
    base::WriteFileAtomic(path, std::string_view(base::AnsiCodec::FromUtf8(text)));
  } catch (const base::SystemError& e) {
    SetFileError(e.Errno(), path, err, record);
  } catch (const std::exception& e) {
    SetPalmOsError(err);
    record.Set(e.what());
  }
}

void FromSuite(const ss::SuiteError& e, ErrorPair& err, ErrorRecord& record) {
  err.number = e.Number();
  err.text = e.Description();
  record.Set(e.Description());
}

std::string Code(ss::Utility& util, uint32_t code) {
  return util.CodeText(static_cast<int32_t>(code), -1);
}

}  // namespace

// On success err.text holds the clock as a general date. On a suite error the number and text come
// from the error instead.
void SuiteOps::GetTime(ErrorPair& err) {
  try {
    ss::System system;
    err.text = Reg().GeneralDate(system.Clock());
  } catch (const ss::SuiteError& e) {
    FromSuite(e, err, record_);
  }
}

// A nonzero romd asks ListNames for the wider listing. Each line is
// name|creator|type|attributes|value1. Lines are sorted by collation and end in CRLF. A failure to
// list writes no file.
void SuiteOps::GetPalmDir(const std::string& outFile, int16_t romd, ErrorPair& err) {
  record_.Clear();
  std::vector<std::string> names;
  ss::DbQuery query;
  try {
    names = query.ListNames(romd != 0);
  } catch (const ss::SuiteError& e) {
    FromSuite(e, err, record_);
    return;
  }
  ss::Utility util;
  std::vector<std::string> lines;
  lines.reserve(names.size());
  for (const std::string& name : names) {
    std::string line;
    try {
      const ss::DatabaseInformation info = query.Information(name);
      line = DisplayedName(info.Name(), info.Attributes()) + "|" + Code(util, info.Creator()) + "|" +
             Code(util, info.Type()) + "|" + std::to_string(info.Attributes()) + "|" +
             std::to_string(info.InfoValue1());
    } catch (const ss::SuiteError& e) {
      // A database whose information cannot be read is listed by its name
      // alone; the listing goes on and reports nothing.
      record_.Set(e.Description());
      line = DisplayedName(name, 0) + "|||0|0";
    }
    lines.push_back(std::move(line));
  }
  SortLikeListBox(lines);
  std::string text;
  for (const std::string& l : lines) text.append(l).append("\r\n");
  // Errors recorded for single entries are cleared here, so after the write the record holds only
  // a write failure, if any.
  record_.Clear();
  WriteResult(outFile, text, err, record_);
}

// Writes one CRLF-ended line of twelve pipe-separated fields. Any suite error ends the call before
// the file is written.
void SuiteOps::GetPdbInfo(const std::string& outFile, const std::string& pdbName, ErrorPair& err) {
  record_.Clear();
  std::string line;
  try {
    ss::DbQuery query;
    ss::Utility util;
    const ss::DatabaseInformation info = query.Information(pdbName);
    const auto& r = Reg();
    line = DisplayedName(info.Name(), info.Attributes()) + "|" + Code(util, info.Creator()) + "|" +
           Code(util, info.Type()) + "|" + std::to_string(info.Version()) + "|" +
           r.GeneralDate(info.Created()) + "|" + r.GeneralDate(info.Modified()) + "|" +
           r.GeneralDate(info.BackedUp()) + "|" + std::to_string(info.Attributes()) + "|" +
           std::to_string(info.InfoValue1()) + "|" + std::to_string(info.InfoValue2()) + "|" +
           std::to_string(info.AppInfoSize()) + "|" + std::to_string(info.SortInfoSize());
  } catch (const ss::SuiteError& e) {
    FromSuite(e, err, record_);
    return;
  }
  line += "\r\n";
  WriteResult(outFile, line, err, record_);
}

void SuiteOps::GetPalmInfo(const std::string& outFile, ErrorPair& err) {
  record_.Clear();
  // Each query that fails leaves its value as it started; none is reported.
  handheld::VersionPair pair1, pair2;
  // The clock field defaults to the general date of 0.0 if the clock query fails.
  std::string clock = Reg().GeneralDate(0.0);
  std::string systemText;
  int32_t systemValue = 0;
  std::string cardText;
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  auto quietly = [this](auto&& fn) {
    try {
      fn();
    } catch (const ss::SuiteError& x) {
      record_.Set(x.Description());
    }
  };
  ss::System system;
  quietly([&] { pair2 = system.VersionPair2(); });
  quietly([&] { pair1 = system.VersionPair1(); });
  quietly([&] { clock = Reg().GeneralDate(system.Clock()); });
  quietly([&] { systemText = system.SystemText(); });
  quietly([&] { systemValue = system.SystemValue(); });
  std::optional<ss::CardInformation> card;
  quietly([&] { card = system.CardInfo(0); });
  if (card) {
    quietly([&] { cardText = card->Text(); });
    quietly([&] { b = card->ValueB(); });
    quietly([&] { c = card->ValueC(); });
    quietly([&] { e = card->ValueE(); });
    quietly([&] { a = card->ValueA(); });
    quietly([&] { d = card->ValueD(); });
  }
  // An empty or all-space system text is written as "NA".
  std::string trimmed(base::TrimSpaces(systemText));
  if (trimmed.empty()) trimmed = "NA";
  std::string line;
  // Every field, the last one included, ends with '|', and no CRLF follows. The card values are
  // written in the order b, c, e, a, d.
  auto field = [&line](const std::string& f) { line.append(f).append("|"); };
  field(std::to_string(pair2.first) + ":" + std::to_string(pair2.second));
  field(std::to_string(pair1.first) + ":" + std::to_string(pair1.second));
  field(clock);
  field(trimmed);
  field(std::to_string(systemValue));
  field(cardText);
  field(std::to_string(b));
  field(std::to_string(c));
  field(std::to_string(e));
  field(std::to_string(a));
  field(std::to_string(d));
  record_.Clear();
  WriteResult(outFile, line, err, record_);
}

// The database counts as existing if its information can be read. The steps are open, PreDelete(0,
// 255) and Delete. Each failing step is recorded and, when debugMode_ is 1, shown in a message
// box. Only the Delete error is reported, and only for a database that existed.
void SuiteOps::KillPdb(const std::string& pdbName, ErrorPair& err) {
  ss::DbQuery query;
  bool existed = false;
  try {
    query.Information(pdbName);
    existed = true;
  } catch (const ss::SuiteError&) {
  }
  auto step = [&](auto&& fn) -> std::optional<ss::SuiteError> {
    try {
      fn();
      return std::nullopt;
    } catch (const ss::SuiteError& e) {
      record_.Set(e.Description());
      if (debugMode_ == 1) {
        base::ShowMessageBox("FerrolinkExe", "Z_KILL_PDB\r\n" + pdbName + "\r\n" + e.Description(),
                             base::kMbOk);
      }
      return e;
    }
  };
  std::unique_ptr<ss::RecordAdapter> adapter;
  step([&] { adapter = query.Open(pdbName, ss::kRecordAdapterProgId, 64); });
  step([&] {
    // A failed open leaves no adapter. Throwing the adapter-closed error lets step record that
    // failure instead of dereferencing null.
    if (!adapter) throw ss::SuiteError(ss::kErrAdapterClosed, ss::SuiteErrorText(ss::kErrAdapterClosed));
    adapter->PreDelete(0, 255);
  });
  // The adapter is released before Delete is attempted.
  adapter.reset();
  const auto deleted = step([&] { query.Delete(pdbName); });
  // A database that did not exist is no failure; one that existed and
  // could not be deleted is.
  if (existed && deleted) {
    err.number = deleted->Number();
    err.text = deleted->Description();
  }
}

// Returns the sync type, or 0 if it cannot be read. The user comes first from the handheld. If its
// id is 0, the id is looked up by the sync's user name and then by its folder. Whatever is still
// missing falls back to id -1, "Not Known" and a folder from the sync info or the root.
int32_t SuiteOps::HotsyncDat(UserData& user) {
  auto quietly = [this](auto&& fn) {
    try {
      fn();
    } catch (const ss::SuiteError& e) {
      record_.Set(e.Description());
    }
  };
  ss::System system;
  ss::UserObject users;
  int32_t syncType = 0;
  quietly([&] { syncType = system.SyncInfo().syncType; });
  user.name.clear();
  user.id = 0;
  // GetHotsyncUser
  quietly([&] {
    const ss::HandheldUserInfo hu = system.HandheldUser();
    user.name = hu.name;
    user.id = hu.id;
  });
  // Mode 1 fills the name, mode 2 the folder and mode 3 both, each looked up by user.id.
  auto getUserFolder = [&](int mode) {
    if (mode == 1 || mode == 3) quietly([&] { user.name = users.NameById(user.id); });
    if (mode == 2 || mode == 3) {
      quietly([&] {
        const std::string folder = users.FolderById(user.id);
        std::string root;
        // If the root cannot be read, it stays empty, and the folder from FolderById is used with
        // only a trailing '/' added.
        quietly([&] { root = users.RootFolder(); });
        user.folder = CompleteUserFolder(folder, root);
      });
    }
  };
  if (user.id == 0) {
    // FindHotsyncUser
    int32_t id = 0;
    ss::SyncInformation sync;
    bool haveSync = false;
    quietly([&] {
      sync = system.SyncInfo();
      haveSync = true;
    });
    // The folder lookup runs only when the name gave no id.
    if (haveSync && !sync.userName.empty()) quietly([&] { id = users.IdByName(sync.userName); });
    if (haveSync && id == 0 && !sync.userFolder.empty()) {
      quietly([&] { id = users.IdByFolder(sync.userFolder); });
    }
    user.id = id;
    if (user.id != 0) getUserFolder(3);
  } else {
    getUserFolder(user.name.empty() ? 3 : 2);
  }
  if (user.id == 0) user.id = -1;
  if (user.name.empty()) user.name = "Not Known";
  if (user.folder.empty()) {
    std::string folder;
    std::string root;
    quietly([&] { folder = system.SyncInfo().userFolder; });
    quietly([&] { root = users.RootFolder(); });
    if (folder.empty()) folder = root;
    // The control needs an absolute folder that ends with a separator.
    if (!folder.empty()) user.folder = CompleteUserFolder(folder, root);
  }
  return syncType;
}

}  // namespace fl::agent
