// Makes the demo game's pictures and map: draws every picture with the
// graphics library and writes the map with the engine's own map writers.
// Usage: demogen <project directory> [name of a map without a player]
#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/mapfile.h"
#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/world.h"
#include "orvalib/mem.h"
#include "tools/demogen/demo_layout.h"
#include "tools/demogen/demo_sounds.h"

namespace {

// Filled in main before the first picture is drawn; save() passes it to save_pcx.
PALETTE palette;

// A bare name such as "warning.cel" has an empty parent, for which there is nothing to create.
void make_parent(const std::string &name) {
  std::filesystem::path parent = std::filesystem::path(name).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

// Pictures are stored in 24 bits; magenta is the transparent colour.
BITMAP *canvas(int w, int h, int r, int g, int b) {
  BITMAP *bmp = create_bitmap_ex(24, w, h);
  clear_to_color(bmp, makecol24(r, g, b));
  return bmp;
}

// Colours are packed for 24 bits, the depth canvas() uses, whatever Allegro's current colour depth
// is.
int rgb(int r, int g, int b) { return makecol24(r, g, b); }
const int MAGENTA_R = 255, MAGENTA_G = 0, MAGENTA_B = 255;

// Takes over the bitmap and destroys it after writing, so callers can reuse their variable for the
// next canvas but must not draw on the old one again.
void save(BITMAP *bmp, const std::string &name) {
  make_parent(name);
  if (save_pcx(name.c_str(), bmp, palette) != 0) {
    fprintf(stderr, "demogen: cannot write %s\n", name.c_str());
    exit(1);
  }
  destroy_bitmap(bmp);
}

// An 8-bit CEL: magic, size, a 6-bit palette at 32, the pixels at 800.
void save_cel(const std::string &name, int w, int h, const std::vector<unsigned char> &pixels,
              const unsigned char (*entries)[3], int entry_count) {
  // 32 bytes of header and 256 palette entries of 3 bytes make 800. Everything starts at zero, so
  // palette entries that are not given stay black.
  std::vector<unsigned char> bytes(800 + static_cast<size_t>(w) * h, 0);
  bytes[0] = 0x19;
  bytes[1] = 0x91;
  // The size is stored low byte first, in 16 bits each: a width of 96 becomes 60 00 in hex.
  bytes[2] = static_cast<unsigned char>(w & 0xFF);
  bytes[3] = static_cast<unsigned char>(w >> 8);
  bytes[4] = static_cast<unsigned char>(h & 0xFF);
  bytes[5] = static_cast<unsigned char>(h >> 8);
  for (int i = 0; i < entry_count; i++)
    for (int c = 0; c < 3; c++) bytes[32 + 3 * i + c] = entries[i][c];
  // Copies as many bytes as the caller gives, so `pixels` must hold no more than w * h.
  memcpy(&bytes[800], pixels.data(), pixels.size());
  make_parent(name);
  FILE *f = fopen(name.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fprintf(stderr, "demogen: cannot write %s\n", name.c_str());
    exit(1);
  }
  fclose(f);
}

void draw_tiles(void) {
  BITMAP *t = canvas(32, 32, 40, 150, 40);  // grass
  // Fixed steps instead of random numbers, so each run draws the same tile. 13 has no factor in
  // common with 32, so the 24 spots fall in different columns; spot 3 is at 7, 21.
  for (int i = 0; i < 24; i++) putpixel(t, (i * 13) % 32, (i * 7) % 32, rgb(20, 110, 20));
  save(t, "tiles/grass.pcx");
  t = canvas(32, 32, 30, 60, 200);  // water
  for (int y = 6; y < 32; y += 10) hline(t, 4, y, 27, rgb(120, 160, 255));
  save(t, "tiles/water.pcx");
  t = canvas(32, 32, 120, 120, 130);  // wall
  for (int y = 0; y < 32; y += 8) hline(t, 0, y, 31, rgb(60, 60, 70));
  save(t, "tiles/wall.pcx");
  t = canvas(32, 32, 150, 100, 50);  // floor
  for (int x = 0; x < 32; x += 8) vline(t, x, 0, 31, rgb(110, 70, 30));
  save(t, "tiles/floor.pcx");
  t = canvas(32, 32, 170, 40, 30);  // roof
  // Lines at 3, 9, 15, 21 and 27.
  for (int y = 3; y < 32; y += 6) hline(t, 0, y, 31, rgb(120, 20, 20));
  save(t, "tiles/roof.pcx");
}

void draw_sprites(void) {
  BITMAP *s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // player
  circlefill(s, 16, 8, 6, rgb(240, 200, 160));
  rectfill(s, 10, 15, 22, 27, rgb(30, 80, 220));
  save(s, "sprites/player.pcx");
  s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // person
  circlefill(s, 16, 8, 6, rgb(200, 150, 110));
  rectfill(s, 10, 15, 22, 27, rgb(200, 60, 160));
  save(s, "sprites/person.pcx");
  s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // chest
  rectfill(s, 5, 12, 26, 26, rgb(130, 80, 20));
  hline(s, 5, 17, 26, rgb(220, 190, 40));
  save(s, "sprites/chest.pcx");
  // Starts on solid brown, not magenta, so the closed door hides the whole square.
  s = canvas(32, 32, 100, 60, 20);  // door
  rect(s, 2, 0, 29, 31, rgb(60, 30, 10));
  circlefill(s, 24, 16, 2, rgb(230, 210, 60));
  save(s, "sprites/door.pcx");
  s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // the door, open
  // Two posts of 4 pixels; the 24 columns between them stay transparent and show the floor.
  rectfill(s, 0, 0, 3, 31, rgb(100, 60, 20));
  rectfill(s, 28, 0, 31, 31, rgb(100, 60, 20));
  save(s, "sprites/door_open.pcx");
  s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // gem
  triangle(s, 16, 8, 8, 18, 24, 18, rgb(60, 230, 230));
  // Shares its top edge at y 18 with the base of the lighter triangle above, which together make
  // the diamond.
  triangle(s, 8, 18, 24, 18, 16, 28, rgb(20, 160, 190));
  save(s, "sprites/gem.pcx");
  s = canvas(32, 32, MAGENTA_R, MAGENTA_G, MAGENTA_B);  // torch
  rectfill(s, 14, 14, 17, 30, rgb(110, 70, 30));
  circlefill(s, 16, 10, 5, rgb(255, 200, 40));
  save(s, "sprites/torch.pcx");

  // The light pattern: 3 x 3 squares, bright in the middle.
  const int size = 96;
  std::vector<unsigned char> light(size * size);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // The distance from the middle in units of half the size: 0 at the centre, 1 at 48 pixels,
      // about 1.41 in a corner.
      double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size / 2.0);
      // Fades evenly with the distance: at 72, 48 it is 0.5, which gives 127. Beyond 1 the formula
      // would go negative and wrap in a byte, so it is cut to 0.
      light[y * size + x] = static_cast<unsigned char>(d >= 1 ? 0 : 255 * (1 - d));
    }
  // The pixels are brightness levels rather than colours, so the palette does not matter and is
  // left black.
  static const unsigned char grey[1][3] = {{0, 0, 0}};
  save_cel("sprites/lightmap.cel", size, size, light, grey, 1);

