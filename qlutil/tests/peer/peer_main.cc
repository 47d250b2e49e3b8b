// A second (third, ...) process for the tests: reads one command per line on
// stdin, runs it against QletUt40 and answers with one line on stdout. It
// stays attached until stdin ends, a "exit" line, or a signal.
//
//   qlutil_peer dll    use the real QletUt40.dll, loaded by absolute path
//   qlutil_peer core   use the library's internals linked into this program
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/base/loader.h"
#include "platform/desktop/desktop.h"
#include "qlutil/dialog.h"
#include "qlutil/ipc.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"

namespace {

// Holds one function pointer per exported call, so main's command loop runs the same code whether
// the pointers come from CoreApi, which takes the addresses of the symbols linked into this
// program, or from DllApi, which looks them up by name in the loaded library. main chooses the
// source from its first argument. It then splits each input line into a command word and
// whitespace-separated arguments, calls through the table and answers through Reply. The conduit,
// broadcast and press-abort commands also drive the current desktop: WaitForWindow polls its
// top-level windows, and Notify broadcasts a registered message and then waits on the shared wait
// counter.
struct Api {
  decltype(&QL_AddToCommandQueueEx) addEx = nullptr;
  decltype(&QL_GetNextCommandEx) takeEx = nullptr;
  decltype(&QL_SetUserName) setUserName = nullptr;
  decltype(&QL_GetUserName) getUserName = nullptr;
  decltype(&QL_SetUserID) setUserId = nullptr;
  decltype(&QL_GetUserID) getUserId = nullptr;
  decltype(&QL_SetCreatorId) setCreatorId = nullptr;
  decltype(&QL_GetCreatorId) getCreatorId = nullptr;
  decltype(&QL_SetCmdType) setCmdType = nullptr;
  decltype(&QL_GetCmdType) getCmdType = nullptr;
  decltype(&QL_SetCmdFilename) setCmdFilename = nullptr;
  decltype(&QL_GetCmdFilename) getCmdFilename = nullptr;
  decltype(&QL_GetWaitFlag) getWait = nullptr;
  decltype(&QL_SetWaitFlag) setWait = nullptr;
  decltype(&QL_IncWaitFlag) incWait = nullptr;
  decltype(&QL_DecWaitFlag) decWait = nullptr;
  decltype(&QL_GetPalmKey) getPalmKey = nullptr;
  decltype(&QL_GetHotSyncDataDir) getDataDir = nullptr;
  decltype(&QL_GetHotSyncPath) getHotSyncPath = nullptr;
  decltype(&QL_GetHotSyncVersion) getVersion = nullptr;
  decltype(&QL_InstallPRC) installPrc = nullptr;
  decltype(&QL_CheckInstallPending) installPending = nullptr;
};

// Each pointer is taken straight from a linked symbol, so nothing here can fail. The brace list
// must follow the field order of Api, because aggregate initialization fills the fields in
// declaration order.
Api CoreApi() {
  return Api{&QL_AddToCommandQueueEx, &QL_GetNextCommandEx, &QL_SetUserName, &QL_GetUserName,
             &QL_SetUserID,           &QL_GetUserID,        &QL_SetCreatorId, &QL_GetCreatorId,
             &QL_SetCmdType,          &QL_GetCmdType,       &QL_SetCmdFilename, &QL_GetCmdFilename,
             &QL_GetWaitFlag,         &QL_SetWaitFlag,      &QL_IncWaitFlag,  &QL_DecWaitFlag,
             &QL_GetPalmKey,          &QL_GetHotSyncDataDir, &QL_GetHotSyncPath, &QL_GetHotSyncVersion,
             &QL_InstallPRC,          &QL_CheckInstallPending};
}

// The decorated names are resolved by the loader, as a designer binds them.
Api DllApi(const fl::base::Library& lib) {
  // An exception thrown by any lookup leaves this function before the table is returned. main
  // catches it, prints it and exits with status 2, so the loop never runs on a partly filled
  // table.
  Api a;
  // The decorated name ends in the byte count of the arguments: seven 4-byte arguments give @28
  // here, and the eight of the take call give @32.
  a.addEx = lib.RequireFunction<int32_t(int32_t, const char*, uint32_t, const char*, int32_t, int32_t, int32_t)>(
      "_QL_AddToCommandQueueEx@28");
  a.takeEx = lib.RequireFunction<int32_t(int32_t*, char*, uint32_t, uint32_t*, const char**, int32_t*, int32_t*,
                                         int32_t*)>("_QL_GetNextCommandEx@32");
  a.setUserName = lib.RequireFunction<void(const char*)>("_QL_SetUserName@4");
  a.getUserName = lib.RequireFunction<int32_t(char*, uint32_t)>("_QL_GetUserName@8");
  a.setUserId = lib.RequireFunction<uint32_t(uint32_t)>("_QL_SetUserID@4");
  a.getUserId = lib.RequireFunction<uint32_t()>("_QL_GetUserID@0");
  a.setCreatorId = lib.RequireFunction<uint32_t(uint32_t)>("_QL_SetCreatorId@4");
  a.getCreatorId = lib.RequireFunction<uint32_t()>("_QL_GetCreatorId@0");
  a.setCmdType = lib.RequireFunction<int32_t(int32_t)>("_QL_SetCmdType@4");
  a.getCmdType = lib.RequireFunction<int32_t()>("_QL_GetCmdType@0");
  a.setCmdFilename = lib.RequireFunction<void(const char*)>("_QL_SetCmdFilename@4");
  a.getCmdFilename = lib.RequireFunction<int32_t(char*, uint32_t)>("_QL_GetCmdFilename@8");
  a.getWait = lib.RequireFunction<int32_t()>("_QL_GetWaitFlag@0");
  a.setWait = lib.RequireFunction<int32_t(int32_t)>("_QL_SetWaitFlag@4");
  a.incWait = lib.RequireFunction<int32_t()>("_QL_IncWaitFlag@0");
  a.decWait = lib.RequireFunction<int32_t()>("_QL_DecWaitFlag@0");
  a.getPalmKey = lib.RequireFunction<int32_t(char*, uint32_t)>("_QL_GetPalmKey@8");
  a.getDataDir = lib.RequireFunction<int32_t(char*, uint32_t)>("_QL_GetHotSyncDataDir@8");
  a.getHotSyncPath = lib.RequireFunction<int32_t(char*, uint32_t)>("_QL_GetHotSyncPath@8");
  a.getVersion = lib.RequireFunction<uint32_t()>("_QL_GetHotSyncVersion@0");
  // These two exports are looked up under their plain names, without the leading underscore and
  // the byte-count suffix that the other exports carry.
  a.installPrc = lib.RequireFunction<int32_t(uint32_t, const char*)>("QL_InstallPRC");
  a.installPending = lib.RequireFunction<int32_t(uint32_t)>("QL_CheckInstallPending");
  return a;
}

// A lone "-" stands for a null pointer, so a command line can pass nullptr for a file or plug-in
// name; any other word is passed as text.
const char* Arg(const std::string& s) { return s == "-" ? nullptr : s.c_str(); }

namespace desk = fl::desktop;

// Only windows at depth 0 count, so a child control with the same text is skipped. The first match
// in enumeration order wins, and kNoWindow comes back when nothing matches.
desk::Hwnd FindTopLevel(desk::Desktop& d, const std::string& text) {
  for (const auto& w : d.EnumWindows())
    if (w.depth == 0 && w.text == text) return w.handle;
  return desk::kNoWindow;
}

// Waits (pumping) until a top-level window with that text exists.
desk::Hwnd WaitForWindow(desk::Desktop& d, const std::string& text) {
  // 6000 rounds of a 10 ms pump give a limit of roughly 60 seconds. After that the caller gets
  // kNoWindow.
  for (int i = 0; i < 6000; ++i) {
    // A handle that tests false counts as not found, and the loop pumps again.
    if (desk::Hwnd h = FindTopLevel(d, text)) return h;
    d.PumpWait(std::chrono::milliseconds(10));
  }
  return desk::kNoWindow;
}

// The conduit's notification: clear the wait flag, broadcast, wait while a
// listener holds the flag.
int32_t Notify(desk::Desktop& d, const Api& api, uint32_t id, int64_t code, int64_t result) {
  // The flag is cleared before the broadcast, so only listeners that raise it in answer to this
  // message can hold up the loop below. A count left over from an earlier round would otherwise
  // stall that loop.
  api.setWait(0);
  desk::Message m;
  m.id = id;
  m.wparam = code;
  m.lparam = result;
  // Broadcast is given 10 seconds. The count it returns is what the command prints for this
  // notification, whatever the listeners later do with the wait flag.
  int32_t reached = d.Broadcast(m, std::chrono::seconds(10));
  while (api.getWait() != 0) d.Sleep(std::chrono::milliseconds(500));
  return reached;
}

// Each answer is flushed at once, because the test reads line by line from a pipe. A buffered
// answer would otherwise sit unread until ReadLineFrom gives up.
void Reply(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  // Any first argument other than dll, including a misspelled one, selects the linked internals.
  std::string mode = argc > 1 ? argv[1] : "core";
  fl::base::Library lib;
  Api api;
  try {
    if (mode == "dll") {
      // lib lives in main for the whole loop, because the pointers DllApi takes from it are only
      // valid while the library stays loaded.
      lib = fl::base::Library(std::string(FL_BIN_DIR) + "/QletUt40.dll");
      api = DllApi(lib);
    } else {
      api = CoreApi();
    }
  } catch (const std::exception& e) {
    std::cerr << "peer: " << e.what() << '\n';
    // Status 2 marks a failed load or lookup, distinct from the 0 of a normal end.
    return 2;
  }

  std::string line;
  // The loop also ends at end of input, so closing the pipe, as Peer does, is enough to end the
  // peer.
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "exit") break;
    if (cmd == "add") {  // add TYPE FILE [CREATOR [PLUGIN]]
      int32_t type = 0;
      std::string file, plugin = "-";
      // An extraction that finds no word stops the stream and leaves the rest of the variables
      // untouched. A missing creator therefore stays kCreatorLBQL, and a missing plug-in stays
      // "-", which becomes null.
      uint32_t creator = fl::qlutil::kCreatorLBQL;
      in >> type >> file >> creator >> plugin;
      // The three trailing numbers, which the take side returns as options, major and minor, are
      // always 0 from this command.
      Reply(std::to_string(api.addEx(type, Arg(file), creator, Arg(plugin), 0, 0, 0)));
    } else if (cmd == "take") {
      int32_t type = 0, options = 0, major = 0, minor = 0;
      uint32_t creator = 0;
      const char* plugin = nullptr;
      // The file text is copied into this buffer bounded by sizeof file, terminator included.
      char file[1040];
      int32_t r = api.takeEx(&type, file, sizeof file, &creator, &plugin, &options, &major, &minor);
      std::ostringstream out;
      out << r;
      // The fields are printed only when a command was taken, because an empty take leaves the
      // outputs unwritten and file holds no text. A null plug-in pointer prints as (null).
      if (r) out << ' ' << type << ' ' << file << ' ' << creator << ' ' << (plugin ? plugin : "(null)");
      Reply(out.str());
    } else if (cmd == "produce") {  // produce ID COUNT: files "P<id>:<seq>", retried while full
      uint32_t id = 0;
      int32_t count = 0;
      in >> id >> count;
      // An add that returns 0 because the ring is full is retried after sched_yield until it
      // succeeds, so this command blocks while nothing drains the ring.
      for (int32_t seq = 0; seq < count; ++seq) {
        // For example, id 3 and seq 4 give P3:4. The add also passes id as the creator and seq as
        // the first trailing number, so each taken command names its producer and position twice.
        std::string file = "P" + std::to_string(id) + ":" + std::to_string(seq);
        while (api.addEx(fl::qlutil::kCmdInstallApp, file.c_str(), id, nullptr, seq, 0, 0) == 0) sched_yield();
      }
      Reply("done");
    } else if (cmd == "set-session") {  // set-session USER USERID CREATOR CMDTYPE CMDFILE
      std::string user, cmdFile;
      uint32_t userId = 0, creator = 0;
      int32_t cmdType = 0;
      in >> user >> userId >> creator >> cmdType >> cmdFile;
      // Each field is set exactly as read. A word missing from the line leaves an empty text or 0.
      api.setUserName(user.c_str());
      api.setUserId(userId);
      api.setCreatorId(creator);
      api.setCmdType(cmdType);
      api.setCmdFilename(cmdFile.c_str());
      Reply("ok");
    } else if (cmd == "get-session") {
      char user[300], cmdFile[300];
      // The returned full lengths are ignored. The 300-byte buffers hold the 259 characters that
      // the setters keep, plus the terminator.
      api.getUserName(user, sizeof user);
      api.getCmdFilename(cmdFile, sizeof cmdFile);
      std::ostringstream out;
      out << user << ' ' << api.getUserId() << ' ' << api.getCreatorId() << ' ' << api.getCmdType() << ' '
          << cmdFile;
      Reply(out.str());
    } else if (cmd == "inc") {
      // The reply is the counter value that the library returns after the change.
      Reply(std::to_string(api.incWait()));
    } else if (cmd == "dec") {
      // A decrement at 0 leaves the counter at 0, so this can answer 0 twice in a row.
      Reply(std::to_string(api.decWait()));
    } else if (cmd == "get-wait") {
      Reply(std::to_string(api.getWait()));
    } else if (cmd == "set-wait") {
      int32_t v = 0;
      in >> v;
      // The reply is the value actually stored, which is 0 for a negative input.
      Reply(std::to_string(api.setWait(v)));
    } else if (cmd == "windows") {  // the top-level windows of every process
      std::ostringstream out;
      // Only windows at depth 0 are listed, each as [text] in enumeration order, with nothing
      // between the brackets.
      for (const auto& w : desk::Current().EnumWindows())
        if (w.depth == 0) out << '[' << w.text << ']';
      Reply(out.str());
    } else if (cmd == "registered-id") {
      std::ostringstream out;
      // The two ids are printed side by side, so a test can compare the id this process registers
      // with the one the library reports.
      out << fl::qlutil::RegisterIpcMessage(desk::Current()) << ' ' << QL_GetRegisteredMsg();
      Reply(out.str());
    } else if (cmd == "conduit") {  // conduit CAPTION R1 R2 ...: a whole session once the dialog shows
      std::string caption;
      in >> caption;
      // A caption of "-" selects the library's own wait-dialog caption.
      if (caption == "-") caption = fl::qlutil::kWaitDialogCaption;
      auto& d = desk::Current();
      uint32_t id = fl::qlutil::RegisterIpcMessage(d);
      // The result is not checked, so if the window never shows up within the limit, the
      // notifications still go out.
      WaitForWindow(d, caption);
      std::ostringstream out;
      // The notifications go out in this order: one start, then one command-done for each
      // remaining number, then one end. Each printed number is the reached count of that
      // broadcast.
      out << "reached " << Notify(d, api, id, fl::qlutil::kIpcSessionStart, 0);
      // all starts at 1 and is ANDed with each result, so the end carries 1 only if every result
      // has its low bit set. For example, results 1 1 0 give an end result of 0.
      int64_t all = 1, r = 0;
      while (in >> r) {
        all &= r;
        out << ' ' << Notify(d, api, id, fl::qlutil::kIpcCommandDone, r);
      }
      out << ' ' << Notify(d, api, id, fl::qlutil::kIpcSessionEnd, all);
      Reply(out.str());
    } else if (cmd == "broadcast") {  // broadcast CODE RESULT
      int64_t code = 0, result = 0;
      in >> code >> result;
      auto& d = desk::Current();
      // The message id is registered again for each broadcast. The reply is the broadcast's
      // reached count.
      Reply(std::to_string(Notify(d, api, fl::qlutil::RegisterIpcMessage(d), code, result)));
    } else if (cmd == "press-abort") {  // the Abort button of the flush dialog, once it shows
      auto& d = desk::Current();
      // The Abort press is a posted command message carrying the cancel id, not a simulated click.
      // The reply is 1 when the post succeeded.
      desk::Hwnd dlg = WaitForWindow(d, fl::qlutil::kWaitDialogCaption);
      desk::Message m;
      m.id = fl::qlutil::kWmCommand;
      m.wparam = fl::qlutil::kIdCancel;
      Reply(d.Post(dlg, m) ? "1" : "0");
    } else if (cmd == "paths") {  // the start-up's values, one per "|"-separated field
      char key[300], data[300], program[300];
      // The four values are joined by "|". The end-to-end test splits them into exactly four
      // fields, so none of the values may contain "|".
      api.getPalmKey(key, sizeof key);
      api.getDataDir(data, sizeof data);
      api.getHotSyncPath(program, sizeof program);
      std::ostringstream out;
      // The version is printed as a raw number: major 4 in the high half and minor 1 in the low
      // half prints as 262145.
      out << key << '|' << data << '|' << program << '|' << api.getVersion();
      Reply(out.str());
    } else if (cmd == "install") {  // install USERID FILE
      uint32_t id = 0;
      std::string file;
      in >> id >> file;
      // The reply is the install call's return value; the end-to-end test expects 1 after a file
      // is queued.
      Reply(std::to_string(api.installPrc(id, file.c_str())));
    } else if (cmd == "pending") {  // pending USERID
      uint32_t id = 0;
      in >> id;
      // The reply is the return value of the pending check for the given user id.
      Reply(std::to_string(api.installPending(id)));
    } else if (cmd == "hold-mutex") {
      // Takes the lock, scribbles over the slot the next add would fill
      // without publishing it, and waits to be killed.
      auto& rt = fl::qlutil::Runtime::Current();
      // The lock is never released, because the loop below does not return; only a signal that
      // ends the process lets the lock go.
      fl::qlutil::SharedSegment::Lock lock(rt.Segment());
      auto& s = rt.Segment().State();
      // A readIndex of -1 marks an empty ring, which starts again at slot 0, so that is the slot
      // the next add fills. Otherwise the next add fills writeIndex.
      int32_t slot = s.readIndex == -1 ? 0 : s.writeIndex;
      std::memset(&s.ring[slot], 0x5A, sizeof s.ring[slot]);
      // The reply goes out before the process blocks, so once the test reads "locked" it knows the
      // lock is held.
      Reply("locked");
      // pause returns after any caught signal and the loop waits again, so only a signal that ends
      // the process gets past this point.
      for (;;) pause();
    } else {
      // An unknown word, or an empty line, still gets the one-line answer "?", so the test never
      // waits for a reply that will not come.
      Reply("?");
    }
  }
  // Returning ends the process normally, which is what Peer's destructor and Finish wait to reap.
  return 0;
}
