// The resource file's sections other than "characters": each pass gets the
// first and last line of its section, cuts its lines in place and fills
// its table.
#include <cctype>
#include <cstring>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// Each table and its count are set by the pass for that section. Many text fields point straight
// into the cut lines of resource_text instead of at copies, so that text has to stay in memory and
// unchanged while the tables are in use. The passes also depend on each other: sequences look up
// sprites by name, and tiles look up sequences and copy their frame counts.
SPRITE *sprite_table = nullptr;
int sprite_count = 0;
SEQUENCE *sequence_table = nullptr;
int sequence_count = 0;
VRMFUNC *vrm_table = nullptr;
int vrm_count = 0;
TILE *tile_table = nullptr;
int tile_count = 0;
SOUND *sound_table = nullptr;
int sound_count = 0;
SONG *song_table = nullptr;
int song_count = 0;
ROOFTILE *rooftile_table = nullptr;
int rooftile_count = 0;
LIGHTMAP *lightmap_table = nullptr;
int lightmap_count = 0;
char **pefile_list = nullptr;
int pefile_count = 0;
PEFUNC *pefunc_table = nullptr;
int pefunc_count = 0;

static char *line_at(int i) { return resource_text.line[i]; }

// Case does not matter, so "Loop" and "LOOP" are the same keyword.
static bool is(const char *word, const char *keyword) { return stricmp(word, keyword) == 0; }

