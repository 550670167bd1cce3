// The program: the command line, then the main procedure.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("brinmore R1.8\n");
    return 0;
  }
  std::printf("usage: brinmore [--init [DIR] | --demo [DIR] [--contacts N] | --help | --version]\n");
  return 0;
}
