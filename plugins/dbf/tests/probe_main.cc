// A program that links none of the project's libraries: it opens the plug-in
// at the path given and prints QLDDB_GetVersion(), so a test sees whether an
// installed plug-in finds its libraries on its own.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  auto* version = reinterpret_cast<uint32_t (*)()>(::dlsym(lib, "QLDDB_GetVersion"));
  if (version == nullptr) return 1;
  std::printf("%u\n", version());
  return 0;
}
