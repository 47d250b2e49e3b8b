// A library whose loading ends its program, as a kill in the middle of a
// load would: its constructor runs while the loader's private folder is in
// place, and the process is killed there (SIGKILL: nothing of the program
// runs after it).
#include <signal.h>

namespace {

__attribute__((constructor)) void DieWhileLoading() { ::raise(SIGKILL); }

}  // namespace
