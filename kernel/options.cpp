// The option parser: the command line and every line of an option list file.
#include "kernel/options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/datafile.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

// A first byte of \xFF means that no name was given yet; parse_options tests it so that the first
// -mapfile wins.
char mapfile[64] = {'\xFF'};
char loadingpic[36] = {'\xFF'};
int loadingpic_console_x = 0, loadingpic_console_y = 0, loadingpic_console_h = 60;
int console_x = 0, console_y = 0, console_w = 80, console_h = 60;
signed char VideoMode = -1;
unsigned char gamefile_read = 0, probe_ivo = 0, nosound = 0, notimer = 0, debugvrm = 0,
              debugvm = 0;
unsigned char lighting_on = 1, blanking_on = 1, skipunknowns = 0, reset_stats = 0,
              reset_funcs = 0;
unsigned char censorware = 0, show_imap = 0;
int imap_x = 384, imap_y = 240;
int map_width = 512, map_height = 512;
int view_w = 8, view_h = 8;
int driftlevel = 20;
int destroy_hp = -100;
int MAX_SPRITES = 0, MAX_SEQUENCES = 0, MAX_VRMS = 0, MAX_CHARACTERS = 0, MAX_TILES = 0,
    MAX_WAVS = 0, MAX_MODS = 0, MAX_PE_FILES = 0;
int start_minute = 0, start_hour = 0, start_day = 0, start_month = 0, start_year = 0;
int minutes_per_hour = 60, hours_per_day = 24, days_per_week = 7, days_per_month = 30,
    months_per_year = 12;
int edit_mode = 0;

// List files being read, innermost last: a file that is already open here
// names itself through a chain of -list or -game options.
static std::vector<std::string> open_listfiles;
static const size_t MAX_LISTFILE_DEPTH = 32;

// Returns the position in argv, or -1. Whole words are compared without regard to case, and one
// prefix is tried over all the words before the next: in "/list a -list b" the result is 2, not 0.
// The search starts at 0 because a list-file line has its option in the first word.
int find_option(int argc, char **argv, const char *name) {
  static const char *const prefixes[] = {"-", "--", "/"};
  for (const char *prefix : prefixes) {
    std::string wanted = std::string(prefix) + name;
    for (int i = 0; i < argc; i++)
      if (argv[i] && stricmp(argv[i], wanted.c_str()) == 0) return i;
  }
  return -1;
}

int option_present(int argc, char **argv, const char *name) {
  return find_option(argc, argv, name) >= 0;
}

// The word after an option, or null when the option is absent or last.
static const char *option_value(int argc, char **argv, const char *name, int skip = 1) {
  // The word is taken as it stands, even with a leading dash, so that -destroy_hp -50 works. A
  // larger skip reaches the later words of options with several values.
  int i = find_option(argc, argv, name);
  if (i < 0 || i + skip >= argc) return nullptr;
  return argv[i + skip];
}

// Leaves the variable alone when the option or its value is absent; text that is not a number
// stores 0, as atoi gives it.
static void set_int(int argc, char **argv, const char *name, int *variable) {
  if (const char *v = option_value(argc, argv, name)) *variable = atoi(v);
}

static void set_flag(int argc, char **argv, const char *name, unsigned char *variable,
                     unsigned char value) {
  if (option_present(argc, argv, name)) *variable = value;
}

// Copies an option value into a fixed text variable; a value that does not
// fit is refused rather than cut into another file name.
static void copy_value(char *variable, size_t size, const char *option, const std::string &value) {
  // The terminator needs a byte as well: mapfile has 64 bytes and takes at most 63 characters.
  if (value.size() >= size) {
    std::string message = std::string("Option value is too long: -") + option;
    std::string detail = "At most " + std::to_string(size - 1) + " characters: " + value;
    SafePanic(message.c_str(), detail.c_str());
  }
  memcpy(variable, value.c_str(), value.size() + 1);
}

