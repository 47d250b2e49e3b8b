// The library beside the loader tests' neighbourlib.cc.
extern "C" __attribute__((visibility("default"))) int NeighbourValue() { return 41; }
