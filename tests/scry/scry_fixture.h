// Shared by the Scry runtime tests: images from the test assembler, run
// with an instruction budget and with absolute addresses confined to the
// instance, so that a fault in the runtime fails a test instead of hanging
// or corrupting the test program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scry/scry.h"
#include "tests/support/scasm.h"

// An assembled image that lives as long as the fixture and its instance.
struct ScImage {
  std::vector<unsigned char> bytes;
  scInstance *instance = nullptr;

  explicit ScImage(const std::string &text) {
    ScAsm a = scasm(text);
    EXPECT_EQ(a.error, "") << text;
    bytes = a.image;
    labels = a.labels;
  }
  ~ScImage() {
    if (instance) scFree_Instance(instance);
  }
  ScImage(const ScImage &) = delete;
  ScImage &operator=(const ScImage &) = delete;

  scScript image() { return bytes.data(); }
  scInstance *create() {
    instance = scCreate_Instance(image(), "");
    return instance;
  }
  uint32_t word(size_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  std::map<std::string, uint32_t> labels;
};

class ScryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scInit_Library();
    scvcpuInstruction_Budget = 1000000;
    scvcpuCheck_Addresses = 1;
    scerrReset();
  }
  void TearDown() override {
    scvcpuInstruction_Budget = 0;
    scvcpuCheck_Addresses = 0;
  }
};

// The usual frame of a test program: "main" exported with `args` bytes.
inline std::string sc_program(const std::string &body, int args = 0, const std::string &extra = "") {
  return ".data 64\n.export main main " + std::to_string(args) + "\n.initcode init\n" + extra +
         "\ninit:\nRET\nmain:\n" + body + "\nRET\n";
}