static void upper_case_lines(int first, int last) {
  // toupper is defined only for unsigned char values and EOF, so a char that may be negative is
  // cast first.
  for (int i = first; i <= last; i++)
    for (char *p = line_at(i); *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
}

// Counts records before their table exists. The blank-line and keyword tests have to agree with
// those of the loop that fills the table, or its index could run past the count. A null b means
// that only a is counted.
static int count_keyword_lines(int first, int last, const char *a, const char *b) {
  int n = 0;
  for (int i = first; i <= last; i++) {
    if (!*line_at(i)) continue;
    const char *k = resource_keyword(i);
    if (is(k, a) || (b && is(k, b))) n++;
  }
  return n;
}

// Must run before the lines are cut: once the first word of a "name file" line is cut off, the
// line has one word left and would no longer be counted.
static int count_lines_with_words(int first, int last, int words) {
  int n = 0;
  for (int i = first; i <= last; i++)
    if (resource_has_words(line_at(i), words)) n++;
  return n;
}

// The rest of a "name" line, pointing into the line; null without one.
static char *rest_of(int i) {
  // strrest reports "nothing there" with the address strlib_empty, so the pointers are compared,
  // not the characters.
  const char *rest = strrest(line_at(i));
  return rest == strlib_empty ? nullptr : const_cast<char *>(rest);
}

static char *copy_text(const char *text) {
  // The copy takes n + 1 bytes to include the terminating zero.
  size_t n = strlen(text);
  char *copy = static_cast<char *>(M_get(static_cast<int>(n + 1), 1));
  memcpy(copy, text, n + 1);
  return copy;
}

// ---- sprites ----

void alloc_sprites(int first, int last) {
  // The filling loop repeats this two-word test on lines not yet cut, so its n ends equal to
  // sprite_count.
  sprite_count = count_lines_with_words(first, last, 2);
  int capacity = resource_capacity(&MAX_SPRITES, sprite_count);
  ilog_hook("    Creating %d sprite entries ", sprite_count);
  sprite_table = static_cast<SPRITE *>(resource_table(capacity, sizeof(SPRITE)));
  ilog_hook("using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(SPRITE)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!resource_has_words(line, 2)) continue;
    // The cut ends the first word in place and returns what follows: "hero hero.cel" leaves line
    // as "hero" and gives "hero.cel" as the file. The name can therefore be taken from line only
    // after the cut.
    sprite_table[n].file = resource_cut_first(line);
    sprite_table[n].name = line;
    n++;
  }
}

// The section bounds are not used: the work list is sprite_table, so alloc_sprites has to run
// first.
void load_sprite_images(int, int) {
  ilog_hook("    Load sprites..");
  resource_dots(sprite_count);
  long total = 0;
  for (int i = 0; i < sprite_count; i++) total += LoadSprite(i);
  ilog_hook("\n");
  ilog_hook("    Done.  %d bytes of image data allocated\n", static_cast<int>(total));
}

// ---- sequences ----

void alloc_sequences(int first, int last) {
  // Both keywords open a record of their own. All names are stored in this pass, before
  // parse_sequences fills in the rest by walking the same lines in the same order.
  sequence_count = count_keyword_lines(first, last, "name", "quickname");
  int capacity = resource_capacity(&MAX_SEQUENCES, sequence_count);
  ilog_hook("    Creating %d animation entries ", sequence_count);
  sequence_table = static_cast<SEQUENCE *>(resource_table(capacity, sizeof(SEQUENCE)));
  ilog_hook("using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(SEQUENCE)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    if (!*line_at(i)) continue;
    const char *k = resource_keyword(i);
    if (is(k, "name")) {
      // The whole rest of the line is the name, so it may hold several words. A missing name still
      // takes a record, with a null name; parse_sequences reports it.
      sequence_table[n++].name = rest_of(i);
    } else if (is(k, "quickname")) {
      const char *name = strword(line_at(i), 2);
      // Only the second word is the name here. It is copied, not cut out, because parse_sequences
      // still needs the line whole to read the sprite name in its third word.
      sequence_table[n++].name = name == strlib_empty ? nullptr : copy_text(name);
    }
  }
}

static void set_frames(SEQUENCE *s, int count) {
  // An earlier list is released first, so frames must be either null or a block from M_get.
  if (s->frames) M_free(s->frames);
  s->frames = static_cast<SPRITE **>(M_get(count, sizeof(SPRITE *)));
  s->frame_count = count;
}

static int number_operand(int i, const char *message) {
  int value;
  const char *word = strword(line_at(i), 2);
  // value is set only when the word is a number, so the return below relies on resource_error not
  // coming back.
  if (!resource_number(word, &value)) resource_error(i, message, nullptr);
  return value;
}

// Fills the records that alloc_sequences named. A "name" block is handled in two steps: its first
// line looks ahead to find and count the frames, and its "framelist:" line then stores them.
// Options apply to the record at current, which moves on at "end" and at "quickname", so they have
// to stand between "name" and "framelist:".
void parse_sequences(int first, int last) {
  ilog_hook("    Animation sequences");
  resource_dots(sequence_count);

  // Holds the line of each record's "jump_to", or -1 for none; the targets are looked up after the
  // main loop.
  std::vector<int> jump_line(sequence_count + 1, -1);
  int current = 0;
  bool open = false;              // a "name" block waits for its "end"
  int list_first = -1, list_last = -1;  // the frame lines of the open block

  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    const char *k = resource_keyword(i);

    if (is(k, "name")) {
      // Every advance of current pairs with an earlier "name" or
      // "quickname" line, so current is below the count here.
      SEQUENCE *s = &sequence_table[current];
      if (!rest_of(i)) resource_error(i, "NA: This sequence has no name", nullptr);
      s->frame_count = 0;
      s->flags = 0;
      s->x = s->y = 0;
      s->speed = 0;
      s->overlay = nullptr;
      // Looks ahead for the first "framelist:" and the first "end" of this block. The search stops
      // at the next "name", so a block cannot borrow either line from the one after it.
      int framelist = -1, end = -1;
      for (int j = i + 1; j <= last; j++) {
        if (!*line_at(j)) continue;
        const char *w = resource_keyword(j);
        if (is(w, "name")) break;
        if (framelist < 0 && is(w, "framelist:")) framelist = j;
        if (end < 0 && is(w, "end")) end = j;
      }
      if (framelist < 0) resource_error(i, "NA: This sequence has no FRAMELIST: entry!", s->name);
      if (end < 0) resource_error(i, "NA: This sequence has no END entry!", s->name);
      list_first = framelist + 1;
      list_last = end - 1;
      int frames = 0;
      // Blank lines are left out here and in the loop that stores the frames, so the array has
      // exactly one slot for each frame line.
      for (int j = list_first; j <= list_last; j++)
        if (*line_at(j)) frames++;
      if (frames == 0) resource_error(i, "NA: This sequence has no frames at all!", nullptr);
      set_frames(s, frames);
      s->frame_count = frames;
      open = true;
    } else if (is(k, "framelist:")) {
      // The range test comes first because current equals sequence_count after the last record,
      // where there is no name to look at.
      if (current >= sequence_count || !sequence_table[current].name)
        resource_error(i, "FL: This sequence has no name", nullptr);
      if (!open || list_first < 0) resource_error(i, "FL: This sequence has no FRAMELIST: entry!", nullptr);
      if (list_last < list_first - 1) resource_error(i, "FL: This sequence has no END entry!", nullptr);
      SEQUENCE *s = &sequence_table[current];
      int n = 0;
      for (int j = list_first; j <= list_last && n < s->frame_count; j++) {
        if (!*line_at(j)) continue;
        const char *w = resource_keyword(j);
        SPRITE *sprite = getsprite(w);
        if (!sprite) resource_error(j, "FL: Could not find this sprite", w);
        s->frames[n++] = sprite;
      }
      // The frame lines are frames, never options.
      if (list_last > i) i = list_last;
      list_first = list_last = -1;
    } else if (is(k, "end")) {
      if (!open) continue;  // a stray "end" starts no record
      resource_dots(0);
      current++;
      open = false;
      list_first = list_last = -1;
    } else if (is(k, "quickname")) {
      // A "quickname" is a complete sequence in one line: one frame, no options and no "end", so
      // current advances at once.
      if (!resource_has_words(line, 3))
        resource_error(i, "QN: QuickName sequences must be defined as:\r\n QUICKNAME sequence_name sprite_name",
                       nullptr);
      const char *w = strword(line, 3);
      SPRITE *sprite = getsprite(w);
      if (!sprite) resource_error(i, "QN: Could not find this sprite", w);
      SEQUENCE *s = &sequence_table[current];
      set_frames(s, 1);
      s->frames[0] = sprite;
      s->speed = 0;
      s->flags = 0;
      s->x = s->y = 0;
      resource_dots(0);
      current++;
      open = false;
      list_first = list_last = -1;
    } else {
      if (current >= sequence_count) continue;  // options after the last sequence
      // Unlike in the tiles section, a keyword that matches none of these is passed over without a
      // message.
      SEQUENCE *s = &sequence_table[current];
      if (is(k, "pingpong")) {
        // frame_count is already known although the frame list comes later, because the "name"
        // line counted ahead.
        if (s->frame_count <= 1)
          resource_error(i, "You must not have a pingpong sequence with only one frame!", nullptr);
        s->flags |= SEQ_PINGPONG;
      } else if (is(k, "loop") || is(k, "looped") || is(k, "loops")) {
        s->flags |= SEQ_LOOP;
      } else if (is(k, "stepped")) {
        s->flags |= SEQ_STEPPED;
      } else if (is(k, "random")) {
        s->flags |= SEQ_RANDOM;
      } else if (is(k, "x")) {
        s->x = number_operand(i, "The X offset should be a number.");
      } else if (is(k, "y")) {
        s->y = number_operand(i, "The Y offset should be a number.");
      } else if (is(k, "speed")) {
        // Only the low 8 bits are kept: a speed of 300 is stored as 44.
        s->speed = static_cast<uint8_t>(number_operand(i, "The speed should be a number."));
      } else if (is(k, "overlay")) {
        const char *w = strword(line, 2);
        s->overlay = getsprite(w);
        if (!s->overlay) resource_error(i, "OV: Could not find this sprite", w);
      } else if (is(k, "jump_to")) {
        s->flags |= SEQ_JUMPTO;
        jump_line[current] = i;
      }
    }
  }

  ilog_hook("\n");
  ilog_hook("      Aftertouches...\n");
  for (int n = 0; n < sequence_count; n++) {
    SEQUENCE *s = &sequence_table[n];
    // Both tests are needed. A "jump_to" placed before a record's "name" line leaves its line
    // number in jump_line, but the "name" line has since cleared the flag, so it has no effect.
    if (!(s->flags & SEQ_JUMPTO) || jump_line[n] < 0) continue;
    const char *target = strword(line_at(jump_line[n]), 2);
    int t = getnum4sequence(target);
    if (t < 0) resource_error(jump_line[n], "SQJT: Could not find sequence:", target);
    // The link is an address inside sequence_table, so the table must not move after this.
    s->jump_to = &sequence_table[t];
  }
}