static void print_help(void) {
  static const char *const lines[] = {
      "-list [listfile]    Execute a list of commands",
      "-game [gamefile]    (same as -list)",
      "-file [RARfile(s)]  Use an external .RAR file",
      "-mapfile [mapfile]  Load a different map (No file extension!)",
      "-debugvrm           List all vrm calls in BOOTLOG.TXT",
      "-debugVM            Allow debugging keys in the PE Virtual Machine",
      "-videomode          Set number of bpp, or 0 to ask user (recommended)",
      "-nolight            Don't do any lighting (for slow systems)",
      "-skipunknowns       Ignore unknown keywords in the script, don't stop",
      "-show_imap          Display a map of the pathfinder engine",
  };
  printf("\n");
  for (const char *line : lines) printf("%s\n", line);
  if (edit_mode) {
    printf("%s\n", "-reset_stats        Reset all objects in the editor to their default statistics");
    printf("%s\n", "-reset_funcs        Reset all objects in the editor to their default functions");
  }
  printf("%s\n", "-L                  Display license");
  printf("%s\n", "-?                  This screen");
  printf("%s\n", "\nTo cause a stack trace on a Panic, set SUPERPANIC=1 in your environment space");
  printf("%s\n", "\nTo send ilog_quiet to the printer set LPTDEBUG=1 in your environment space");
}

static void print_licence(void) {
  printf("%s",
         "\nKAV Kernel and OR-VA library\n"
         "Copyright (C) the KAV project authors. All rights reserved.\n"
         "\n"
         "You may use, copy and distribute this program and the games made for\n"
         "it, unchanged or changed, provided that this notice stays with them.\n"
         "The program is provided as it is, without any warranty of any kind;\n"
         "its authors are not liable for any damage that comes from its use.\n");
}

