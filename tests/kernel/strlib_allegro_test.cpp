// Allegro's headers define "stricmp" as their own _alemu_stricmp, which
// crashes on a null text and compares signed bytes. A file that includes
// <allegro.h> (here before the string header, as most kernel files do) must
// still call the string module's stricmp.
#include <allegro.h>

#include <gtest/gtest.h>

#include "orvalib/strlib.h"

TEST(StricmpWithAllegro, CallsTheStringModulesStricmp) {
  EXPECT_EQ(stricmp(nullptr, "x"), 666);
  EXPECT_EQ(stricmp("x", nullptr), 666);
  EXPECT_EQ(stricmp("\xE9", "a"), 0xE9 - 'a');  // unsigned bytes
  EXPECT_LT(stricmp("-l", "-list"), 0);
  EXPECT_EQ(stricmp("Sprite", "sPRITE"), 0);
  int (*registered)(const char *, const char *) = stricmp;  // as a VRM would get it
  EXPECT_EQ(registered(nullptr, nullptr), 666);
}
