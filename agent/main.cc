// FerrolinkExe: the agent as a program, started by HotSync Manager's COM
// conduit host for one HotSync.
#include <cstdio>
#include <exception>

#include "agent/entry.h"

int main() {
  std::exception_ptr failure = fl::agent::RunHotSyncStart(true);
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FerrolinkExe: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "FerrolinkExe: the session failed\n");
    }
    return 1;
  }
  return 0;
}
