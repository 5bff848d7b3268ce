// The resource compiler's driver: reads "resource.txt" whole, cleans its
// lines, finds its sections, runs the section passes in their order and
// owns the fatal report. Records keep pointers into resource_text, which
// therefore stays loaded for the whole run.
#include "kernel/rescomp.h"

#include <allegro.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/console.h"
#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "platform/platform.h"

TEXTFILE resource_text = {0, nullptr, 0, nullptr};
const char *resource_filename = "";
SECTION section_table[MAX_SECTIONS];
// Counts the nameless entry 0 as well, so a file with three SECTION lines gives 4.
int section_count = 0;
char resource_scratch[4096];
char resource_no_description[] = "No description";

// Backs resource_filename, so error reports can still name the file after the caller's string is
// gone.
static std::string filename_copy;

// The longest line the word routines hold whole.
static const size_t LINE_MAX_LENGTH = STRTEMP_SIZE - 1;

// ---- helpers shared by the section passes ----

int resource_capacity(int *capacity, int count) {
  // In the editor (edit_mode 2) the configured capacity stands unless the file needs more;
  // otherwise it becomes exactly the count. With a capacity of 100 and 30 records, the editor
  // keeps 100 and the engine gets 30.
  if (edit_mode != 2 || *capacity < count) *capacity = count;
  return *capacity;
}

void *resource_table(int capacity, int size) {
  // M_get adds the spare record itself and refuses a count of 0.
  return M_get(capacity > 0 ? capacity : 1, size);
}

