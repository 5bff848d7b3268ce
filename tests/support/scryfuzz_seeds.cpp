// Writes the seed images of the Scry runtime's fuzz target into a directory.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/scasm.h"

// Returns 2 on a wrong argument count and 1 at the first seed that does not assemble; seeds
// written before it stay in the directory.
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: scryfuzz_seeds directory\n");
    return 2;
  }
  // One image per theme: a countdown loop with a MARK in each turn, calls through two imports,
  // FORK with WAIT and CLI/STI, and data filled by .init rows before indirect, float and COPY
  // operands use it.
  const char *seeds[] = {
      ".data 16\n.stack 256\n.export main main 4\n.initcode init\ninit:\nRET\nmain:\nENTER\nMOV r0, [f:8]\n"
      "loop:\nSUB r0, 1\nMARK\nJTRUE r0, loop\nLEAVE\nRET\n",
      ".data 16\n.stack 256\n.import fz 12\n.import fzd 4\n.export main main 0\n.initcode init\ninit:\nRET\nmain:\n"
      "PUSH 3\nPUSH 2\nPUSH 1\nCALLEX fz, 12\nPUSH r0\nCALLEX fzd, 0x4000004\nDINT r0, r0\nRET\n",
      ".data 16\n.stack 256\n.export main main 0\n.initcode init\ninit:\nRET\nmain:\nFORK r2, parent\n"
      "PUSH 1\nWAIT\nPOP r3\nFORK -1, -1\nparent:\nCLI\nMARK\nSTI\nRET\n",
      ".data 32\n.stack 256\n.const s \"hello\"\n.import fzvar -1\n.init data 0 1 2 3 4\n.init cptr 4 &s\n"
      ".init icopy 8 fzvar 4\n.export main main 0\n.initcode init\ninit:\nRET\nmain:\nMOV r1, [d:4]\n"
      "CMOV r0, [r1]\nDMOV r2, 1.5\nDFIX r0, r2\nMOV count, 8\nCOPY [d:16], [d:0]\nRET\n",
  };
  int n = 0;
  for (const char *text : seeds) {
    ScAsm a = scasm(text);
    if (!a.error.empty()) {
      fprintf(stderr, "scryfuzz_seeds: %s\n", a.error.c_str());
      return 1;
    }
    // The counter goes up before use, so names start at seed1.vrm; binary mode keeps the image
    // bytes as assembled.
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(++n) + ".vrm", std::ios::binary)
        .write(reinterpret_cast<const char *>(a.image.data()), static_cast<std::streamsize>(a.image.size()));
  }
  return 0;
}
