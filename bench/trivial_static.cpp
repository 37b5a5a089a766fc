// The floor of the host benchmark (bench/host_bench.cpp): a program linked
// as the native host is (statically, position-independent, its relocations
// packed) that does nothing.
int main() { return 0; }