  // The warning picture: a red cross on yellow.
  std::vector<unsigned char> warning(32 * 32, 1);
  // Draws both diagonals at once: row 0 gets columns 0 and 31, row 1 columns 1 and 30. Index 1 is
  // the yellow ground and 2 the red.
  for (int i = 0; i < 32; i++) warning[i * 32 + i] = warning[i * 32 + 31 - i] = 2;
  // Levels run from 0 to 63, as the CEL palette has 6 bits per colour.
  static const unsigned char entries[3][3] = {{0, 0, 0}, {63, 63, 0}, {63, 0, 0}};
  save_cel("warning.cel", 32, 32, warning, entries, 3);
}

void draw_panels(void) {
  BITMAP *p = canvas(640, 480, 50, 40, 30);
  // Frames an area of 8 by 8 squares of 32 pixels that starts at 16, 16. The line runs from 12 to
  // 275, which leaves 3 pixels free on either side of 16 to 271.
  rect(p, 12, 12, 16 + 32 * 8 + 3, 16 + 32 * 8 + 3, rgb(200, 170, 90));
  // The -1 leaves the background behind the letters as it is.
  textout_ex(p, font, "PLOM", 300, 20, rgb(220, 200, 120), -1);
  save(p, "backings/panel.pcx");
  BITMAP *b = canvas(256, 24, 20, 20, 20);
  rect(b, 0, 0, 255, 23, rgb(180, 180, 180));
  save(b, "soundbar.pcx");
  BITMAP *s1 = canvas(8, 20, 220, 60, 60);
  save(s1, "slider1.pcx");
  BITMAP *s2 = canvas(8, 20, 60, 220, 60);
  save(s2, "slider2.pcx");
}

