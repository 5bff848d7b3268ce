// Compares the map view of a screenshot of the demo game with the view that
// its sprites and its known map layout make.
// Usage: view_check <screenshot> <demo directory> <player x> <player y> [setting...]
// Settings:
//   door=open|closed  gem=there|taken  roof=on|off   what the map shows
//   dark=N            every pixel is darkened by N (screen colours rounded)
//   only=X,Y          compare only these squares (repeatable)
//   black=X,Y         this square must be all black (repeatable)
// Prints one line per square that differs and exits with 1 when any does.
#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/demogen/demo_layout.h"

namespace {

constexpr int SQ = 32, VIEW_SQUARES = 8, VIEW_LEFT = 16, VIEW_TOP = 16;

struct Rgb {
  int r, g, b;
};

std::string demo_dir;
std::map<std::string, BITMAP *> pictures;

BITMAP *picture(const std::string &name) {
  auto found = pictures.find(name);
  if (found != pictures.end()) return found->second;
  PALETTE pal;
  BITMAP *b = load_bitmap((demo_dir + "/" + name).c_str(), pal);
  if (!b) {
    fprintf(stderr, "view_check: cannot load %s\n", name.c_str());
    exit(2);
  }
  pictures[name] = b;
  return b;
}

Rgb pixel(BITMAP *b, int x, int y) {
  int c = getpixel(b, x, y);
  return {getr_depth(24, c), getg_depth(24, c), getb_depth(24, c)};
}

bool is_mask(const Rgb &c) { return c.r == 255 && c.g == 0 && c.b == 255; }

// Draws a picture onto the expected square, its magenta pixels left out.
void paint(std::vector<Rgb> &square, const std::string &name) {
  BITMAP *b = picture(name);
  for (int y = 0; y < SQ; y++)
    for (int x = 0; x < SQ; x++) {
      Rgb c = pixel(b, x, y);
      if (!is_mask(c)) square[y * SQ + x] = c;
    }
}

std::pair<int, int> parse_square(const std::string &text) {
  int x = 0, y = 0;
  if (sscanf(text.c_str(), "%d,%d", &x, &y) != 2) {
    fprintf(stderr, "view_check: bad square '%s'\n", text.c_str());
    exit(2);
  }
  return {x, y};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: view_check <screenshot> <demo directory> <player x> <player y> [setting...]\n");
    return 2;
  }
  demo_dir = argv[2];
  int player_x = atoi(argv[3]), player_y = atoi(argv[4]);
  bool door_open = false, gem_there = true, roof = true;
  int dark = 0;
  std::vector<std::pair<int, int>> only, black;
  for (int i = 5; i < argc; i++) {
    std::string s = argv[i];
    if (s == "door=open") door_open = true;
    else if (s == "door=closed") door_open = false;
    else if (s == "gem=taken") gem_there = false;
    else if (s == "gem=there") gem_there = true;
    else if (s == "roof=off") roof = false;
    else if (s == "roof=on") roof = true;
    else if (s.rfind("dark=", 0) == 0) dark = atoi(s.c_str() + 5);
    else if (s.rfind("only=", 0) == 0) only.push_back(parse_square(s.substr(5)));
    else if (s.rfind("black=", 0) == 0) black.push_back(parse_square(s.substr(6)));
    else {
      fprintf(stderr, "view_check: unknown setting '%s'\n", s.c_str());
      return 2;
    }
  }

  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  set_color_depth(24);
  set_color_conversion(COLORCONV_TOTAL);
  PALETTE pal;
  BITMAP *shot = load_bitmap(argv[1], pal);
  if (!shot) {
    fprintf(stderr, "view_check: cannot load %s\n", argv[1]);
    return 2;
  }

  // The view keeps the player in its middle, inside the map.
  int x0 = std::clamp(player_x - VIEW_SQUARES / 2, 0, DEMO_W - VIEW_SQUARES);
  int y0 = std::clamp(player_y - VIEW_SQUARES / 2, 0, DEMO_H - VIEW_SQUARES);
  const char *tile_files[] = {"tiles/grass.pcx", "tiles/water.pcx", "tiles/wall.pcx", "tiles/floor.pcx"};
  struct Placed {
    int x, y;
    const char *file;
  };
  // In the order in which the map lists them on their squares.
  std::vector<Placed> objects = {
      {DEMO_CHEST_X, DEMO_CHEST_Y, "sprites/chest.pcx"},
      {DEMO_DOOR_X, DEMO_DOOR_Y, door_open ? "sprites/door_open.pcx" : "sprites/door.pcx"},
      {DEMO_TORCH_X, DEMO_TORCH_Y, "sprites/torch.pcx"},
      {DEMO_PERSON_X, DEMO_PERSON_Y, "sprites/person.pcx"},
  };
  if (gem_there) objects.push_back({DEMO_GEM_X, DEMO_GEM_Y, "sprites/gem.pcx"});
  objects.push_back({player_x, player_y, "sprites/player.pcx"});

  int bad = 0;
  for (int row = 0; row < VIEW_SQUARES; row++)
    for (int column = 0; column < VIEW_SQUARES; column++) {
      int x = x0 + column, y = y0 + row;
      bool want_black = std::find(black.begin(), black.end(), std::pair{x, y}) != black.end();
      if (!want_black && !only.empty() && std::find(only.begin(), only.end(), std::pair{x, y}) == only.end())
        continue;
      std::vector<Rgb> square(SQ * SQ, Rgb{0, 0, 0});
      if (!want_black) {
        paint(square, tile_files[demo_tile_at(x, y)]);
        for (const Placed &o : objects)
          if (o.x == x && o.y == y) paint(square, o.file);
        if (roof && demo_tile_at(x, y) == DEMO_FLOOR) paint(square, "tiles/roof.pcx");
      }
      // Darkened pixels are rounded to the screen's colours: a mean error
      // per channel is allowed then, none otherwise.
      long error = 0;
      int worst = 0;
      for (int py = 0; py < SQ; py++)
        for (int px = 0; px < SQ; px++) {
          Rgb want = square[py * SQ + px];
          if (dark) want = {std::max(want.r - dark, 0), std::max(want.g - dark, 0), std::max(want.b - dark, 0)};
          Rgb got = pixel(shot, VIEW_LEFT + column * SQ + px, VIEW_TOP + row * SQ + py);
          int d = std::max({abs(got.r - want.r), abs(got.g - want.g), abs(got.b - want.b)});
          error += d;
          worst = std::max(worst, d);
        }
      double mean = static_cast<double>(error) / (SQ * SQ);
      bool differs = dark && !want_black ? mean > 24 : worst > 0;
      if (differs) {
        printf("square %d,%d differs: mean %.1f, worst %d%s\n", x, y, mean, worst, want_black ? " (want black)" : "");
        bad++;
      }
    }
  printf("%d squares differ (view from %d,%d)\n", bad, x0, y0);
  return bad ? 1 : 0;
}
