/*
 * Runs a tiny program whose main must return 5 + 37 = 42.
 */
#include "tests/scry/scry_fixture.h"

TEST_F(ScryTest, Smoke) {
  ScImage img(sc_program("MOV r0, 5\nADD r0, 37"));
  ASSERT_TRUE(img.create()) << scError_Message;
  EXPECT_EQ(scCall_Instance(img.instance, scGet_Symbol(img.instance, "main")), 42) << scError_Message;
}