// ---- tiles ----

static int scroll_value(int i, int word, const char *message) {
  int value;
  if (!resource_number(strword(line_at(i), word), &value)) resource_error(i, message, nullptr);
  // Outside the editor a negative step gets 32 added once: -1 becomes 31 and -4 becomes 28, while
  // -40 would still be negative at -8. In edit mode the number stays as written.
  if (edit_mode == 0 && value < 0) value += 32;
  return value;
}

// Counts, allocates and fills in one pass. There is no closing keyword: a tile's options run until
// the next "name" line. parse_sequences must have finished, because names and frame counts are
// taken from its table.
void parse_tiles(int first, int last) {
  tile_count = count_keyword_lines(first, last, "name", nullptr);
  int capacity = resource_capacity(&MAX_TILES, tile_count);
  ilog_hook("    Creating %d tiles ", tile_count);
  tile_table = static_cast<TILE *>(resource_table(capacity, sizeof(TILE)));
  ilog_hook("using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(TILE)));
  ilog_hook("    Loading tiles..");
  resource_dots(tile_count);

  // -1 means that no tile has been named yet, so an option before the first "name" is caught
  // below.
  int current = -1;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    const char *k = resource_keyword(i);
    if (is(k, "name")) {
      char *name = rest_of(i);
      if (!name) resource_error(i, "NA: This tile has no name", nullptr);
      resource_check_name(i, name);
      tile_table[++current].name = name;
      resource_dots(0);
      continue;
    }
    if (current < 0) resource_error(i, "NA: The tile's name must come first", nullptr);
    TILE *t = &tile_table[current];
    if (is(k, "sequence")) {
      const char *name = strword(line, 2);
      int n = getnum4sequence(name);
      if (n < 0) resource_error(i, "Could not find sequence:", name);
      resource_check_name(i, name);
      t->form = &sequence_table[n];
      strcpy(t->seqname, name);
      // This is a copy, so a later change to the sequence's frame count would not reach the tile.
      t->slen = t->form->frame_count;
      t->sdir = 1;
      t->sptr = 0;
    } else if (is(k, "description")) {
      const char *w = strword(line, 2);
      if (w[0] != '"') resource_error(i, "Invalid string", w);
      // The whole line is passed on, since the quoted text may hold several words while w is only
      // the first of them.
      t->desc = resource_quoted(line);
    } else if (is(k, "solid")) {
      t->flags |= TILE_SOLID;
    } else if (is(k, "blocklight") || is(k, "blockslight")) {
      t->flags |= TILE_BLOCKLIGHT;
    } else if (is(k, "water")) {
      t->flags |= TILE_WATER;
    } else if (is(k, "scroll")) {
      t->sdx = scroll_value(i, 2, "The scrolling X coordinate must be a number.");
      t->sdy = scroll_value(i, 3, "The scrolling Y coordinate must be a number.");
    } else if (!skipunknowns) {
      resource_error(i, "Unknown keyword:", k);
    }
  }
  ilog_hook("\n");
}

