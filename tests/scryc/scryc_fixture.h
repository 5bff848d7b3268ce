// Shared by the compiler tests: compile a source, validate the image with
// the runtime's checker, create an instance and call exported functions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scry/scry.h"
#include "scry/scrycomp.h"
#include "scry/src/sccomp.h"

// Owns the instance it creates and frees it on destruction; copying is deleted because two owners
// would free it twice.
struct Compiled {
  scc::Result r;
  bool ok = false;
  scInstance *instance = nullptr;

  explicit Compiled(const std::string &src, bool create = true) {
    scInit_Library();
    scc::headerLookup = [](const char *name) -> const char * {
      scSymbol *s = scHeaders ? scdictFind(scdictFirst(scHeaders), name) : nullptr;
      return s ? reinterpret_cast<const char *>(s->address) : nullptr;
    };
    ok = scc::compileText(src, r);
    // With create false a good compile stops here: ok is true, r holds the image and instance
    // stays null.
    if (!ok || !create) return;
    scerrReset();
    EXPECT_EQ(scValidate_Image(r.image.data(), r.image.size()), 1) << scError_Message << "\n" << src;
    instance = scCreate_Instance(r.image.data(), "");
    EXPECT_NE(instance, nullptr) << scError_Message;
  }
  ~Compiled() {
    if (instance) scFree_Instance(instance);
  }
  Compiled(const Compiled &) = delete;
  Compiled &operator=(const Compiled &) = delete;

  template <typename... A>
  int call(const char *fn, A... args) {
    if (!instance) return -999999;
    scerrReset();
    int address = scGet_Symbol(instance, fn);
    EXPECT_NE(address, -1) << fn;
    int result = scCall_Instance(instance, address, args...);
    EXPECT_EQ(scError_Number, 0) << scError_Message;
    return result;
  }
  double callDouble(const char *fn) {
    call(fn);
    double d;
    // The 8 bytes of a double result span the first two 32-bit registers, so they are copied out
    // after the call, past its int result.
    memcpy(&d, instance->cpu->r, 8);
    return d;
  }
  // The instance's exported global `name` in its data segment.
  int *global(const char *name) const {
    // The symbol is a byte offset but the pointer counts ints, hence the division: offset 8 is
    // element 2.
    return reinterpret_cast<int *>(instance->cpu->r[scregDATA]) + scGet_Symbol(instance, name) / 4;
  }
  int word(size_t at) const {
    int w;
    memcpy(&w, r.image.data() + at, 4);
    return w;
  }
};

class ScrycTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scInit_Library();
    scvcpuInstruction_Budget = 50000000;
    scvcpuCheck_Addresses = 1;
    scerrReset();
  }
  void TearDown() override {
    // These settings are process-wide, so they are put back to 0 for whatever runs next.
    scvcpuInstruction_Budget = 0;
    scvcpuCheck_Addresses = 0;
  }
};
