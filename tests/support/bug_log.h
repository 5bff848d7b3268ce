// Checks a boot log for the bug line a case should leave, or for none.
#pragma once
#include <gtest/gtest.h>

#include <string>

inline void expect_bug_line(const std::string &log, const char *line, const std::string &name) {
  if (line)
    EXPECT_NE(log.find(std::string("BUG: ") + line), std::string::npos) << name << "\n" << log;
  else
    EXPECT_EQ(log.find("BUG: "), std::string::npos) << name << "\n" << log;
}