// Installed as hook_bug in main, so bug messages from the engine code are dropped while the map is
// made.
void quiet_bug(const char *) {}

OBJECT *place(const char *kind, int x, int y) {
  OBJECT *o = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
  // The object points at the caller's text instead of copying it, so the text must outlive it and
  // must not be written to; callers here pass literals.
  o->name = const_cast<char *>(kind);
  o->flags = IS_ON;
  o->x = x;
  o->y = y;
  o->curdir = DIR_DOWN;
  o->activity = -1;
  // Walks to the end of the square's chain by the address of each link, so an empty square needs
  // no special case and later objects come after earlier ones.
  OBJECT **square = &curmap->objmap[square_index(x, y)];
  while (*square) square = &(*square)->next;
  *square = o;
  // The object is linked twice, in its square's chain and in the master list.
  ML_Add(&MasterList, o);
  return o;
}

void write_map(const char *name, bool with_player) {
  // Set before anything else, because the loops and place() reach the layers through curmap. The
  // size must also be known before the layers are allocated.
  curmap = &world_map;
  world_map.w = DEMO_W;
  world_map.h = DEMO_H;
  world_alloc_layers(&world_map);
  for (int y = 0; y < DEMO_H; y++)
    for (int x = 0; x < DEMO_W; x++) {
      uint16_t t = demo_tile_at(x, y);
      curmap->tiles[square_index(x, y)] = t;
      // The doorway counts as floor too, so the roof covers the 5 by 4 room and the door's square,
      // 21 squares in all.
      if (t == DEMO_FLOOR) curmap->roof[square_index(x, y)] = 1;
    }
  curmap->light[square_index(DEMO_TORCH_X, DEMO_TORCH_Y)] = 1;

  if (with_player) place("player", DEMO_PLAYER_X, DEMO_PLAYER_Y);
  place("chest", DEMO_CHEST_X, DEMO_CHEST_Y);
  place("door", DEMO_DOOR_X, DEMO_DOOR_Y);
  place("torch", DEMO_TORCH_X, DEMO_TORCH_Y);
  place("gem", DEMO_GEM_X, DEMO_GEM_Y);
  OBJECT *person = place("person", DEMO_PERSON_X, DEMO_PERSON_Y);
  person->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
  snprintf(person->personalname, OB_NAME_SIZE, "%s", "Hodge");
  person->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
  // 255 is no hour of the day, so the slots that the table below does not fill cannot match the
  // clock.
  for (int i = 0; i < OB_SCHEDULES; i++) person->schedule[i].hour = 0xFF;
  const struct {
    int hour, minute;
    const char *function;
  } day[] = {{8, 0, "work"}, {18, 0, "rest"}};
  // Entries fill the slots from the first, so the table may not have more than OB_SCHEDULES of
  // them.
  for (size_t i = 0; i < sizeof day / sizeof day[0]; i++) {
    SCHEDULE &s = person->schedule[i];
    s.hour = static_cast<unsigned char>(day[i].hour);
    s.minute = static_cast<unsigned char>(day[i].minute);
    snprintf(s.func_name, sizeof s.func_name, "%s", day[i].function);
    // The function is given by its name; no number is known here.
    s.func_number = -1;
  }

  // Set first because save_map, Save_Z2 and Save_Z3 are given no name. Save_Z1 gets its own,
  // "demo.mz1" for "demo".
  snprintf(mapfile, sizeof mapfile, "%s", name);
  save_map();
  Save_Z1((std::string(name) + ".mz1").c_str());
  Save_Z2();
  Save_Z3();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: demogen <project directory> [map without a player]\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  // The picture, sound and map names used from here on are relative, so this must come before the
  // first write.
  std::filesystem::current_path(argv[1]);
  // No display or input is needed, since the drawing is done on bitmaps in memory.
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  set_color_conversion(COLORCONV_NONE);
  // Allegro palettes have 6-bit levels, so 0 to 255 is brought down to 0 to 63.
  for (int i = 0; i < 256; i++) palette[i] = RGB{static_cast<unsigned char>(i >> 2), 0, 0, 0};
  // Memory and the master list are set up before write_map, whose place() uses both.
  M_init();
  LLcache_register(&MasterList);
  hook_bug = quiet_bug;
  resdir[0] = '\0';
  draw_tiles();
  draw_sprites();
  draw_panels();
  write_demo_sounds();
  // Giving a map name also leaves the player out; without one the map is "demo" and has the
  // player.
  write_map(argc > 2 ? argv[2] : "demo", argc <= 2);
  return 0;
}
