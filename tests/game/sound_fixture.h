// What the sound tests share: the library without a system driver, a fresh
// directory with its own boot log, and the recording sound device.
#pragma once
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/aud.h"
#include "orvalib/ilog.h"
#include "tests/support/fake_sound.h"
#include "tests/support/tempdir.h"

class SoundFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  static void TearDownTestSuite() { allegro_exit(); }

  TempDir dir;
  ScopedCwd cwd{dir.path};
  char log_name[96] = "bootlog.txt";
  char prev_name[96] = "bootlog.prv";

  void SetUp() override {
    ilog_start(log_name, prev_name);
    FakeSound::install();
  }
  void TearDown() override {
    aud_stop();
    FakeSound::uninstall();
  }

  std::string write(const std::string &name, const std::string &bytes) {
    dir.write(name, bytes);
    return dir.at(name);
  }
  std::string log() {
    fflush(nullptr);
    return dir.read("bootlog.txt");
  }
};
