// Death tests for the fatal stops, which print their box on standard output:
// the child sends standard output to standard error, where the test reads.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#define EXPECT_PANIC(statement, regex)      \
  EXPECT_EXIT(                              \
      {                                     \
        fflush(stdout);                     \
        dup2(2, 1);                         \
        statement;                          \
      },                                    \
      testing::ExitedWithCode(1), regex)
