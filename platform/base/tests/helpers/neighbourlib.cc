// A library for the loader's tests that needs a library beside it (found
// through its "$ORIGIN" run path), as the product's libraries do.
extern "C" int NeighbourValue();

extern "C" __attribute__((visibility("default"))) int ValueFromNeighbour() { return NeighbourValue() + 1; }
