/*
 * Turns an application file into two databases in two passes. ReadApplication parses the whole
 * file through DudInput into an AppBuild: the application-info block, plus ordered AppSteps of
 * records, resources and messages. It never touches a database. Installer then replays that build
 * through AppDbOps: the forms database with its block and form steps, then the resource database
 * with its MBAR and Tbmp steps. Messages raised while reading wait in the build until the replay
 * reaches the point where they belong.
 */
#include "conduit/app/app_install.h"

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/pdb/db_names.h"

namespace fl::qlapp {
namespace {

AppStep Message(AppMessage code) { return AppStep{false, code, {}, 0, 0}; }
// Installer::Write turns a step's type and id into the record id and index, so the defaults of 0
// make a form step a new record.
AppStep Write(std::vector<uint8_t> bytes, uint32_t type = 0, uint16_t id = 0) {
  return AppStep{true, {}, std::move(bytes), type, id};
}

// Each form stands alone: a FormFailure or a wrong script signature costs only that form, leaving
// a message step where its record would be and a summary holding the failure. A DudFileError goes
// up to ReadApplication and ends the whole read.
void ReadForms(DudInput& in, AppBuild& b, const AppTarget& target, std::vector<HeldBitmap>& bitmaps) {
  const uint32_t version = b.header.version;
  // A form record names the resource database of its bitmaps in the code
  // page. A name the code page cannot hold never reaches the handheld: the
  // install refuses it before it writes anything.
  const DbNamesResult names = target.ResourceDb();
  const std::string resourceDb = names ? base::AnsiCodec::FromUtf8(names->handheld) : std::string();
  for (uint32_t i = 0; i < b.header.formCount; ++i) {
    FormSummary summary;
    try {
      auto record = CopyForm(in, version, resourceDb, bitmaps, &summary.controls);
      summary.written = true;
      summary.recordSize = record.size();
      b.formSteps.push_back(Write(std::move(record)));
    } catch (const FormFailure& f) {
      summary.failure = f.code;
      b.formSteps.push_back(Message(f.code));
    } catch (const ScriptSignatureError&) {
      summary.failure = AppMessage::kFormCopyFailed;
      // The dialog shows 1250 and then 1100; the summary keeps 1100 as the form's failure.
      b.formSteps.push_back(Message(AppMessage::kWrongScriptSignature));
      b.formSteps.push_back(Message(AppMessage::kFormCopyFailed));
    }
    b.forms.push_back(std::move(summary));
  }
}

// All menu bars make one MENU record. When reading them fails, neither the record nor any bar is
// kept, so no MBAR resource follows either. DudFileError is left to the caller.
void ReadMenus(DudInput& in, AppBuild& b) {
  try {
    MenuCopy menus = CopyMenuBars(in, b.header.version, b.header.menuBarCount);
    b.formSteps.push_back(Write(std::move(menus.record)));
    b.menuBars = std::move(menus.bars);
  } catch (const FormFailure& f) {
    b.formSteps.push_back(Message(f.code));
  } catch (const ScriptSignatureError&) {
    b.formSteps.push_back(Message(AppMessage::kWrongScriptSignature));
  } catch (const RecordOverflow&) {
    b.formSteps.push_back(Message(AppMessage::kFormCopyFailed));
  }
}

std::vector<uint8_t> EmptyMenuRecord() { return {'M', 'E', 'N', 'U', 0, 0, 0, 0}; }

}  // namespace

DbNamesResult AppTarget::FormsDb() const { return NamesOf(path, creator, major, minor, kFormsSeparator); }
DbNamesResult AppTarget::ResourceDb() const { return NamesOf(path, creator, major, minor, kResourceSeparator); }

AppBuild ReadApplication(std::span<const uint8_t> file, const AppTarget& target, const base::TextMeasurer& font) {
  AppBuild b;
  bool inHeader = true;
  // Each call adds 1050: to headerMessages while the header is read, afterwards as a form step in
  // sequence, so it shows among the writes it came with. inHeader is captured by reference, so
  // clearing it below redirects later calls.
  DudInput in(file, [&] {
    if (inHeader) {
      b.headerMessages.push_back(AppMessage::kStringTooBig);
    } else {
      b.formSteps.push_back(Message(AppMessage::kStringTooBig));
    }
  });

  // Fewer than 8 bytes cannot hold the tag and the u32 version read next.
  if (file.size() < 8 || in.Tag() != "QLAP") {
    b.outcome = AppBuild::Outcome::kNotAnApplication;
    return b;
  }
  b.header.version = in.U32();
  if (b.header.version < kOldestVersion) {
    b.outcome = AppBuild::Outcome::kIncompatibleVersion;
    return b;
  }

  // Every failure of the header or its block ends in kUnableToGenerate. The 1250 pushed for a bad
  // script is shown by Apply before the box.
  try {
    ReadHeaderBody(in, b.header);
    b.appInfo = BuildAppInfoBlock(b.header, target.creator, target.major, target.minor);
  } catch (const DudFileError& e) {
    b.outcome = AppBuild::Outcome::kUnableToGenerate;
    b.cause = e.what();
    return b;
  } catch (const RecordOverflow&) {
    b.outcome = AppBuild::Outcome::kUnableToGenerate;
    b.cause = "the application-info block passes 64512 bytes";
    return b;
  } catch (const ScriptSignatureError&) {
    b.headerMessages.push_back(AppMessage::kWrongScriptSignature);
    b.outcome = AppBuild::Outcome::kUnableToGenerate;
    b.cause = "a script of the header has a wrong signature";
    return b;
  }
  inHeader = false;

  std::vector<HeldBitmap> bitmaps;
  // A file that ends inside the forms gives 1040, inside the menu bars 1440; both return before
  // any resource is laid out.
  try {
    ReadForms(in, b, target, bitmaps);
  } catch (const DudFileError& e) {
    b.outcome = AppBuild::Outcome::kCorrupted;
    b.fatal = AppMessage::kCorrupted;
    b.cause = e.what();
    return b;
  }
  try {
    ReadMenus(in, b);
  } catch (const DudFileError& e) {
    b.outcome = AppBuild::Outcome::kCorrupted;
    b.fatal = AppMessage::kMenuBarCorrupted;
    b.cause = e.what();
    return b;
  }

  // A bar whose MBAR resource passes the limit becomes message 1100 while the other bars are still
  // built. The bitmaps follow after all bars.
  for (const MenuBar& bar : b.menuBars) {
    try {
      b.resourceSteps.push_back(
          Write(BuildMenuBarResource(bar, font), kTypeMenuBar, static_cast<uint16_t>(bar.id)));
    } catch (const RecordOverflow&) {
      b.resourceSteps.push_back(Message(AppMessage::kFormCopyFailed));
    }
  }
  for (HeldBitmap& bitmap : bitmaps) {
    b.resourceSteps.push_back(Write(std::move(bitmap.bytes), kTypeBitmap, bitmap.id));
  }
  return b;
}

namespace {

class Installer {
 public:
  Installer(const AppTarget& target, AppDbOps& ops, AppReporter& reporter)
      : target_(target), ops_(ops), reporter_(reporter) {}

