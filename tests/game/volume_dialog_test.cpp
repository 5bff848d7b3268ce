// The volume dialog with keys put into the key ring: the sliders drawn at
// their volumes, the selection kept, the volumes held to 0..255 and applied
// on every pass.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "game/aud.h"
#include "game/media.h"
#include "game/sound_config.h"
#include "game/startup.h"
#include "game/volume_dialog.h"
#include "kernel/screen.h"
#include "tests/game/sound_fixture.h"

namespace {

constexpr int BAR = 11, SELECTED = 22, OTHER = 33;

class VolumeDialog : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    swapscreen = create_bitmap_ex(8, 640, 480);
    clear_to_color(swapscreen, 0);
    soundbar_image = solid(256, 48, BAR);
    slider1_image = solid(4, 8, SELECTED);
    slider2_image = solid(4, 8, OTHER);
    volume_row = 0;
    music_volume = sfx_volume = 63;
    clear_keys();
  }
  void TearDown() override {
    SoundFixture::TearDown();
    for (BITMAP **b : {&swapscreen, &soundbar_image, &slider1_image, &slider2_image}) {
      destroy_bitmap(*b);
      *b = nullptr;
    }
  }
  static BITMAP *solid(int w, int h, int colour) {
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, colour);
    return b;
  }
  // At most three keys and the ESC that ends the dialog: the ring holds four.
  static void run(std::initializer_list<int> scancodes) {
    clear_keys();
    for (int s : scancodes) key_ring[key_ring_write++] = s << 8;
    key_ring[key_ring_write] = KEY_ESC << 8;
    key_ring_write = (key_ring_write + 1) & 3;
    S_VolumeDialog();
  }
};

TEST_F(VolumeDialog, TheKeysMoveTheSelectedVolumeAndTheSlidersShowIt) {
  run({KEY_RIGHT, KEY_DOWN, KEY_LEFT});
  EXPECT_EQ(music_volume, 65);
  EXPECT_EQ(sfx_volume, 61);
  EXPECT_EQ(volume_row, 1);
  EXPECT_EQ(aud_volume(), 65);
  EXPECT_EQ(getpixel(swapscreen, 32, 64), BAR);
  // The last pass drew effects selected, music not.
  EXPECT_EQ(getpixel(swapscreen, (65 >> 1) + 64, 80), OTHER);
  EXPECT_EQ(getpixel(swapscreen, (61 >> 1) + 64, 104), SELECTED);
  // Opened again the effects row is still the selected one.
  run({KEY_RIGHT, KEY_RIGHT});
  EXPECT_EQ(music_volume, 65);
  EXPECT_EQ(sfx_volume, 65);
  run({KEY_UP});
  EXPECT_EQ(volume_row, 0);
  EXPECT_EQ(sfx_volume, 65);
}

TEST_F(VolumeDialog, VolumesStayWithinTheirRange) {
  music_volume = 1;
  run({KEY_LEFT, KEY_LEFT});
  EXPECT_EQ(music_volume, 0);
  music_volume = 254;
  run({KEY_RIGHT, KEY_RIGHT});
  EXPECT_EQ(music_volume, 255);
  // Values from elsewhere are brought back on the first pass.
  music_volume = 900;
  sfx_volume = -40;
  run({KEY_UP});
  EXPECT_EQ(music_volume, 255);
  EXPECT_EQ(sfx_volume, 0);
}

}  // namespace
