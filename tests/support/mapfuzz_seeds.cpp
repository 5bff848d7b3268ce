// Writes the seed inputs of the map loader's fuzz target into a directory:
// the selector byte (0 objects, 1 tiles, 2 roofs, 3 lights), then the file.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/mapgen.h"

using namespace mapgen;

// Needs an existing directory as its argument and numbers the files from seed0 to seed6.
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mapfuzz_seeds directory\n");
    return 2;
  }
  std::vector<Object> objects;
  Object player = obj("player", 1, 1, 1, 0);
  player.personal_name = "Hero";
  player.has_stats = true;
  player.stats.hp = 5;
  player.stats.owner = 2;
  objects.push_back(player);
  objects.push_back(obj("chest", 2, 2, 2, 0));
  // The last argument is the parent's save id: the coins (4) lie in the bag (3), and the bag lies
  // in the chest (2).
  objects.push_back(obj("bag", 2, 2, 3, 2));
  objects.push_back(obj("coins", 2, 2, 4, 3));
  Object door = obj("door", 3, 3, 5, 0);
  door.has_funcs = true;
  door.use_function = "walk";
  ScheduleEntry e;
  e.hour = 3;
  e.function = "walk";
  // Save id 1 is the player pushed first.
  e.target = 1;
  door.schedule.push_back(e);
  objects.push_back(door);
  objects.push_back(obj("wagon", 0, 3, 6, 0));
  // Size 84 picks the other schedule layout, and 600, being not above 715, picks the old FUNCS
  // layout.
  Z1Options old;
  old.schedule_size = 84;
  old.funcs_size = 600;
  // The selector is built as a counted one-character string because a literal "\0" would convert
  // to an empty string and lose the byte.
  const std::string seeds[] = {
      std::string(1, '\0') + z1_file(objects),
      std::string(1, '\x10') + z1_file(objects),
      std::string(1, '\0') + z1_file(objects, old),
      std::string(1, '\0') + z1_file({}),
      std::string(1, '\1') + map_file(4, 4, std::vector<uint16_t>(16, 1)),
      std::string(1, '\2') + layer_file(Z2_COOKIE, std::vector<uint8_t>(16, 1)),
      std::string(1, '\3') + layer_file(Z3_COOKIE, std::vector<uint8_t>(16, 1)),
  };
  int n = 0;
  for (const std::string &s : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  return 0;
}