// ---- sounds and music ----

// Cuts a "name file [word]" line in place: name, file, and the third word
// (strtemp) or strlib_empty.
static const char *split_entry(char *line, char **name, char **file) {
  *name = line;
  *file = resource_cut_first(line);
  // No second word. The callers test for two words first, so they can use the file without a null
  // check.
  if (!*file) return strlib_empty;
  // The second cut also ends the file name at its own word: "boom boom.wav nodrift" gives "boom",
  // "boom.wav" and "nodrift".
  char *third = resource_cut_first(*file);
  return third ? strfirst(third) : strlib_empty;
}

void parse_sounds(int first, int last) {
  sound_count = count_lines_with_words(first, last, 2);
  int capacity = resource_capacity(&MAX_WAVS, sound_count);
  ilog_hook("    Creating %d sound entries", sound_count);
  sound_table = static_cast<SOUND *>(resource_table(capacity, sizeof(SOUND)));
  ilog_hook(" %d bytes allocated\n", static_cast<int>((capacity + 1) * sizeof(SOUND)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!resource_has_words(line, 2)) continue;
    SOUND *s = &sound_table[n++];
    const char *third = split_entry(line, &s->name, &s->file);
    // Any other third word counts as absent and is not reported.
    s->nodrift = is(third, "nodrift") ? 1 : 0;
  }
}

