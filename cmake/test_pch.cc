// The program the tests' shared precompiled header is built with.
int main() { return 0; }