int resource_number(const char *word, int *value) {
  *value = 0;
  // A missing word is accepted as the number 0; the result 0 is kept for words with other
  // characters than digits and signs.
  if (!word || !*word) return 1;
  for (const char *p = word; *p; p++)
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') return 0;
  errno = 0;
  // Read as long long and then clamped, so 99999999999 becomes INT_MAX instead of wrapping round.
  long long v = strtoll(word, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return 1;
}

// Splits the line in place: "name  a b" becomes "name", and the result points at "a b" in the same
// buffer. Null means there was no second word.
char *resource_cut_first(char *line) {
  char *blank = strchr(line, ' ');
  if (!blank) return nullptr;
  *blank = '\0';
  char *rest = blank + 1;
  while (*rest == ' ') rest++;
  return *rest ? rest : nullptr;
}

int resource_has_words(const char *line, int n) {
  // Purified lines have no leading or trailing blanks, so each run of
  // blanks starts one more word.
  if (!line || !*line) return n <= 0;
  int words = 1;
  // In "a  b c" the first of the two blanks is skipped because another follows, the second counts
  // b, and the next one counts c. The loop stops as soon as n words are seen.
  for (const char *p = line; *p && words < n; p++)
    if (*p == ' ' && p[1] != ' ') words++;
  return words >= n;
}

// Gives the text between the first and the last quote, so quotes further in survive. With a single
// quote the rest of the line is taken; with none the result is the empty string at the line's end.
// The closing quote is overwritten in the line itself.
char *resource_quoted(char *line) {
  char *first = strchr(line, '"');
  if (!first) return line + strlen(line);
  char *last = strrchr(line, '"');
  if (last != first) *last = '\0';
  return first + 1;
}

void resource_check_name(int line, const char *name) {
  if (name && strlen(name) > RESOURCE_NAME_MAX)
    resource_error(line, "This name exceeds 31 letters", name);
}

// Tells whether a text has its own memory block that may be given to M_free. Pointers into
// resource_text and the two shared constants do not. The upper bound is inclusive because an empty
// text can point at the very end of the block.
int resource_owned(const char *text) {
  if (!text || text == resource_no_description || text == strlib_empty) return 0;
  uintptr_t p = reinterpret_cast<uintptr_t>(text);
  uintptr_t start = reinterpret_cast<uintptr_t>(resource_text.text);
  if (resource_text.text && p >= start && p <= start + resource_text.length) return 0;
  return 1;
}

const char *resource_keyword(int i) { return strfirst(resource_text.line[i]); }

// ---- reading ----

void purify_resources(void) {
  for (int i = 0; i < resource_text.lines; i++) {
    char *line = resource_text.line[i];
    // A # starts a comment wherever it stands, even between quotes.
    char *cut = strpbrk(line, "#\n");
    if (cut) *cut = '\0';
    // Control characters such as tabs and carriage returns become blanks, so later code has to
    // look for only one separator. The unsigned cast keeps bytes above 127 from being taken for
    // negative values and blanked.
    for (char *p = line; *p; p++)
      if (static_cast<unsigned char>(*p) <= 32) *p = ' ';
    while (*line == ' ') line++;
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
    // The line pointer moves past the leading blanks but stays inside the text block, which
    // resource_owned relies on. It is stored before the length check so that the report shows the
    // purified line.
    resource_text.line[i] = line;
    if (n > LINE_MAX_LENGTH)
      resource_error(i, "This line is too long.", "A line of the resource file holds at most 4095 characters.");
  }
}

// Divides the lines into consecutive inclusive ranges, each starting at its SECTION: line. Entry 0
// is nameless and takes what comes before the first header. With 10 lines and headers at indexes 2
// and 6, the ranges are 0 to 1, 2 to 5 and 6 to 9. Needs purified lines.
void find_sections(void) {
  section_count = 1;
  section_table[0].first = 0;
  section_table[0].last = resource_text.lines - 1;
  section_table[0].name[0] = '\0';
  for (int i = 0; i < resource_text.lines; i++) {
    const char *line = resource_text.line[i];
    if (!*line || stricmp(strfirst(line), "SECTION:") != 0) continue;
    if (section_count >= MAX_SECTIONS)
      resource_error(i, "Too many sections.", "A resource file holds at most 63 sections.");
    const char *name = strword(line, 2);
    // Has to come before the strcpy below, which does not check the size of the name field.
    if (strlen(name) >= SECTION_NAME_SIZE) resource_error(i, "This section name is too long.", name);
    // A header on the very first line leaves entry 0 with last = -1, an empty range.
    section_table[section_count - 1].last = i - 1;
    SECTION *s = &section_table[section_count++];
    s->first = i;
    s->last = resource_text.lines - 1;
    strcpy(s->name, name);
  }
}

// The search runs to the end, so of several sections with the same name the last one is used.
static const SECTION *find_section(const char *name) {
  const SECTION *found = nullptr;
  for (int i = 0; i < section_count; i++)
    if (stricmp(section_table[i].name, name) == 0) found = &section_table[i];
  return found;
}

[[noreturn]] static void unknown_section(const SECTION *s) {
  resource_error(s->first, "Unknown SECTION type.",
                 "Valid types are:\r\nSPRITES  SEQUENCES  TILES  CHARACTERS  CODE  TILES\r\nSOUNDS  "
                 "MUSIC  ROOFTILES  LIGHTMAPS  SCRIPT");
}

// One kind of section and its two steps. Both get an inclusive line range without the header; a
// null prepare means there is nothing to do before parsing.
struct PASS {
  const char *section;
  void (*prepare)(int first, int last);
  void (*parse)(int first, int last);
};

static const PASS passes[] = {
    {"sprites", alloc_sprites, load_sprite_images},
    {"sequences", alloc_sequences, parse_sequences},
    {"characters", alloc_characters, parse_characters},
    {"code", alloc_vrms, load_vrms},
    {"tiles", nullptr, parse_tiles},
    {"sounds", nullptr, parse_sounds},
    {"music", nullptr, parse_music},
    {"rooftiles", nullptr, parse_rooftiles},
    {"lightmaps", nullptr, parse_lightmaps},
    {"scripts", nullptr, compile_scripts},
};

static const PASS *find_pass(const char *name) {
  for (const PASS &p : passes)
    if (stricmp(p.section, name) == 0) return &p;
  return nullptr;
}

void prepare_section(const char *name) {
  const SECTION *s = find_section(name);
  // Sections are optional: a name the file does not have is passed over silently.
  if (!s) return;
  const PASS *p = find_pass(name);
  if (!p) {
    ilog_quiet("PR_name='%s'\n", name);
    unknown_section(s);
  }
  // Skips the header line. A section with nothing below its header gives first greater than last,
  // so the pass has to accept an empty range.
  if (p->prepare) p->prepare(s->first + 1, s->last);
}

void parse_section(const char *name) {
  const SECTION *s = find_section(name);
  if (!s) return;
  const PASS *p = find_pass(name);
  if (!p) {
    ilog_quiet("SC_name='%s'\n", name);
    unknown_section(s);
  }
  p->parse(s->first + 1, s->last);
}

// Can be called again, since it first releases all that an earlier run loaded. The order of the
// passes is set by the lists here and not by the order of sections in the file.
void compile_resources(const char *name) {
  free_resources();
  ilog_hook("Reading game resource file..\n");
  TF_init(&resource_text);
  ilog_hook("  Loading.. ");
  TF_load(&resource_text, name);
  ilog_hook("done.  %ld lines\n", static_cast<long>(resource_text.lines));
  filename_copy = name;
  resource_filename = filename_copy.c_str();

  ilog_hook("  Purifying.. ");
  purify_resources();
  ilog_hook("done.\n");

  ilog_hook("  Searching sections.. ");
  find_sections();
  ilog_hook("done.  %d sections\n", section_count - 1);

  ilog_hook("  Parsing.. \n");
  // These four are prepared before any section is parsed, and Init_Lookups runs between the two
  // groups of parse passes.
  for (const char *s : {"sprites", "sequences", "characters", "code"}) prepare_section(s);
  for (const char *s : {"sounds", "music", "rooftiles", "lightmaps", "scripts"}) parse_section(s);
  Init_Lookups();
  for (const char *s : {"code", "sprites", "sequences", "tiles", "characters"}) parse_section(s);
  ilog_hook("  Compilation finished.\n");
}

// ---- the fatal report ----

// Tabs widen to the next multiple of eight columns; the display line is cut
// at its buffer.
static void display_line(char *out, size_t size, const char *text) {
  size_t n = 0;
  for (const char *p = text; *p && n + 1 < size; p++) {
    if (*p == '\t') {
      // A tab at column 3 gives five blanks, up to column 8; one at column 8 gives eight, because
      // the do loop writes a blank before it tests. The size test leaves room for the NUL.
      do out[n++] = ' ';
      while (n % 8 && n + 1 < size);
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

// Takes a zero-based line index and prints it counted from 1, followed by up to five lines of the
// file starting there. It does not return: after a key press the program exits with status 1, so
// callers need no recovery path.
void resource_error(int line, const char *message, const char *detail) {
  ilog_hook("\n\n");
  CON_SetColour(0, 200, 0);
  ilog_hook("Error in %s at line %ld: %s\r\n", resource_filename, static_cast<long>(line) + 1,
            message ? message : "");
  CON_SetColour(200, 0, 0);
  // A negative index has no line to show, so the listing starts at the top of the file.
  if (line < 0) line = 0;
  for (int i = line; i < line + 5 && i < resource_text.lines; i++) {
    char shown[1024];
    display_line(shown, sizeof shown, resource_text.line[i]);
    ilog_hook("%6ld: %s\r\n", static_cast<long>(i) + 1, shown);
  }
  CON_SetColour(0, 200, 0);
  if (detail) ilog_hook("\r\n%s\r\n", detail);
  ilog_hook("\n");
  CON_SetColour(200, 200, 200);
  ilog_hook("Press a key to exit\n");
  fflush(stdout);
  kernel_wait_key();
  exit(1);
}

// ---- the editor's own strings ----

static void own(char **text, bool upper) {
  // Each text gets a full 4096 bytes whatever its length, which leaves room to change it in place.
  // A null text becomes an empty one.
  char *copy = static_cast<char *>(M_get(4096, 1));
  if (*text) {
    // At most 4095 bytes are copied, so the last byte stays zero. The copy is made before the old
    // block is freed.
    strncpy(copy, *text, 4095);
    if (resource_owned(*text)) M_free(*text);
  }
  if (upper)
    for (char *p = copy; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  *text = copy;
}

// Gives the strings of these tables blocks of their own, so that changing one no longer touches
// resource_text. resource_owned then reports them as owned, and free_resources releases them.
// Names and file names are put in upper case, while descriptions keep their case.
void own_resource_strings(void) {
  for (int i = 0; i < sprite_count; i++) {
    own(&sprite_table[i].name, true);
    own(&sprite_table[i].file, true);
  }
  for (int i = 0; i < sequence_count; i++) own(&sequence_table[i].name, true);
  for (int i = 0; i < song_count; i++) {
    own(&song_table[i].name, true);
    own(&song_table[i].file, true);
  }
  for (int i = 0; i < character_count; i++) {
    own(&character_table[i].name, true);
    own(&character_table[i].desc, false);
    own(&character_table[i].shortdesc, false);
  }
  for (int i = 0; i < sound_count; i++) {
    own(&sound_table[i].name, true);
    own(&sound_table[i].file, true);
  }
  for (int i = 0; i < vrm_count; i++) {
    own(&vrm_table[i].name, true);
    own(&vrm_table[i].file, true);
  }
  for (int i = 0; i < tile_count; i++) {
    own(&tile_table[i].name, true);
    own(&tile_table[i].desc, false);
  }
}

const char *vrm_name(int n) {
  // Number 0 gets null just like a number out of range, so callers have to expect null.
  if (n > 0 && n < vrm_count) return vrm_table[n].name;
  return nullptr;
}

// ---- starting again ----

static void free_owned(char *text) {
  // Texts that still point into resource_text are left alone; M_free must only get the start of a
  // block.
  if (resource_owned(text)) M_free(text);
}

// Takes both arguments by reference, so the table ends as null with a count of 0 and a second call
// does nothing.
template <typename T>
static void free_table(T *&table, int &count) {
  if (table) M_free(table);
  table = nullptr;
  count = 0;
}

// Releases what each record holds before the table itself. The resource text has to go last,
// because resource_owned compares every string with its address range.
void free_resources(void) {
  for (int i = 0; i < sprite_count; i++) {
    free_owned(sprite_table[i].name);
    free_owned(sprite_table[i].file);
    if (sprite_table[i].image) destroy_rle_sprite(sprite_table[i].image);
  }
  free_table(sprite_table, sprite_count);
  for (int i = 0; i < sequence_count; i++) {
    free_owned(sequence_table[i].name);
    if (sequence_table[i].frames) M_free(sequence_table[i].frames);
  }
  free_table(sequence_table, sequence_count);
  for (int i = 0; i < character_count; i++) {
    OBJECT *t = &character_table[i];
    free_owned(t->name);
    free_owned(t->desc);
    free_owned(t->shortdesc);
    // These blocks belong to the record alone and are freed without asking resource_owned.
    if (t->personalname) M_free(t->personalname);
    if (t->stats) M_free(t->stats);
    if (t->maxstats) M_free(t->maxstats);
    if (t->funcs) M_free(t->funcs);
  }
  free_table(character_table, character_count);
  for (int i = 0; i < vrm_count; i++) {
    free_owned(vrm_table[i].name);
    free_owned(vrm_table[i].file);
    if (vrm_table[i].image) M_free(vrm_table[i].image);
  }
  free_table(vrm_table, vrm_count);
  for (int i = 0; i < tile_count; i++) {
    free_owned(tile_table[i].name);
    free_owned(tile_table[i].desc);
  }
  free_table(tile_table, tile_count);
  for (int i = 0; i < sound_count; i++) {
    free_owned(sound_table[i].name);
    free_owned(sound_table[i].file);
  }
  free_table(sound_table, sound_count);
  for (int i = 0; i < song_count; i++) {
    free_owned(song_table[i].name);
    free_owned(song_table[i].file);
  }
  free_table(song_table, song_count);
  for (int i = 0; i < rooftile_count; i++) {
    if (rooftile_table[i].image) destroy_rle_sprite(rooftile_table[i].image);
    free_owned(rooftile_table[i].file);  // the editor's own file names
  }
  free_table(rooftile_table, rooftile_count);
  for (int i = 0; i < lightmap_count; i++) {
    if (lightmap_table[i].image) destroy_bitmap(lightmap_table[i].image);
    free_owned(lightmap_table[i].file);
  }
  free_table(lightmap_table, lightmap_count);
  free_table(pefile_list, pefile_count);
  for (int i = 0; i < pefunc_count; i++) {
    if (pefunc_table[i].name) M_free(pefunc_table[i].name);
    if (pefunc_table[i].code) M_free(pefunc_table[i].code);
  }
  free_table(pefunc_table, pefunc_count);
  free_lookups();
  // No system script is known until the next compilation; set_activity ignores negative numbers,
  // so a stale script cannot be started through them.
  sys_status = sys_erase = sys_splash = sys_scheduler = sys_update_life = sys_trackstop =
      sys_follower = sys_all_dead = sys_loadproc = -1;
  // Noted before TF_free, while length and text still describe the loaded file.
  bool empty_block = resource_text.length == 0 && resource_text.text;
  TF_free(&resource_text);
  if (empty_block) M_free(resource_text.text);  // TF_free keeps an empty file's block
  TF_init(&resource_text);
  section_count = 0;
}