void parse_music(int first, int last) {
  song_count = count_lines_with_words(first, last, 2);
  int capacity = resource_capacity(&MAX_MODS, song_count);
  ilog_hook("    Creating %d music entries", song_count);
  song_table = static_cast<SONG *>(resource_table(capacity, sizeof(SONG)));
  ilog_hook(" using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(SONG)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!resource_has_words(line, 2)) continue;
    SONG *s = &song_table[n++];
    const char *third = split_entry(line, &s->name, &s->file);
    // Lowers the file name in place, inside the resource text; the song's name and the sound files
    // keep their case.
    for (char *p = s->file; *p; p++) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    s->loop = is(third, "loop") ? 1 : 0;
  }
}

// ---- roof tiles and lightmaps ----

static int count_nonempty(int first, int last) {
  int n = 0;
  for (int i = first; i <= last; i++)
    if (*line_at(i)) n++;
  return n;
}

// Entries are numbered from 1; the editor keeps room for 256.
static int numbered_capacity(int count, int fixed) {
  // resource_capacity takes the address of a limit, so it gets a local copy and the caller's limit
  // stays as it is.
  int capacity = fixed;
  return resource_capacity(&capacity, count);
}

void parse_rooftiles(int first, int last) {
  int entries = count_nonempty(first, last);
  // Slot 0 stays unused because 0 in the map's roof layer means no roof. Three files give a count
  // of 4 and use slots 1 to 3.
  rooftile_count = entries + 1;
  int capacity = numbered_capacity(rooftile_count, MAX_ROOFTILES);
  rooftile_table = static_cast<ROOFTILE *>(resource_table(capacity, sizeof(ROOFTILE)));
  ilog_hook("    Rooftops..");
  resource_dots(entries);
  int n = 1;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    ROOFTILE *r = &rooftile_table[n];
    char *second = resource_cut_first(line);
    r->file = line;
    // A roof is solid unless its second word is "stand_under"; a missing or different word leaves
    // it solid.
    r->solid = second && is(strfirst(second), "stand_under") ? 0 : 1;
    // The loader gets only the number, so the record's file must be set before this call.
    LoadTile(n);
    n++;
  }
  ilog_quiet("Finished\n");
  ilog_hook("\n");
}

void parse_lightmaps(int first, int last) {
  int entries = count_nonempty(first, last);
  lightmap_count = entries + 1;
  int capacity = numbered_capacity(lightmap_count, MAX_LIGHTMAPS);
  lightmap_table = static_cast<LIGHTMAP *>(resource_table(capacity, sizeof(LIGHTMAP)));
  ilog_hook("    Lightmaps..");
  resource_dots(entries);
  int n = 1;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    // The returned rest is dropped; the cut is made only to end the file name after the first
    // word.
    resource_cut_first(line);
    lightmap_table[n].file = line;
    LoadLightmap(n);
    n++;
  }
  ilog_hook("\n");
}

// ---- code (VRM images) ----

void alloc_vrms(int first, int last) {
  // Has to come before the cuts: it stops at the first string end in a line, so a file name
  // already cut off would keep its old case.
  upper_case_lines(first, last);
  vrm_count = count_lines_with_words(first, last, 2);
  int capacity = resource_capacity(&MAX_VRMS, vrm_count);
  ilog_hook("    Creating %d scripts ", vrm_count);
  vrm_table = static_cast<VRMFUNC *>(resource_table(capacity, sizeof(VRMFUNC)));
  ilog_hook("using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(VRMFUNC)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!resource_has_words(line, 2)) continue;
    VRMFUNC *v = &vrm_table[n++];
    v->file = resource_cut_first(line);
    v->name = line;
    v->calls = 0;
  }
}

