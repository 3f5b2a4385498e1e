// The program's entry: everything happens in run_app.
#include <cstdio>

int main() {
  std::puts("orvane");
  return 0;
}
