// rar_fixture <out.rar>: writes a two-member store-only archive, so that a
// standard RAR reader can be asked whether it accepts what rar_writer makes.
#include <cstdio>
#include <exception>

#include "tests/support/rar_writer.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: rar_fixture <out.rar>\n");
    return 2;
  }
  try {
    rar_write(argv[1], {{"a.txt", "first member\n"}, {"dir\\b.txt", "second member\n"}});
  } catch (const std::exception &e) {
    fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
