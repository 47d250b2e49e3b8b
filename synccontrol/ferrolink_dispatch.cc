// The dispatch interface _Ferrolink: every property and method of the sync
// control by name, as hosts, the facade and the property page reach them
// late-bound, with the help text each member shows in a host's object
// browser. Arguments arrive as variants and are converted to the member's
// types (overflow 6, type mismatch 13); what a member raises reaches the
// caller unchanged.
//
// The Kestramil build has no HeBeep and no HePalmLogo; everything else is
// the same in both builds.
#include "synccontrol/ferrolink.h"

namespace fl::synccontrol {

namespace {

using com::Variant;
using Table = com::DispatchTable<Ferrolink>;
using Args = std::span<Variant>;

// Shared by DbfCodePage and FoxProCP, so both properties show the same help text in a host's
// object browser.
constexpr const char* kCodePageHelp = "The code Page of the created DBF";
// Shared by all four Cnv_Extraparameter properties registered in the loop below.
constexpr const char* kExtraHelp = "Extra parameters for the conversion";

// A method without a result answers empty.
const Variant kNothing;

// The session's settings: the program started after a HotSync, the
// code page, the connection and the last error.
void AddSessionProperties(Table& t) {
  // The setter narrows the value to a byte before SetAutoStartIndex runs. A value that does not
  // fit raises overflow 6, so the call never reaches the control and the old index stays.
  t.Property("AutoStartIndex", [](Ferrolink& c) { return Variant(c.AutoStartIndex()); },
             [](Ferrolink& c, const Variant& v) { c.SetAutoStartIndex(v.ToByte()); });
  t.Property("AutoStartExeName", [](Ferrolink& c) { return Variant(c.AutoStartExeName()); },
             [](Ferrolink& c, const Variant& v) { c.SetAutoStartExeName(v.ToText()); });
  t.Property("AutoStartConduitName", [](Ferrolink& c) { return Variant(c.AutoStartConduitName()); },
             [](Ferrolink& c, const Variant& v) { c.SetAutoStartConduitName(v.ToText()); });
  // The code page is converted to a 16-bit integer. A value outside that range raises overflow 6
  // before SetDbfCodePage is called.
  t.Property("DbfCodePage", [](Ferrolink& c) { return Variant(c.DbfCodePage()); },
             [](Ferrolink& c, const Variant& v) { c.SetDbfCodePage(v.ToInt16()); }, kCodePageHelp);
  // Assigning converts the value to text and drops it, so the assignment succeeds but the control
  // keeps its own value. A value with no text form still raises type mismatch 13. The help text
  // begins with a space, and hosts show it as written.
  t.Property("QL_Versions", [](Ferrolink& c) { return Variant(c.QL_Versions()); },
             [](Ferrolink&, const Variant& v) { (void)v.ToText(); },
             " Quillet versions installed on this PC");
  t.Property("UniCodeStr", [](Ferrolink& c) { return Variant(c.UniCodeStr()); },
             [](Ferrolink& c, const Variant& v) { c.SetUniCodeStr(v.ToBool()); });
  // The help text ties this switch to C_EndSync, the method that ends the continuous
  // HSyncWantsCommand events.
  t.Property("StayConnected", [](Ferrolink& c) { return Variant(c.StayConnected()); },
             [](Ferrolink& c, const Variant& v) { c.SetStayConnected(v.ToBool()); },
             "If set to True then The Acvtivex will simply stay connected and fire continuosly "
             "HSyncWantsCommand event until C_EndSync statement is given");
  t.Property("Priority", [](Ferrolink& c) { return Variant(c.Priority()); },
             [](Ferrolink& c, const Variant& v) { c.SetPriority(v.ToInt32()); },
             "if conduit is used in more then 1 application the higher one gets the control first");
  // LastErrorText and LastError are registered with a getter only. This differs from
  // ConduitCreatorID and the others below, whose setter calls AssignReadOnly.
  t.Property("LastErrorText", [](Ferrolink& c) { return Variant(c.LastErrorText()); });
  t.Property("LastError", [](Ferrolink& c) { return Variant(c.LastError()); });
  t.Property("PalmRootDir", [](Ferrolink& c) { return Variant(c.PalmRootDir()); },
             [](Ferrolink& c, const Variant& v) { c.SetPalmRootDir(v.ToText()); },
             "The root folder of PALM Desktop");
}

// How files travel (quick send and get, the largest PDB) and what the
// control reports: its conduit creator, the connected HotSync user, the
// time of the last command.
void AddTransferProperties(Table& t) {
  // The brace conversion hands the variant a 32-bit integer whatever type QuickSend returns, and
  // brace initialisation rejects any narrowing at compile time. The setter passes the converted
  // number on with no range check here, so the help's 0 to 3 is the only limit shown.
  t.Property("QuickSend", [](Ferrolink& c) { return Variant(int32_t{c.QuickSend()}); },
             [](Ferrolink& c, const Variant& v) { c.SetQuickSend(v.ToInt32()); },
             "P_QuickSend: 0 CompressedFileSendNowUnzipLater, 1 CompressedFileSendNowUnzipNow, "
             "2 CompressedFileSendUnzipLater, 3 OnlyFileSendLater");
  // Read and written as a 32-bit integer like QuickSend. The help lists the modes 0 to 2.
  t.Property("QuickGet", [](Ferrolink& c) { return Variant(int32_t{c.QuickGet()}); },
             [](Ferrolink& c, const Variant& v) { c.SetQuickGet(v.ToInt32()); },
             "P_QuickGet: 0 CompressedFlatFile, 1 FlatFile, 2 NoQuickGet");
  t.Property("MaxPdbSize", [](Ferrolink& c) { return Variant(c.MaxPdbSize()); },
             [](Ferrolink& c, const Variant& v) { c.SetMaxPdbSize(v.ToInt32()); });
  // The assigned value is ignored, not even converted, and AssignReadOnly decides how the
  // assignment is answered. Info, P_UserID, P_UserPath, P_UserName and StopWatch follow the same
  // pattern.
  t.Property("ConduitCreatorID", [](Ferrolink& c) { return Variant(c.ConduitCreatorID()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); });
  t.Property("Info", [](Ferrolink& c) { return Variant(c.Info()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); });
  t.Property("P_UserID", [](Ferrolink& c) { return Variant(c.P_UserID()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); },
             "The User ID of the Connected Hotsync User");
  t.Property("P_UserPath", [](Ferrolink& c) { return Variant(c.P_UserPath()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); },
             "the local Path of the Connected Hotsync User");
  t.Property("P_UserName", [](Ferrolink& c) { return Variant(c.P_UserName()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); },
             "The Name of the Connected Hotsync User");
  // Per its help, the value is only meaningful while an HSyncCompletedCommand event is being
  // handled.
  t.Property("StopWatch", [](Ferrolink& c) { return Variant(c.StopWatch()); },
             [](Ferrolink& c, const Variant&) { c.AssignReadOnly(); },
             "The time used for the last executed command,valid only during "
             "HSyncCompletedCommand event");
}

// The forms engine: its version, creator and debug switch, and the backup
// conduit.
void AddFormsEngineProperties(Table& t) {
  // The getter is widened to a 32-bit integer the same way as QuickSend. The help lists the
  // version numbers a host may assign.
  t.Property("QL_Version", [](Ferrolink& c) { return Variant(int32_t{c.QL_Version()}); },
             [](Ferrolink& c, const Variant& v) { c.SetQL_Version(v.ToInt32()); },
             "Quillet_Version: 30, 31, 34, 35, 40, 50");
  // Like QL_Versions, an assignment is converted to text and discarded, so the version cannot be
  // changed through dispatch.
  t.Property("Activex_Version", [](Ferrolink& c) { return Variant(c.Activex_Version()); },
             [](Ferrolink&, const Variant& v) { (void)v.ToText(); });
  // Getter only, with no AssignReadOnly setter, like LastError.
  t.Property("AConduit_Version", [](Ferrolink& c) { return Variant(c.AConduit_Version()); });
  t.Property("QL_CreatorID", [](Ferrolink& c) { return Variant(c.QL_CreatorID()); },
             [](Ferrolink& c, const Variant& v) { c.SetQL_CreatorID(v.ToText()); },
             "The creator ID of the Quillet Tables");
  t.Property("QL_VerMajor", [](Ferrolink& c) { return Variant(c.QL_VerMajor()); },
             [](Ferrolink& c, const Variant& v) { c.SetQL_VerMajor(v.ToInt16()); },
             "Major version of Quillet");
  t.Property("QL_VerMinor", [](Ferrolink& c) { return Variant(c.QL_VerMinor()); },
             [](Ferrolink& c, const Variant& v) { c.SetQL_VerMinor(v.ToInt16()); },
             "Minor version of Quillet");
  t.Property("Cdebug", [](Ferrolink& c) { return Variant(c.Cdebug()); },
             [](Ferrolink& c, const Variant& v) { c.SetCdebug(v.ToInt16()); });
  t.Property("BackupConduitDisabled", [](Ferrolink& c) { return Variant(c.BackupConduitDisabled()); },
             [](Ferrolink& c, const Variant& v) { c.SetBackupConduitDisabled(v.ToBool()); },
             "Disables The Backup Conduit Of HotSync");
  t.Property("MdbVersion", [](Ferrolink& c) { return Variant(int32_t{c.MdbVersion()}); },
             [](Ferrolink& c, const Variant& v) { c.SetMdbVersion(v.ToInt32()); },
             "The MDB version that the conversions create");
}

// The table conversions.
void AddConversionProperties(Table& t) {
  t.Property("AppF_TYPE", [](Ferrolink& c) { return Variant(c.AppF_TYPE()); },
             [](Ferrolink& c, const Variant& v) { c.SetAppF_TYPE(v.ToText()); },
             "For AppForge / MobilVB3 \nThe TYPE of the Created PDB");
  t.Property("AppF_CRID", [](Ferrolink& c) { return Variant(c.AppF_CRID()); },
             [](Ferrolink& c, const Variant& v) { c.SetAppF_CRID(v.ToText()); },
             "For AppForge / MobilVB3 \nThe Creator ID of the Created PDB");
  t.Property("Cnv_CRID", [](Ferrolink& c) { return Variant(c.Cnv_CRID()); },
             [](Ferrolink& c, const Variant& v) { c.SetCnv_CRID(v.ToText()); },
             "The Creator ID that will be used during Conversion");
  t.Property("Cnv_TYPE", [](Ferrolink& c) { return Variant(c.Cnv_TYPE()); },
             [](Ferrolink& c, const Variant& v) { c.SetCnv_TYPE(v.ToText()); });
  // The setter accepts any 32-bit number. The help lists the codes a host is meant to use, for
  // example 127 for Pdb_Quillet or 1125 for Pdb_Other.
  t.Property("Cnv_PdbType", [](Ferrolink& c) { return Variant(int32_t{c.Cnv_PdbType()}); },
             [](Ferrolink& c, const Variant& v) { c.SetCnv_PdbType(v.ToInt32()); },
             "PalmPdbType: 123 Pdb_Appforge, 125 Pdb_Marbolinth, 127 Pdb_Quillet, "
             "128 Pdb_Quillet31S, 129 Pdb_Quillet31E, 130 Pdb_Quillet35S, 131 Pdb_Quillet35E, "
             "132 Pdb_Quillet41, 133 Pdb_Quillet51, 1125 Pdb_Other");
  t.Property("Cnv_InputFile", [](Ferrolink& c) { return Variant(c.Cnv_InputFile()); },
             [](Ferrolink& c, const Variant& v) { c.SetCnv_InputFile(v.ToText()); },
             "The input file for the Conversion");
  t.Property("Cnv_OutPutFile", [](Ferrolink& c) { return Variant(c.Cnv_OutPutFile()); },
             [](Ferrolink& c, const Variant& v) { c.SetCnv_OutPutFile(v.ToText()); },
             "The output file for the Conversion");
  // Registers Cnv_Extraparameter1 through Cnv_Extraparameter4. Each lambda captures n by value, so
  // the name and the index stay paired. For example, n = 3 registers "Cnv_Extraparameter3", which
  // reads Cnv_Extraparameter(3) and writes SetCnv_Extraparameter(3, text).
  for (int32_t n = 1; n <= 4; ++n) {
    t.Property("Cnv_Extraparameter" + std::to_string(n),
               [n](Ferrolink& c) { return Variant(c.Cnv_Extraparameter(n)); },
               [n](Ferrolink& c, const Variant& v) { c.SetCnv_Extraparameter(n, v.ToText()); },
               kExtraHelp);
  }
  // Shares the code-page help text with DbfCodePage and is converted to a 16-bit integer the same
  // way.
  t.Property("FoxProCP", [](Ferrolink& c) { return Variant(c.FoxProCP()); },
             [](Ferrolink& c, const Variant& v) { c.SetFoxProCP(v.ToInt16()); }, kCodePageHelp);
}

// The handheld-extension settings.
void AddHandheldProperties(Table& t, Build build) {
  // Registers HeINFO_1_line to HeINFO_5_line, each bound to its own line number through the
  // by-value capture. For example, line = 2 yields "HeINFO_2_line", which calls HeINFO_line(2).
  for (int32_t line = 1; line <= 5; ++line) {
    t.Property("HeINFO_" + std::to_string(line) + "_line",
               [line](Ferrolink& c) { return Variant(c.HeINFO_line(line)); },
               [line](Ferrolink& c, const Variant& v) { c.SetHeINFO_line(line, v.ToText()); });
  }
  t.Property("HeStartApp", [](Ferrolink& c) { return Variant(c.HeStartApp()); },
             [](Ferrolink& c, const Variant& v) { c.SetHeStartApp(v.ToText()); });
  t.Property("HeTransferPdbName", [](Ferrolink& c) { return Variant(c.HeTransferPdbName()); },
             [](Ferrolink& c, const Variant& v) { c.SetHeTransferPdbName(v.ToText()); });
  // Only the Veltrane table gets these two names; the Kestramil table never contains them.
  // HePalmLogo is the one property converted with ToPicture rather than a number, text or boolean.
  if (build == Build::kVeltrane) {
    t.Property("HeBeep", [](Ferrolink& c) { return Variant(c.HeBeep()); },
               [](Ferrolink& c, const Variant& v) { c.SetHeBeep(v.ToBool()); });
    t.Property("HePalmLogo", [](Ferrolink& c) { return Variant(c.HePalmLogo()); },
               [](Ferrolink& c, const Variant& v) { c.SetHePalmLogo(v.ToPicture()); });
  }
}

// Every property, in the order hosts see them.
void AddProperties(Table& t, Build build) {
  // The order of these calls is the order in which hosts list the properties. Moving a call moves
  // a whole group in the browser.
  AddSessionProperties(t);
  AddTransferProperties(t);
  AddFormsEngineProperties(t);
  AddConversionProperties(t);
  AddHandheldProperties(t, build);
}

void AddMethods(Table& t) {
  // The two numbers are the fewest and the most arguments, as C_EndSync's 0 and 1 together with
  // its OptionalArg show. This lambda reads a[0] with no size check of its own, so the declared
  // minimum of one is the only bound on it shown here.
  t.Function("ExecuteThisFirst", 1, 1, [](Ferrolink& c, Args a) {
    c.ExecuteThisFirst(a[0].ToInt16());
    // ExecuteThisFirst has no result, so the call answers the shared empty variant.
    return kNothing;
  });
  t.Function("C_Wait", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_Wait(a[0].ToInt16())); });
  // Accepts zero or one argument. When the argument is absent, OptionalArg supplies 16-bit 0, so
  // C_EndSync() behaves as C_EndSync(0).
  t.Function("C_EndSync", 0, 1, [](Ferrolink& c, Args a) {
    return Variant(c.C_EndSync(com::OptionalArg(a, 0, int16_t{0}).ToInt16()));
  });
  // Exactly five arguments, each narrowed to 16 bits. C++ leaves the evaluation order of function
  // arguments unspecified, so when several values are out of range, which one raises overflow 6
  // first is not fixed.
  t.Function("C_SetPalmDate", 5, 5, [](Ferrolink& c, Args a) {
    return Variant(c.C_SetPalmDate(a[0].ToInt16(), a[1].ToInt16(), a[2].ToInt16(),
                                   a[3].ToInt16(), a[4].ToInt16()));
  });
  t.Function("C_ClearCommandList", 0, 0,
             [](Ferrolink& c, Args) { return Variant(c.C_ClearCommandList()); });
  t.Function("C_GetPalmDir", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_GetPalmDir(a[0].ToInt16())); });
  t.Function("C_GetPalmDateTime", 0, 0,
             [](Ferrolink& c, Args) { return Variant(c.C_GetPalmDateTime()); });
  t.Function("C_GetFileinfo", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_GetFileinfo(a[0].ToText())); });
  t.Function("C_DeleteFile", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_DeleteFile(a[0].ToText())); });
  t.Function("C_GetPalmUsers", 0, 0, [](Ferrolink& c, Args) { return Variant(c.C_GetPalmUsers()); });
  t.Function("C_GetPalmInfo", 0, 0, [](Ferrolink& c, Args) { return Variant(c.C_GetPalmInfo()); });
  // A single text argument, the file or table to send. The two-argument AppForge and database
  // variants below pass both texts in the order given.
  t.Function("CopyTableToPalmPilot", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.CopyTableToPalmPilot(a[0].ToText())); });
  t.Function("CopyAppForgeTableToPalmPilot", 2, 2, [](Ferrolink& c, Args a) {
    return Variant(c.CopyAppForgeTableToPalmPilot(a[0].ToText(), a[1].ToText()));
  });
  t.Function("CopyDatabaseToPalmPilot", 2, 2, [](Ferrolink& c, Args a) {
    return Variant(c.CopyDatabaseToPalmPilot(a[0].ToText(), a[1].ToText()));
  });
  t.Function("GetTableFromPalmPilot", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.GetTableFromPalmPilot(a[0].ToText())); });
  t.Function("GetAppForgeTableFromPalmPilot", 2, 2, [](Ferrolink& c, Args a) {
    return Variant(c.GetAppForgeTableFromPalmPilot(a[0].ToText(), a[1].ToText()));
  });
  t.Function("GetDatabaseFromPalmPilot", 2, 2, [](Ferrolink& c, Args a) {
    return Variant(c.GetDatabaseFromPalmPilot(a[0].ToText(), a[1].ToText()));
  });
  t.Function("Cnv_Convert", 0, 0, [](Ferrolink& c, Args) { return Variant(c.Cnv_Convert()); });
  t.Function("C_WaitCancel", 0, 0, [](Ferrolink& c, Args) { return Variant(c.C_WaitCancel()); });
  // Registered as a write-only property with a null getter, although it sits among the methods.
  // Assigning a value calls Z_Cdebug with that value as a 16-bit integer.
  t.Property("Z_Cdebug", nullptr,
             [](Ferrolink& c, const Variant& v) { c.Z_Cdebug(v.ToInt16()); });
  t.Function("C_GetFileFromPalm", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_GetFileFromPalm(a[0].ToText())); });
  t.Function("C_SendFileToPalm", 1, 1,
             [](Ferrolink& c, Args a) { return Variant(c.C_SendFileToPalm(a[0].ToText())); });
  // Accepts zero to six arguments. The loop runs over a.size(), so pars gets exactly as many
  // entries as were passed. For example, two arguments give two texts, and OptionalArg's default
  // applies to any entry it treats as omitted.
  t.Function("ZZ_DeneFile", 0, 6, [](Ferrolink& c, Args a) {
    std::vector<std::string> pars;
    for (size_t i = 0; i < a.size(); ++i) pars.push_back(com::OptionalArg(a, i, "").ToText());
    c.ZZ_DeneFile(pars);
    return kNothing;
  });

  // Conduit administration.
  t.Function(
      "Z_ChangeMainCreatorForConduit", 2, 2,
      [](Ferrolink& c, Args a) {
        // Both arguments are converted before the call. The text is the new creator ID and the
        // 32-bit number is the guard number named in the help text.
        c.Z_ChangeMainCreatorForConduit(a[0].ToText(), a[1].ToInt32());
        return kNothing;
      },
      "Changes the main creator ID of the Conduit,parameters NewCreatorID: the new creator ID "
      "of 4 characters, MagicNumber: the guard number");
  t.Function("HS_ConduitGetCount", 0, 0,
             [](Ferrolink& c, Args) { return Variant(c.HS_ConduitGetCount()); });
  t.Function("HS_ConduitApply", 0, 0, [](Ferrolink& c, Args) { return Variant(c.HS_ConduitApply()); });
  // Like C_EndSync, the single argument is optional and defaults to a 32-bit 0.
  t.Function("HS_RestartHotSyncMgr", 0, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_RestartHotSyncMgr(com::OptionalArg(a, 0, int32_t{0}).ToInt32()));
  });
  // HS_ConduitGetCreator, HS_ConduitGetDispLayName and HS_ConduitGetFileName select a conduit by
  // 32-bit number. HS_ConduitDisable and HS_ConduitEnable take text instead.
  t.Function("HS_ConduitGetCreator", 1, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_ConduitGetCreator(a[0].ToInt32()));
  });
  t.Function("HS_ConduitGetDispLayName", 1, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_ConduitGetDispLayName(a[0].ToInt32()));
  });
  t.Function("HS_ConduitDisable", 1, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_ConduitDisable(a[0].ToText()));
  });
  t.Function("HS_ConduitEnable", 1, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_ConduitEnable(a[0].ToText()));
  });
  t.Function("HS_ConduitGetFileName", 1, 1, [](Ferrolink& c, Args a) {
    return Variant(c.HS_ConduitGetFileName(a[0].ToInt32()));
  });
}

// Builds one table named "Ferrolink", adding the properties before the methods. Z_Cdebug therefore
// comes after every property in registration order.
Table MakeTable(Build build) {
  Table t("Ferrolink");
  AddProperties(t, build);
  AddMethods(t);
  return t;
}

// Both statics are declared on the path of every call, so the first call builds both tables
// whichever build it asks for. C++ makes that first initialisation thread-safe, and from then on
// every control of a build shares one table.
const Table& TableOf(Build build) {
  static const Table kestramil = MakeTable(Build::kKestramil);
  static const Table veltrane = MakeTable(Build::kVeltrane);
  // Any build other than kKestramil gets the Veltrane table, which includes HeBeep and HePalmLogo.
  return build == Build::kKestramil ? kestramil : veltrane;
}

}  // namespace

// Creates the dispatch object on first use, bound to this control and the table for
// context_.build. Later calls return the same object, so changing context_.build after the first
// call does not change the table already in use.
com::Dispatch& Ferrolink::Dispatch() {
  if (!dispatch_) {
    dispatch_ = std::make_shared<com::DispatchObject<Ferrolink>>(*this, TableOf(context_.build));
  }
  return *dispatch_;
}

}  // namespace fl::synccontrol