// Works from vrm_table and ignores the bounds, so alloc_vrms must have run.
void load_vrms(int, int) {
  ilog_hook("    Loading System scripts");
  resource_dots(vrm_count);
  for (int i = 0; i < vrm_count; i++) LoadVRM(i);
  ilog_hook("\n");
}

// ---- scripts (PE sources) ----

void compile_scripts(int first, int last) {
  ilog_hook("    Game scripts...");
  upper_case_lines(first, last);
  int files = count_nonempty(first, last);
  int capacity = resource_capacity(&MAX_PE_FILES, files);
  pefile_list = static_cast<char **>(resource_table(capacity, sizeof(char *)));
  pefile_count = 0;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    // Keeps only the first word of the line as the file name.
    resource_cut_first(line);
    pefile_list[pefile_count++] = line;
  }

  if (!hook_pe_init) {
    // No PE compiler is linked: the files are listed, nothing is compiled.
    ilog_quiet("No PE compiler: %d script files not compiled\n", pefile_count);
    pefunc_table = static_cast<PEFUNC *>(resource_table(0, sizeof(PEFUNC)));
    pefunc_count = 0;
    ilog_hook("\n");
    return;
  }

  hook_pe_init();
  std::vector<int> declared(pefile_count, 0);
  int total = 0;
  for (int f = 0; f < pefile_count; f++) {
    if (hook_pe_openfile) hook_pe_openfile(pefile_list[f]);
    declared[f] = hook_pe_pass1 ? hook_pe_pass1() : 0;
    // A negative result counts as no functions: results of 3, -1 and 2 become 3, 0 and 2, so total
    // is 5 and the second file is not compiled in the next round.
    if (declared[f] < 0) declared[f] = 0;
    total += declared[f];
    if (hook_pe_closefile) hook_pe_closefile();
  }

  pefunc_table = static_cast<PEFUNC *>(resource_table(total, sizeof(PEFUNC)));
  pefunc_count = 0;
  resource_dots(total);
  for (int f = 0; f < pefile_count; f++) {
    if (hook_pe_openfile) hook_pe_openfile(pefile_list[f]);
    if (declared[f] > 0 && hook_pe_pass2) {
      PECOMPILED *out = static_cast<PECOMPILED *>(M_get(declared[f], sizeof(PECOMPILED)));
      // Pass 2 has to describe as many functions as pass 1 declared, since out has exactly that
      // many entries and all of them are read.
      hook_pe_pass2(out);
      for (int k = 0; k < declared[f]; k++) {
        PEFUNC *p = &pefunc_table[pefunc_count];
        // The name is copied so that the record does not depend on the compiler's own storage; a
        // null name becomes an empty string.
        p->name = copy_text(out[k].name ? out[k].name : "");
        p->file = pefile_list[f];
        // allocated_size, not code_size, decides how much is copied; both are kept in the record.
        if (out[k].code && out[k].allocated_size > 0) {
          p->code = static_cast<unsigned char *>(M_get(out[k].allocated_size, 1));
          memcpy(p->code, out[k].code, out[k].allocated_size);
        }
        p->code_size = out[k].code_size;
        p->allocated_size = out[k].allocated_size;
        p->local = out[k].local;
        pefunc_count++;
        // The count is raised first, so the index passed on is already within pefunc_count when
        // the function is registered.
        RegisterSystemPE(pefunc_count - 1);
        resource_dots(0);
        // The code block is released here, so the hook must hand over memory from M_get and must
        // not keep using it.
        if (out[k].code) M_free(out[k].code);
      }
      M_free(out);
    }
    if (hook_pe_closefile) hook_pe_closefile();
  }
  if (hook_pe_term) hook_pe_term();
  ilog_hook("\n");
}
