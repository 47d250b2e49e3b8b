// A tiny library for the loader tests: plain exports, one export whose own
// name starts with "_", and a hidden function.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int QL_AddCommand(int a, int b) { return a + b; }
EXPORT int Plain_GetVersion() { return 257; }
// Exported with a leading underscore of its own ("@" cannot appear in an
// ELF export name: the linker reads it as a symbol version).
EXPORT int UnderOwn() __asm__("_Under_Own");
int UnderOwn() { return 4; }
EXPORT int Under_Own() { return 5; }

int HiddenHelper() { return 99; }
