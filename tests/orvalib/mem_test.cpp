// Zeroed allocation and its fatal stops.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "orvalib/mem.h"
#include "tests/support/panic.h"

using testing::ExitedWithCode;

// The block holds one element more than asked for: (3 + 1) * 8 = 32 bytes, which is why the loop
// runs past 24.
TEST(Memory, GetGivesZeroedStorageWithOneSpareElement) {
  auto *p = static_cast<unsigned char *>(M_get(3, 8));
  for (int i = 0; i < 32; i++) EXPECT_EQ(p[i], 0) << i;
  memset(p, 0xAB, 32);  // the spare element is ours to use
  M_free(p);
}

// Reported sizes include the spare element: (-2 + 1) * 4 = -4, and (INT_MAX + 1) * 16 =
// 34359738368, a product that needs a type wider than int.
TEST(Memory, FatalRequests) {
  struct Case {
    int count, size;
    const char *pattern;
  } cases[] = {
      {0, 4, "M_get\\(\\) - Silly quantity requested: .*0 bytes"},
      {5, 0, "M_get\\(\\) - Silly amount requested: .*0 bytes"},
      {5, -3, "M_get\\(\\) - Silly amount requested: .*-3 bytes"},
      {-2, 4, "M_get\\(\\) - Out of memory requesting: .*-4 bytes"},
      {INT_MAX, 16, "M_get\\(\\) - Out of memory requesting: .*34359738368 bytes"},
  };
  for (const Case &c : cases)
    EXPECT_PANIC(M_get(c.count, c.size), c.pattern) << c.count << "x" << c.size;
}

TEST(Memory, FreeingNullIsFatal) {
  EXPECT_PANIC(M_free(nullptr), "Attempting to free a NULL pointer");
}
