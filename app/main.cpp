#include <cstdio>

int main() {
  // The desktop window comes with the UI layer; until then the program only reports that it built.
  std::puts("Morvane (3.2.8) built; the desktop window is not available yet.");
  return 0;
}