// Runs for a whole command line and again, nested, for the lines of a list file that are not
// comments, so the order of the steps settles which source wins. Plain numbers keep the last value
// stored: -game is read before them, so the command line overrides it, while -list is read at the
// end and overrides the command line. -mapfile and -VideoMode keep the first value instead.
void parse_options(int argc, char **argv) {
  if (option_present(argc, argv, "?") || option_present(argc, argv, "h") ||
      option_present(argc, argv, "help")) {
    print_help();
    exit(1);
  }
  if (option_present(argc, argv, "L")) {
    print_licence();
    exit(0);
  }

  if (const char *v = option_value(argc, argv, "mapfile"); v && mapfile[0] == '\xFF') {
    std::string name = v;
    for (size_t i = 0; i < name.size(); i++) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 32 || c >= 128) {
        name.resize(i);
        break;
      }
    }
    copy_value(mapfile, sizeof mapfile, "mapfile", name);
  }
  // Has no first-wins test, so it replaces a name from -mapfile. It sets the map name but not
  // edit_mode.
  if (const char *v = option_value(argc, argv, "edit")) copy_value(mapfile, sizeof mapfile, "edit", v);

  set_flag(argc, argv, "skipunknowns", &skipunknowns, 1);
  set_flag(argc, argv, "debugvrm", &debugvrm, 1);
  set_flag(argc, argv, "debugvrms", &debugvrm, 1);
  set_flag(argc, argv, "debugvm", &debugvm, 1);
  set_flag(argc, argv, "nolight", &lighting_on, 0);
  set_flag(argc, argv, "noblanking", &blanking_on, 0);
  set_flag(argc, argv, "nosound", &nosound, 1);
  set_flag(argc, argv, "reset_stats", &reset_stats, 1);
  set_flag(argc, argv, "reset_funcs", &reset_funcs, 1);
  set_flag(argc, argv, "censorware", &censorware, 1);

  // The mark is set after the reading, so a game file may itself name another with -game; the list
  // of open files stops a circle. Once the mark is set, further -game options are ignored.
  if (const char *v = option_value(argc, argv, "game"); v && !gamefile_read) {
    read_listfile(v);
    gamefile_read = 1;
  }
  if (const char *v = option_value(argc, argv, "resdir")) copy_value(resdir, sizeof resdir, "resdir", v);
  if (const char *v = option_value(argc, argv, "VideoMode"); v && VideoMode == -1)
    VideoMode = static_cast<signed char>(atoi(v));

  set_int(argc, argv, "console_x", &console_x);
  set_int(argc, argv, "console_y", &console_y);
  if (option_present(argc, argv, "console_w")) {
    const char *v = option_value(argc, argv, "console_w");
    // 900 stands in for a missing value and fails the range test, so that the usage text appears.
    console_w = v ? atoi(v) : 900;
    if (console_w > 80 || console_w < 2)
      Panic("Usage: -console_w <width>", "Width must be in characters, 2 to 80.  It is NOT in pixels.");
  }
  if (option_present(argc, argv, "console_h")) {
    // The console keeps one line less than it is given.
    const char *v = option_value(argc, argv, "console_h");
    // With -console_h 25 this stores 24. The subtraction is done in a wider type because the
    // lowest int minus 1 would overflow; a missing value again fails the range test.
    long long lines = v ? static_cast<long long>(atoi(v)) - 1 : 900;
    if (lines > 60 || lines < 1)
      Panic("Usage: -console_h <height>", "Height must be in lines, 2 to 60.  It is NOT in pixels.");
    console_h = static_cast<int>(lines);
  }

  set_int(argc, argv, "driftlevel", &driftlevel);
  set_int(argc, argv, "map_width", &map_width);
  set_int(argc, argv, "map_height", &map_height);
  set_int(argc, argv, "view_w", &view_w);
  set_int(argc, argv, "view_h", &view_h);

  if (option_present(argc, argv, "loadingpic")) {
    const char *v = option_value(argc, argv, "loadingpic");
    if (!v) SafePanic("Usage: -loadingpic MYFILE.PCX", "The picture can be PCX, BMP or LBM (more later)");
    copy_value(loadingpic, sizeof loadingpic, "loadingpic", v);
  }
  if (option_present(argc, argv, "loadingpic_console")) {
    int *targets[] = {&loadingpic_console_x, &loadingpic_console_y, &loadingpic_console_h};
    for (int k = 0; k < 3; k++)
      if (const char *v = option_value(argc, argv, "loadingpic_console", k + 1)) *targets[k] = atoi(v);
    if (loadingpic_console_x > 128) loadingpic_console_x = 4;
    // The bottom edge is y plus 8 for each line: y = 100 with 60 lines ends at 100 + 480 = 580,
    // past 480, so y becomes 4. The test uses the height as given, before the next line may
    // replace it.
    if (loadingpic_console_y + loadingpic_console_h * 8 > 480) loadingpic_console_y = 4;
    if (loadingpic_console_h > 60) loadingpic_console_h = 8;
  }

  set_flag(argc, argv, "notimer", &notimer, 1);
  set_flag(argc, argv, "show_imap", &show_imap, 1);
  set_int(argc, argv, "imapxy", &imap_x);
  if (const char *v = option_value(argc, argv, "imapxy", 2)) imap_y = atoi(v);
  set_flag(argc, argv, "probe_ivo", &probe_ivo, 1);
  set_int(argc, argv, "destroy_hp", &destroy_hp);

  set_int(argc, argv, "max_sprites", &MAX_SPRITES);
  set_int(argc, argv, "max_sequences", &MAX_SEQUENCES);
  set_int(argc, argv, "max_vrms", &MAX_VRMS);
  set_int(argc, argv, "max_characters", &MAX_CHARACTERS);
  set_int(argc, argv, "max_tiles", &MAX_TILES);
  set_int(argc, argv, "max_wavs", &MAX_WAVS);
  if (option_present(argc, argv, "max_music"))
    set_int(argc, argv, "max_music", &MAX_MODS);
  else
    set_int(argc, argv, "max_mods", &MAX_MODS);
  set_int(argc, argv, "max_pe_files", &MAX_PE_FILES);

  set_int(argc, argv, "start_minute", &start_minute);
  set_int(argc, argv, "start_hour", &start_hour);
  set_int(argc, argv, "start_day", &start_day);
  set_int(argc, argv, "start_month", &start_month);
  set_int(argc, argv, "start_year", &start_year);
  // The day of the month is the clock's day.
  set_int(argc, argv, "start_day_of_month", &start_day);

  set_int(argc, argv, "minutes_per_hour", &minutes_per_hour);
  set_int(argc, argv, "hours_per_day", &hours_per_day);
  set_int(argc, argv, "days_per_week", &days_per_week);
  set_int(argc, argv, "days_per_month", &days_per_month);
  set_int(argc, argv, "months_per_year", &months_per_year);

  int file_at = find_option(argc, argv, "file");
  if (file_at >= 0) {
    // Takes all the words to the end, including those that look like options, so -file belongs
    // last on its line. The other look-ups search the same words, so an option placed after -file
    // takes effect and is also added as a file.
    for (int i = file_at + 1; i < argc; i++) {
      if (!argv[i]) continue;
      printf("Add %s\n", argv[i]);
      add_datafile(argv[i]);
    }
  }

  if (const char *v = option_value(argc, argv, "list")) read_listfile(v);
}

