// The fades: one frame per step, the music fed after each, the Fader value
// each frame is drawn at, and the value each fade leaves.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "game/aud.h"
#include "game/fade.h"
#include "game/game.h"
#include "game/media.h"
#include "game/view.h"
#include "tests/support/aud_writer.h"
#include "tests/support/fake_sound.h"
#include "tests/support/tempdir.h"
#include "tests/game/sound_fixture.h"

namespace {

std::vector<int> faders_seen;

// The music poll after each frame asks the stream for room: the Fader the
// frame was drawn at is the one it sees. No room is given.
unsigned short *note_fader(void *) {
  faders_seen.push_back(Fader);
  return nullptr;
}

int no_key(void) { return 0; }

class Fade : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    sound_device.stream_buffer = note_fader;
    game_read_key = no_key;
    std::string song = write("song.aud", aud_writer::encode(8000, aud_writer::tone(100, 200, 8000, 1000), {}, 64).bytes);
    ASSERT_EQ(aud_play_at(song.c_str(), 1, 0), -1);
    faders_seen.clear();
  }
  void TearDown() override {
    SoundFixture::TearDown();
    game_read_key = read_key;
    Fader = 0;
  }
};

TEST_F(Fade, FadeOutDrawsThirtyTwoFramesUpToBlack) {
  view_fade_out();
  std::vector<int> expected;
  for (int f = 0; f <= 248; f += 8) expected.push_back(f);
  EXPECT_EQ(faders_seen, expected);
  EXPECT_EQ(Fader, 255);
}

TEST_F(Fade, FadeInDrawsThirtyTwoFramesBackToClear) {
  Fader = 40;
  view_fade_in();
  std::vector<int> expected;
  for (int f = 255; f >= 7; f -= 8) expected.push_back(f);
  EXPECT_EQ(faders_seen, expected);
  EXPECT_EQ(Fader, 0);
}

}  // namespace
