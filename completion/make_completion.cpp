// Writes the bash completion script of arcs, made from the program's table
// of options, to the file its argument names; the build installs that file.

#include <cstdio>
#include <string>

#include "driver/options.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_completion FILE\n");
    return 2;
  }
  const std::string text = arcs::bash_completion_text();
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "make_completion: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
