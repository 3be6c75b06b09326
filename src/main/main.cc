// Process entry of corvale.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "corvale: the desktop role is not available in this build yet\n");
  return 1;
}
