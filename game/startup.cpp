// The start-up's own picture steps: the volume dialog's images and the
// backing panel.
#include <allegro.h>

#include "game/startup.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/loaders.h"
#include "orvalib/ilog.h"

// Loads three images into shared pointers and draws a named picture onto a bitmap given by the
// caller. The two jobs differ on failure: a dialog image that is missing or unreadable goes to
// Panic, while a bad backing is reported with CON_Bug and the caller carries on.
BITMAP *soundbar_image = nullptr, *slider1_image = nullptr, *slider2_image = nullptr;

namespace {

struct SoundbarImage {
  const char *file;
  const char *missing;
  const char *unreadable;
  BITMAP **image;
};

const SoundbarImage soundbar_images[] = {
    {"soundbar.pcx", "Could not find soundbar image", "Could not load soundbar image", &soundbar_image},
    {"slider1.pcx", "Could not find slider1 image", "Could not load slider1 image", &slider1_image},
    {"slider2.pcx", "Could not find slider2 image", "Could not load slider2 image", &slider2_image},
};

}  // namespace

void S_LoadSoundBar(void) {
  for (const SoundbarImage &entry : soundbar_images) {
    static char found[LOADFILE_MAX];
    if (!loadfile(entry.file, found)) Panic(entry.missing, nullptr);
    BITMAP *image = load_image(found);
    if (!image) Panic(entry.unreadable, found);
    *entry.image = image;
  }
}

// With a null bitmap the picture is still looked up, loaded and freed, so a bad file is reported
// all the same. The picture goes to the top left corner and does not outlive the call.
void LoadBacking(BITMAP *bitmap, const char *name) {
  char found[LOADFILE_MAX];
  if (!loadfile(name, found)) {
    CON_Bug("Cannot open image file '%s'\n", name);
    return;
  }
  BITMAP *image = load_image(found);
  if (!image) {
    CON_Bug("Cannot load image file '%s': unsupported format?\n", found);
    return;
  }
  // The library draws an 8-bit picture through its 256-colour routine.
  if (bitmap) draw_sprite(bitmap, image, 0, 0);
  destroy_bitmap(image);
}
