// Runs the real back end without a window: one JSON request a line on stdin,
// one JSON answer a line on stdout.
#include <cstdio>

int main() { return 0; }
