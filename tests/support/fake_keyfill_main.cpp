// A stand-in for keyfill in the end-to-end tests: it records the argument
// list it was started with (argv[0] included, one per line) in KEYFILL.LOG
// of the current directory.
#include <cstdio>

int main(int argc, char** argv) {
  FILE* log = std::fopen("KEYFILL.LOG", "wb");
  if (log == nullptr) return 3;
  std::fprintf(log, "argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(log, "%s\n", argv[i]);
  std::fclose(log);
  std::printf("keyfill ran\n");
  return 0;
}
