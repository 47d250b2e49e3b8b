// The dispatch interface of the facade, in the order of its members. A
// member that forwards reads, assigns or calls FL1's member of the same name
// and passes its result and its errors back unchanged; a forwarded
// assignment that FL1 took also raises the facade's property-changed notice
// with the member's name. Arguments reach FL1 as the caller passed them, so
// by-reference arguments stay by reference.
#include "synccontrol/qletfl.h"

namespace fl::synccontrol {

namespace {

using com::Variant;
using FacadeTable = com::DispatchTable<QletFL>;
using Args = std::span<Variant>;

const Variant kNoValue;

void ForwardProperty(FacadeTable& t, const std::string& name) {
  t.Property(
      name, [name](QletFL& f) { return f.Fl1Get(name); },
      [name](QletFL& f, const Variant& v) {
        f.Fl1Put(name, v);
        f.Changed(name);
      });
}

void ForwardMethod(FacadeTable& t, const std::string& name, size_t minArgs, size_t maxArgs) {
  t.Function(name, minArgs, maxArgs, [name](QletFL& f, Args a) { return f.Fl1Call(name, a); });
}

// A property that only the session events change.
template <class Get>
void SessionProperty(FacadeTable& t, const std::string& name, Get get) {
  t.Property(name, get, [](QletFL& f, const Variant&) { f.AssignReadOnly(); });
}

// QL_Version and QuilletVersion: one property under two names.
void VersionProperty(FacadeTable& t, const std::string& name) {
  t.Property(name, [](QletFL& f) { return Variant(f.QuilletVersion()); },
             [](QletFL& f, const Variant& v) { f.SetQuilletVersion(v.ToInt32()); });
}

// The optional arguments of the table methods, with their defaults.
struct TableArgs {
  std::string file;
  std::string creator;
  std::string qddiDllName;
  int32_t createFlag;
  uint8_t major;
  uint8_t minor;
};
TableArgs ReadTableArgs(Args a, uint8_t versionDefault) {
  return {a[0].ToText(),
          com::OptionalArg(a, 1, "").ToText(),
          com::OptionalArg(a, 2, "").ToText(),
          com::OptionalArg(a, 3, int32_t{0}).ToInt32(),
          com::OptionalArg(a, 4, versionDefault).ToByte(),
          com::OptionalArg(a, 5, versionDefault).ToByte()};
}

FacadeTable MakeTable() {
  FacadeTable t("QletFL");
  t.Property("CreatorString", [](QletFL& f) { return Variant(f.CreatorString()); });
  t.Property("FlCommandText", [](QletFL& f) { return Variant(f.FlCommandText()); });
  // FL1 lives as long as the facade: a host's reference to it raises
  // "disconnected" once the facade is gone.
  t.Property("Extendet",
             [](QletFL& f) { return Variant(com::WeakReference(f.Extendet().Dispatch())); });
  t.Property("FlReturnParameter", [](QletFL& f) { return Variant(f.FlReturnParameter()); });
  t.Property("FlErrorText", [](QletFL& f) { return Variant(f.FlErrorText()); });
  t.Property("FlErrorState", [](QletFL& f) { return Variant(f.FlErrorState()); });
  t.Property("FlCommandType", [](QletFL& f) { return Variant(f.FlCommandType()); });
  t.Property("Enabled", [](QletFL& f) { return Variant(f.Enabled()); },
             [](QletFL& f, const Variant& v) { f.SetEnabled(v.ToBool()); });
  SessionProperty(t, "CmdType", [](QletFL& f) { return Variant(f.CmdType()); });
  SessionProperty(t, "CmdFilename", [](QletFL& f) { return Variant(f.CmdFilename()); });
  SessionProperty(t, "PilotUserName", [](QletFL& f) { return Variant(f.PilotUserName()); });
  t.Function("GetTableFromPalmPilot", 1, 6, [](QletFL& f, Args a) {
    const TableArgs x = ReadTableArgs(a, 111);
    f.GetTableFromPalmPilot(x.file, x.creator, x.qddiDllName, x.createFlag, x.major, x.minor);
    return kNoValue;
  });
  SessionProperty(t, "UserID", [](QletFL& f) { return Variant(f.UserID()); });
  t.Function("InstallPrcFileToPalmPilot", 2, 2, [](QletFL& f, Args a) {
    return Variant(f.InstallPrcFileToPalmPilot(a[0].ToText(), a[1].ToInt32()));
  });
  ForwardMethod(t, "C_SendFileToPalm", 1, 1);
  t.Function("CopyTableToPalmPilot", 1, 6, [](QletFL& f, Args a) {
    const TableArgs x = ReadTableArgs(a, 155);
    f.CopyTableToPalmPilot(x.file, x.creator, x.qddiDllName, x.createFlag, x.major, x.minor);
    return kNoValue;
  });
  ForwardProperty(t, "BackupConduitDisabled");
  ForwardProperty(t, "StayConnected");
  ForwardMethod(t, "C_DeleteFile", 1, 1);
  ForwardMethod(t, "C_EndSync", 0, 1);
  ForwardMethod(t, "C_GetFileFromPalm", 1, 1);
  ForwardMethod(t, "C_GetPalmDateTime", 0, 0);
  ForwardMethod(t, "C_SetPalmDate", 5, 5);
  ForwardMethod(t, "C_Wait", 1, 1);
  ForwardMethod(t, "C_WaitCancel", 0, 0);
  for (int line = 1; line <= 5; ++line) ForwardProperty(t, "HeINFO_" + std::to_string(line) + "_line");
  for (const char* name : {"HeStartApp", "HeTransferPdbName", "PalmRootDir", "P_UserPath",
                           "QuickGet", "QuickSend", "QL_CreatorID", "QL_VerMajor", "QL_VerMinor"}) {
    ForwardProperty(t, name);
  }
  VersionProperty(t, "QL_Version");
  ForwardMethod(t, "Z_ChangeMainCreatorForConduit", 2, 2);
  VersionProperty(t, "QuilletVersion");
  t.Property("DbfCodePage", [](QletFL& f) { return Variant(f.DbfCodePage()); },
             [](QletFL& f, const Variant& v) { f.SetDbfCodePage(v.ToByte()); });
  return t;
}

}  // namespace

com::Dispatch& QletFL::Dispatch() {
  static const FacadeTable table = MakeTable();
  if (!dispatch_) dispatch_ = std::make_shared<com::DispatchObject<QletFL>>(*this, table);
  return *dispatch_;
}

}  // namespace fl::synccontrol