  // Deletes a database of that name and makes it anew; nothing when that
  // fails (message 1030).
  std::optional<uint8_t> CreateDb(const std::string& name, uint32_t type, bool resource) {
    // If the database already opens, it is closed and deleted before the new one is made; the
    // results of those two calls are not checked. With option 1 and a resource database the flags
    // are 0x8 | 0x1 = 0x9.
    uint8_t handle = 0;
    if (ops_.OpenDb(name, kOpenReadWriteExclusive, &handle) == 0) {
      ops_.CloseDb(handle);
      ops_.DeleteDb(name);
    }
    CreateDbRequest request;
    request.creator = target_.creator;
    request.flags = ((target_.options & kOptionBackup) ? kCreateBackup : 0) | (resource ? kCreateResource : 0);
    request.name = name;
    request.type = type;
    if (ops_.CreateDb(request, &handle) != 0) {
      reporter_.ShowError(AppMessage::kCannotCreate, name);
      return std::nullopt;
    }
    return handle;
  }

  // Without a handle every write fails, so each step aimed at a database that could not be made
  // counts as a failed write.
  bool Write(std::optional<uint8_t> handle, const AppStep& step) {
    if (!handle) return false;
    RawRecordOut record;
    record.recordId = step.type;
    record.index = step.id;
    record.data = step.bytes;
    return ops_.WriteRecord(*handle, record) == 0;
  }

