// A conduit for the tests: it records what it finds of the HotSync session
// and acts as its mode file tells it.
//
// FL_TEST_PROBE_DIR names a folder. A probe called NAME (a program's file
// name, or "class" for the class library) reads its mode from NAME.mode
// (default "record") and writes "key=value" lines to NAME.out:
//   record       session, user, folders, device (opened with its lock)
//   queue        as record, then queues FL_TEST_PROBE_QUEUE_FILE through the
//                Sync Suite's install object
//   fail         as record, then exits with code 3 (the class raises error 77)
//   cancel-self  sends SIGTERM to hotsync, then waits for the cancel text
//   wait-cancel  waits for the cancel text
// The last two write NAME.running before they wait.
#pragma once

#include <string>

namespace fl::hotsync::testing {

// Runs the probe; the result is the program's exit code.
int RunProbe(const std::string& name);

}  // namespace fl::hotsync::testing