// Splits a list-file line in place into at most 15 words; words[count] is null.
static int split_line(char *line, char **words) {
  const int max_words = 15;
  int count = 1;
  words[0] = line;
  // Each blank starts a new word until the limit, so two in a row leave an empty word between
  // them. The line end and other characters outside printable ASCII end the current word without
  // starting one: "-view_w 9" and its newline give "-view_w" and "9".
  for (char *p = line; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t') {
      if (count == max_words) continue;  // the last word keeps the rest
      *p = '\0';
      words[count++] = p + 1;
    } else if (c < 32 || c >= 128) {
      *p = '\0';
      if (count == max_words) break;
    }
  }
  words[count] = nullptr;
  return count;
}

// Treats each line as an argument list of its own, so an option and its values must share a line.
void read_listfile(const char *name) {
  FILE *f = fopen(name, "r");
  if (!f) SafePanic("Could not open listfile:", name);
  // Names are compared as text: the same file under another spelling is not recognised here, but
  // the depth limit below ends such a chain.
  for (const std::string &open : open_listfiles)
    if (open == name) {
      fclose(f);
      SafePanic("Option list files name each other without end:", name);
    }
  if (open_listfiles.size() >= MAX_LISTFILE_DEPTH) {
    fclose(f);
    SafePanic("Option list files nest too deeply:", name);
  }
  // The name must be on the stack while the lines are parsed, since they can call this function
  // again through parse_options.
  open_listfiles.push_back(name);

  char line[1024];
  bool continues = false;       // this piece continues the previous one's line
  bool in_comment = false;      // the line this piece belongs to is a comment
  // At most 1022 characters are read at a time, so a longer line comes in pieces, each parsed by
  // itself. A comment of 3000 characters comes in three; the second and third have no mark of
  // their own and are skipped because in_comment carries over.
  while (fgets(line, 1023, f)) {
    size_t len = strlen(line);
    bool complete = len > 0 && line[len - 1] == '\n';
    if (!continues) in_comment = line[0] == '#' || line[0] == ';' || line[0] == '%';
    continues = !complete;
    if (in_comment) continue;
    char *words[17];
    int count = split_line(line, words);
    parse_options(count, words);
  }
  fclose(f);
  open_listfiles.pop_back();
}

// For use after reading was left before pop_back: a name still held would make a later read of the
// same file look like a circle.
void forget_listfiles(void) { open_listfiles.clear(); }

// The starting values fit the default view of 8 by 8 squares: 8 / 2 = 4 and 8 * 32 = 256.
int view_half_w = 4, view_half_h = 4, view_pixels_w = 256, view_pixels_h = 256;

// Has to be called after view_w or view_h changes, as parse_options does not do it. Halves round
// down: a width of 9 gives 4, and 288 pixels.
void derive_view_sizes(void) {
  view_half_w = view_w / 2;
  view_half_h = view_h / 2;
  view_pixels_w = view_w * 32;
  view_pixels_h = view_h * 32;
}