  // Logs the forms database's handheld name, or the path when no name could be made, and gives 0
  // as the install's result.
  int32_t Failed() {
    const DbNamesResult forms = target_.FormsDb();
    reporter_.Log("Copy app \"" + (forms ? forms->handheld : target_.path) + "\" to Handheld - FAILED", kLogPlain,
                  false);
    return 0;
  }

  int32_t Apply(const AppBuild& b) {
    using Outcome = AppBuild::Outcome;
    // Each fatal outcome is reported and returns 0 before any database call.
    switch (b.outcome) {
      case Outcome::kNotAnApplication:
        reporter_.ShowError(AppMessage::kNotAnApplication, target_.path);
        return Failed();
      case Outcome::kIncompatibleVersion:
        reporter_.ShowError(AppMessage::kIncompatibleVersion, target_.path);
        return Failed();
      case Outcome::kUnableToGenerate:
        for (AppMessage m : b.headerMessages) reporter_.ShowError(m, {});
        reporter_.ShowBox(kUnableToGenerate);
        return Failed();
      case Outcome::kCorrupted:
        reporter_.ShowError(b.fatal, {});
        return Failed();
      case Outcome::kOk:
        break;
    }
    const DbNamesResult formsDb = target_.FormsDb();
    const DbNamesResult resourceDb = target_.ResourceDb();
    if (!formsDb || !resourceDb) {
      // Checked before any database is made. The error shown is that of the forms name when it
      // failed, else that of the resource name.
      reporter_.ShowError(AppMessage::kCannotCreate, target_.path + ": " + (formsDb ? resourceDb : formsDb).error());
      return Failed();
    }

    const auto forms = CreateDb(formsDb->handheld, kTypeForms, false);
    for (AppMessage m : b.headerMessages) reporter_.ShowError(m, {});
    // Also false when the forms database could not be made.
    const bool blockWritten = forms && ops_.WriteAppInfoBlock(*forms, b.appInfo) == 0;
    if (!blockWritten) {
      // Without its block the application counts no forms and no menu bars:
      // only an empty MENU record follows.
      reporter_.ShowError(AppMessage::kCannotWriteAppInfo, {});
      if (!Write(forms, AppStep{true, {}, EmptyMenuRecord(), 0, 0})) {
        reporter_.ShowError(AppMessage::kFormCopyFailed, {});
      }
    } else {
      for (const AppStep& step : b.formSteps) {
        if (!step.write) {
          reporter_.ShowError(step.message, {});
        } else if (!Write(forms, step)) {
          reporter_.ShowError(AppMessage::kFormCopyFailed, {});
        }
      }
    }
    if (forms) ops_.CloseDb(*forms);

    // Remade even when the block failed, but then it stays empty.
    const auto resources = CreateDb(resourceDb->handheld, kTypeResources, true);
    if (blockWritten) {
      // Unlike the form steps, where a failed write is reported and the loop goes on, a failed
      // resource write stops the loop without a message.
      for (const AppStep& step : b.resourceSteps) {
        if (!step.write) {
          reporter_.ShowError(step.message, {});
        } else if (!Write(resources, step)) {
          break;  // a failed write ends the resources
        }
      }
    }
    if (resources) ops_.CloseDb(*resources);
    // Single failures shown above leave the result at 1.
    return 1;
  }

 private:
  const AppTarget& target_;
  AppDbOps& ops_;
  AppReporter& reporter_;
};

}  // namespace

int32_t ApplyApplication(const AppBuild& build, const AppTarget& target, AppDbOps& ops, AppReporter& reporter) {
  return Installer(target, ops, reporter).Apply(build);
}

int32_t InstallApplication(const AppTarget& target, AppDbOps& ops, AppReporter& reporter,
                           const base::TextMeasurer& font) {
  std::vector<uint8_t> file;
  try {
    // Any exception while reading gives 1000 with the path, the FAILED log line and 0.
    file = base::ReadWholeFile(target.path);
  } catch (const std::exception&) {
    reporter.ShowError(AppMessage::kCannotOpen, target.path);
    return Installer(target, ops, reporter).Failed();
  }
  return ApplyApplication(ReadApplication(file, target, font), target, ops, reporter);
}

}  // namespace fl::qlapp
