// The resource tables back into "resource.txt". The whole file is made
// anew from the tables; every line is in the one form that the resource
// compiler reads back into the same tables.
#include "editor/reswrite.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/strlib.h"

// Brings the second column to one tab stop. With stops of 8 and a tab before the name, "abc" ends
// at column 11 and three tabs reach 32; a 15-letter name ends at 23 and two reach 32. From 24
// letters on the column moves right. The buffer needs room for three tabs and the terminator.
void tab_pad(char *buffer, const char *name) {
  size_t length = strlen(name);
  const char *tabs = length <= 7 ? "\t\t\t" : length <= 15 ? "\t\t" : "\t";
  strcpy(buffer, tabs);
}

// Formats into a small buffer first and turns to the heap when the result is longer. The first
// vsnprintf uses up args, so the second pass needs the copy made before it.
static void append_formatted(std::string &text, const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[1024];
  int n = vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator: 1023 characters still fit the 1024 bytes, 1024 do not and take
  // the second pass.
  if (static_cast<size_t>(n) < sizeof small) {
    text.append(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, again);
    text.append(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

void write_line(std::string &text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  append_formatted(text, format, args);
  va_end(args);
}

// Tells whether the text survives as a single word of a line. Null and empty text fail; bytes
// above 127 pass, which is why the bytes are read as unsigned.
bool resource_word(const char *text) {
  if (!text || !*text) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (*p <= 32 || *p == '#') return false;  // a blank, a control character or a comment
  return true;
}

// Words with a meaning of their own inside a sequence, whatever their case. A frame line is just a
// sprite name, so a sprite called "End" would look like the line that closes the list.
bool sequence_keyword(const char *name) {
  for (const char *keyword : {"name", "quickname", "end", "framelist:"})
    if (stricmp(name, keyword) == 0) return true;
  return false;
}

namespace {

// The first fault found; once set, the rest of the text does not matter.
struct Writer {
  std::string &text;
  std::string &fault;
  bool failed = false;

  // Keeps the first message and ignores later ones, so callers may go on after a refusal without
  // losing the cause. It returns nothing, which lets a void function write "return w.refuse(...)".
  // In the format attribute the hidden this is argument 1, hence 2 and 3.
  void refuse(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (failed) return;
    failed = true;
    va_list args;
    va_start(args, format);
    fault.clear();
    append_formatted(fault, format, args);
    va_end(args);
  }
};

bool is_blank_code(unsigned char c) { return c >= 1 && c <= 32; }

// A field that the reader takes as the rest of its line: non-empty, no "#",
// no character that purifying turns into a blank at either end or any
// control character inside (the line would come back different).
bool rest_of_line(const char *s) {
  if (!s || !*s) return false;
  size_t n = strlen(s);
  if (is_blank_code(static_cast<unsigned char>(s[0])) || is_blank_code(static_cast<unsigned char>(s[n - 1])))
    return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
    if (*p == '#' || *p < 32) return false;
  return true;
}

// A quoted text goes out as it is, but a line end inside it would split the
// line: the reader turns every control character into a blank anyway.
std::string quoted_text(const char *s) {
  std::string out = s ? s : "";
  for (char &c : out)
    if (is_blank_code(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

// Both fields are checked before anything is written, so a refused entry leaves no half line. The
// file may hold blanks when it is the rest of its line, but must be one word where a suffix can
// follow.
void two_column(Writer &w, const char *section, int i, const char *name, const char *file,
                bool file_is_one_word, const char *suffix) {
  if (!resource_word(name)) return w.refuse("%s entry %d: the name \"%s\" must be one word without \"#\"", section, i, name);
  if (!(file_is_one_word ? resource_word(file) : rest_of_line(file)))
    return w.refuse("%s entry %s: the file name \"%s\" cannot be written", section, name, file);
  char pad[4];
  tab_pad(pad, name);
  write_line(w.text, "\t%s%s%s%s\n", name, pad, file, suffix);
}

void section_start(Writer &w, const char *name) { write_line(w.text, "section: %s\n\n", name); }
void section_end(Writer &w, int blank_lines) { w.text.append(static_cast<size_t>(blank_lines), '\n'); }

// Entries are walked up to the capacity the editor keeps, which is never
// below the count the file gave.
int walk_limit(int capacity, int count) { return capacity > count ? capacity : count; }

// A deleted sprite is a slot whose name is null. The pointer is tested against the table's bounds
// before the name is read, so one from elsewhere is turned down without being followed.
bool present_sprite(const SPRITE *s) {
  return s && s >= sprite_table && s < sprite_table + walk_limit(MAX_SPRITES, sprite_count) && s->name;
}

int sequence_capacity(void) { return walk_limit(MAX_SEQUENCES, sequence_count); }

bool present_sequence(const SEQUENCE *s) {
  return s && s >= sequence_table && s < sequence_table + sequence_capacity() && s->name;
}

// The first present sequence of that name, as the reader's lookups find it.
bool sequence_named(const char *name) {
  for (int i = 0; i < sequence_capacity(); i++)
    if (sequence_table[i].name && stricmp(sequence_table[i].name, name) == 0) return true;
  return false;
}

// The sections of name and file lines; an entry needs both.
template <typename T>
void two_column_section(Writer &w, const char *section, const T *table, int count, int capacity,
                        bool file_is_one_word, const char *(*suffix)(const T &)) {
  // An empty table gets no heading at all. Otherwise the count is just the lower bound of the
  // walk's length: with a count of 3 and a capacity of 100, slots 0 to 99 are looked at and gaps
  // are passed over.
  if (count <= 0 || !table) return;
  section_start(w, section);
  for (int i = 0; i < walk_limit(capacity, count); i++)
    if (table[i].name && table[i].file)
      two_column(w, section, i, table[i].name, table[i].file, file_is_one_word, suffix ? suffix(table[i]) : "");
  section_end(w, 2);
}

void write_code(Writer &w) { two_column_section<VRMFUNC>(w, "code", vrm_table, vrm_count, MAX_VRMS, false, nullptr); }

void write_sprites(Writer &w) {
  two_column_section<SPRITE>(w, "sprites", sprite_table, sprite_count, MAX_SPRITES, false, nullptr);
}

// Checks the frames, overlay and flags first, then picks the one-line quick form or the full
// block. Sprites and the jump target are held as pointers but written as names, so each must still
// be present and have a name the file can carry.
void write_sequence(Writer &w, const SEQUENCE &s) {
  if (s.frame_count <= 0 || !s.frames) return w.refuse("Sequence %s has no frames", s.name);
  for (int f = 0; f < s.frame_count; f++) {
    if (!present_sprite(s.frames[f])) return w.refuse("Sequence %s shows a deleted sprite", s.name);
    if (!resource_word(s.frames[f]->name) || sequence_keyword(s.frames[f]->name))
      return w.refuse("Sequence %s: the sprite name \"%s\" cannot be a frame", s.name, s.frames[f]->name);
  }
  if (s.overlay && !present_sprite(s.overlay)) return w.refuse("Sequence %s has a deleted overlay", s.name);
  if ((s.flags & SEQ_PINGPONG) && s.frame_count <= 1)
    return w.refuse("Sequence %s: a pingpong sequence needs more than one frame", s.name);
  // The quick line has room for a name and one sprite, so everything else must be at its default;
  // frame_count is at least 1 here, so this means exactly one frame. A sequence "old door" fails
  // the one-word test and takes the full form even so.
  bool quick = s.flags == 0 && s.x == 0 && s.y == 0 && s.speed == 0 && !s.overlay && s.frame_count <= 1;
  // The quick form reads its name as one word.
  if (quick && resource_word(s.name)) {
    write_line(w.text, "\tquickname %s %s\n", s.name, s.frames[0]->name);
    return;
  }
  if (!rest_of_line(s.name)) return w.refuse("The sequence name \"%s\" cannot be written", s.name);
  write_line(w.text, "\n\tname %s\n", s.name);
  if (s.flags & SEQ_PINGPONG) write_line(w.text, "\tpingpong\n");
  if (s.flags & SEQ_LOOP) write_line(w.text, "\tloop\n");
  if (s.flags & SEQ_STEPPED) write_line(w.text, "\tstepped\n");
  if (s.flags & SEQ_RANDOM) write_line(w.text, "\trandom\n");
  if (s.x != 0) write_line(w.text, "\tx %d\n", static_cast<int>(s.x));
  if (s.y != 0) write_line(w.text, "\ty %d\n", static_cast<int>(s.y));
  if (s.speed != 0) write_line(w.text, "\tspeed %d\n", s.speed);
  if (s.overlay) {
    if (!resource_word(s.overlay->name)) return w.refuse("Sequence %s: the overlay's name cannot be written", s.name);
    write_line(w.text, "\toverlay %s\n", s.overlay->name);
  }
  // A jump without a target has nothing to name; the reader would refuse it.
  if ((s.flags & SEQ_JUMPTO) && s.jump_to) {
    if (!present_sequence(s.jump_to) || !resource_word(s.jump_to->name))
      return w.refuse("Sequence %s jumps to a sequence that cannot be named", s.name);
    write_line(w.text, "\tjump_to %s\n", s.jump_to->name);
  }
  write_line(w.text, "\tframelist:\n");
  // Starts with "#", so it is a comment to the reader: the frames end at "end", not at this count.
  write_line(w.text, "\t#%d frames\n", static_cast<int>(s.frame_count));
  for (int f = 0; f < s.frame_count; f++) write_line(w.text, "\t\t%s\n", s.frames[f]->name);
  write_line(w.text, "\tend\n");
}

void write_sequences(Writer &w) {
  if (sequence_count <= 0 || !sequence_table) return;
  section_start(w, "sequences");
  for (int i = 0; i < sequence_capacity() && !w.failed; i++)
    if (sequence_table[i].name) write_sequence(w, sequence_table[i]);
  section_end(w, 2);
}

// A sequence that a template or tile names by one word.
const char *sequence_reference(Writer &w, const char *owner, int number) {
  // Turns a sequence number into its name. After a refusal it still returns a string, never null,
  // because the caller passes it straight to a "%s"; the failure is acted on later through
  // w.failed.
  if (number < 0 || number >= sequence_capacity() || !sequence_table || !sequence_table[number].name) {
    w.refuse("%s shows a deleted sequence", owner);
    return "";
  }
  const char *name = sequence_table[number].name;
  if (!resource_word(name)) w.refuse("%s: the sequence name \"%s\" must be one word", owner, name);
  return name;
}

// One line of a character's statistics: the STATS field is read from t.maxstats when maximum is
// set, else from t.stats.
struct STAT_LINE {
  const char *format;
  bool maximum;
  int STATS::*field;
};

constexpr STAT_LINE stat_lines[] = {
    {"\thp\t\t%d\n", false, &STATS::hp},
    {"\tmax_hp\t\t%d\n", true, &STATS::hp},
    {"\tdexterity\t%d\n", false, &STATS::dex},
    {"\tmax_dexterity\t%d\n", true, &STATS::dex},
    {"\tstrength\t%d\n", false, &STATS::str},
    {"\tmax_strength\t%d\n", true, &STATS::str},
    {"\tintelligence\t%d\n", false, &STATS::intel},
    {"\tmax_intelligence\t%d\n", true, &STATS::intel},
    {"\tweight\t\t%d\n", false, &STATS::weight},
    {"\tdamage\t\t%d\n", false, &STATS::damage},
    {"\tkarma\t\t%d\n", false, &STATS::karma},
    {"\tbulk\t\t%d\n", false, &STATS::bulk},
    {"\tmax_bulk\t%d\n", true, &STATS::bulk},
};

// An event's function name and the cache number beside it; a cache of -1 means that no function is
// set and the line is left out.
struct EVENT_LINE {
  const char *format;
  char (FUNCS::*name)[FUNCS_NAME_SIZE];
  int FUNCS::*cache;
};

constexpr EVENT_LINE event_lines[] = {
    {"\tIfUsed\t\t%s\n", &FUNCS::use_name, &FUNCS::ucache},
    {"\tIfTriggered\t%s\n", &FUNCS::stand_name, &FUNCS::scache},
    {"\tIfKilled\t%s\n", &FUNCS::kill_name, &FUNCS::kcache},
    {"\tIfLookedAt\t%s\n", &FUNCS::look_name, &FUNCS::lcache},
    {"\tIfHurt\t\t%s\n", &FUNCS::hurt_name, &FUNCS::hcache},
    {"\tOnInit\t\t%s\n", &FUNCS::init_name, &FUNCS::icache},
    {"\tIfWielded\t\t%s\n", &FUNCS::wield_name, &FUNCS::wcache},
};

// A line is written when the flags under the mask equal the value, which lets one line demand that
// a bit is clear as well as that another is set.
struct FLAG_LINE {
  const char *line;
  uint32_t mask;   // the bits looked at
  uint32_t value;  // what they must be
};

// IS_INVISIBLE and IS_OVERLAY together make a code of two bits: the first alone is "invisible",
// the second alone "post_overlay", both "on_roof". The mask covers both bits, so an object with
// both gets the one line instead of three.
constexpr FLAG_LINE object_flag_lines[] = {
    {"\tsolid\n", IS_SOLID, IS_SOLID},
    {"\twill_open\n", CAN_OPEN, CAN_OPEN},
    {"\tranged_weapon\n", IS_RANGED, IS_RANGED},
    {"\tblockslight\n", DOES_BLOCKLIGHT, DOES_BLOCKLIGHT},
    {"\tinvisible\n", IS_INVISIBLE | IS_OVERLAY, IS_INVISIBLE},
    {"\ttranslucent\n", IS_TRANSLUCENT, IS_TRANSLUCENT},
    {"\tpost_overlay\n", IS_INVISIBLE | IS_OVERLAY, IS_OVERLAY},
    {"\ton_roof\n", IS_INVISIBLE | IS_OVERLAY, IS_INVISIBLE | IS_OVERLAY},
    {"\tfixed\n", IS_FIXED, IS_FIXED},
    {"\tcontainer\n", IS_CONTAINER, IS_CONTAINER},
    {"\twielded\n", CAN_WIELD, CAN_WIELD},
    {"\ttabletop\n", IS_TABLETOP, IS_TABLETOP},
    {"\tfragile\n", IS_FRAGILE, IS_FRAGILE},
    {"\tspikeproof\n", IS_SPIKEPROOF, IS_SPIKEPROOF},
    {"\tperson\n", IS_PERSON, IS_PERSON},
};

constexpr FLAG_LINE npc_flag_lines[] = {
    {"\tknow_name\n", KNOW_NAME, KNOW_NAME},
    {"\tis_hero\n", IS_HERO, IS_HERO},
    {"\tcant_eat\n", CANT_EAT, CANT_EAT},
    {"\twont_shut_doors\n", NOT_CLOSE_DOOR, NOT_CLOSE_DOOR},
    {"\tlink_to_other_npc\n", IS_SYMLINK, IS_SYMLINK},
    {"\tbiological\n", IS_BIOLOGICAL, IS_BIOLOGICAL},
    {"\tguard\n", IS_GUARD, IS_GUARD},
};

void flag_lines(Writer &w, const FLAG_LINE *lines, size_t count, uint32_t flags) {
  for (size_t k = 0; k < count; k++)
    if ((flags & lines[k].mask) == lines[k].value) write_line(w.text, "%s", lines[k].line);
}

struct AREA_LINE {
  const char *format;
  AREA OBJECT::*area;
};

constexpr AREA_LINE area_lines[] = {
    {"\tsetsolid\tV %d %d %d %d\n", &OBJECT::solid_v},
    {"\tsetsolid\tH %d %d %d %d\n", &OBJECT::solid_h},
    {"\tsetActiveArea\tV %d %d %d %d\n", &OBJECT::active_v},
    {"\tsetActiveArea\tH %d %d %d %d\n", &OBJECT::active_h},
};

// Writes one character block. Most faults return at once, but a bad direction sequence only marks
// the writer, and the block goes on to its next check.
void write_character(Writer &w, const OBJECT &t) {
  const char *name = t.name;
  if (!rest_of_line(name) || strlen(name) > RESOURCE_NAME_MAX)
    return w.refuse("The character name \"%s\" cannot be written (at most 31 letters, no \"#\")", name);
  if (!t.stats || !t.maxstats || !t.funcs) return w.refuse("Character %s has no statistics", name);
  const FUNCS &f = *t.funcs;
  write_line(w.text, "\tname %s\n", name);
  // Indexed by the DIR_ constants, so the order here must follow their values; the loop below sets
  // the order of the lines on its own.
  static const char *const direction_formats[4] = {"\tup\t\t%s\n", "\tdown\t\t%s\n", "\tleft\t\t%s\n",
                                                   "\tright\t\t%s\n"};
  for (int d : {DIR_LEFT, DIR_RIGHT, DIR_UP, DIR_DOWN})
    write_line(w.text, direction_formats[d], sequence_reference(w, name, t.dirseq[d]));

  for (const STAT_LINE &s : stat_lines) write_line(w.text, s.format, (s.maximum ? t.maxstats : t.stats)->*s.field);
  write_line(w.text, "\tlight\t\t%d\n", t.light);
  write_line(w.text, "\tdescription\t\"%s\"\n", quoted_text(t.desc).c_str());
  write_line(w.text, "\tshort\t\t\"%s\"\n", quoted_text(t.shortdesc).c_str());

  // Before the events: the engine takes "IfTriggered" as an initial
  // behaviour of its own and refuses a second one after it.
  if (t.activity > 0) {
    // The number is held against pefunc_count before it is used as an index. An activity of 0 or
    // less writes no line.
    if (t.activity >= pefunc_count || !pefunc_table[t.activity].name)
      return w.refuse("Character %s behaves as a PE function that does not exist", name);
    write_line(w.text, "\tbehaviour\t %s\n", pefunc_table[t.activity].name);
  }
  for (const EVENT_LINE &e : event_lines) {
    if (f.*e.cache == -1) continue;
    const char *function = f.*e.name;
    if (!resource_word(function)) return w.refuse("Character %s: the function name \"%s\" must be one word", name, function);
    write_line(w.text, e.format, function);
  }

  flag_lines(w, object_flag_lines, std::size(object_flag_lines), t.flags);
  if (t.flags & IS_QUANTITY) {
    // A bare "quantity" reads back as 0.
    if (t.stats->quantity == 0)
      write_line(w.text, "\tquantity\n");
    else
      write_line(w.text, "\tquantity %d\n", t.stats->quantity);
  }
  if (t.flags & IS_BOAT) write_line(w.text, "\tboat\n");
  if (t.flags & IS_SHADOW) write_line(w.text, "\tshadow\n");

  // A name of one character counts as no conversation, just as an empty one does.
  if (strnlen(f.talk_name, FUNCS_TALK_SIZE) > 1) {
    if (!resource_word(f.talk_name)) return w.refuse("Character %s: the conversation file \"%s\" must be one word", name, f.talk_name);
    write_line(w.text, "\tConversation\t%s\n", f.talk_name);
  }
  // Held between 0 and FUNCS_CONTAINS, whatever the count says: -1 gives 0 items.
  int items = f.ncontains < 0 ? 0 : f.ncontains > FUNCS_CONTAINS ? FUNCS_CONTAINS : f.ncontains;
  for (int k = 0; k < items; k++) {
    if (!resource_word(f.contains[k])) return w.refuse("Character %s: the item \"%s\" must be one word", name, f.contains[k]);
    write_line(w.text, "\tcontains\t%s\n", f.contains[k]);
  }
  // Three cases: a kind equal to the character's own name, whatever the case, needs no line; an
  // empty one or "-" gives "no_resurrect"; another name gives "resurrect_as".
  if (stricmp(f.resurrect_name, name) != 0) {
    if (!f.resurrect_name[0] || strcmp(f.resurrect_name, "-") == 0) {
      write_line(w.text, "\tno_resurrect\n");
    } else {
      if (!resource_word(f.resurrect_name))
        return w.refuse("Character %s: the resurrection kind \"%s\" must be one word", name, f.resurrect_name);
      write_line(w.text, "\tresurrect_as\t%s\n", f.resurrect_name);
    }
  }

  uint32_t npc = t.stats->npcflags;
  // Female is written for any character with the flag, male just for persons without it, so a
  // thing that is neither gets no line.
  if (npc & IS_FEMALE)
    write_line(w.text, "\tfemale\n");
  else if (t.flags & IS_PERSON)
    write_line(w.text, "\tmale\n");
  flag_lines(w, npc_flag_lines, std::size(npc_flag_lines), npc);

  // An area with only its height (or width) set still keeps it: the default
  // areas fill just the missing side.
  for (const AREA_LINE &a : area_lines) {
    const AREA &r = t.*a.area;
    if (r.w != 0 || r.h != 0) write_line(w.text, a.format, r.x, r.y, r.w, r.h);
  }
  write_line(w.text, "\n");
}

void write_characters(Writer &w) {
  if (character_count <= 0 || !character_table) return;
  section_start(w, "characters");
  for (int i = 0; i < walk_limit(MAX_CHARACTERS, character_count) && !w.failed; i++)
    if (character_table[i].name) write_character(w, character_table[i]);
  section_end(w, 1);
}

void write_tile(Writer &w, const TILE &t) {
  if (!rest_of_line(t.name) || strlen(t.name) > RESOURCE_NAME_MAX)
    return w.refuse("The tile name \"%s\" cannot be written (at most 31 letters, no \"#\")", t.name);
  write_line(w.text, "\tname %s\n", t.name);
  // A tile without a sequence gets no "sequence" line: an empty one is refused.
  if (t.seqname[0]) {
    // One byte longer than the field and zeroed, so a name that fills all TILE_NAME_SIZE bytes
    // still ends in a terminator for the string calls below.
    char seqname[TILE_NAME_SIZE + 1] = {};
    memcpy(seqname, t.seqname, TILE_NAME_SIZE);
    if (!resource_word(seqname) || !sequence_named(seqname))
      return w.refuse("Tile %s shows the sequence \"%s\", which does not exist", t.name, seqname);
    write_line(w.text, "\tsequence\t%s\n", seqname);
  }
  if (t.desc) write_line(w.text, "\tdescription\t\"%s\"\n", quoted_text(t.desc).c_str());
  if (t.flags & TILE_SOLID) write_line(w.text, "\tsolid\n");
  if (t.flags & TILE_BLOCKLIGHT) write_line(w.text, "\tblockslight\n");
  if (t.flags & TILE_WATER) write_line(w.text, "\twater\n");
  // One line carries both values, so a zero is written when the other is set: 0 and 2 give "scroll
  // 0 2".
  if (t.sdx != 0 || t.sdy != 0) write_line(w.text, "\tscroll %d %d\n", static_cast<int>(t.sdx), static_cast<int>(t.sdy));
  write_line(w.text, "\n");
}

void write_tiles(Writer &w) {
  if (tile_count <= 0 || !tile_table) return;
  section_start(w, "tiles");
  // Unlike the walks over sequences and characters, this one ends at tile_count, not at a
  // capacity.
  for (int i = 0; i < tile_count && !w.failed; i++)
    if (tile_table[i].name) write_tile(w, tile_table[i]);
  section_end(w, 1);
}

// The file must be one word here because "nodrift" can follow it on the line; read as the rest of
// the line it would take the suffix in.
void write_sounds(Writer &w) {
  two_column_section<SOUND>(w, "sounds", sound_table, sound_count, MAX_WAVS, true,
                            [](const SOUND &s) { return s.nodrift ? "  nodrift" : ""; });
}

void write_music(Writer &w) {
  two_column_section<SONG>(w, "music", song_table, song_count, MAX_MODS, true,
                           [](const SONG &s) { return s.loop ? "  loop" : ""; });
}

// Roof tiles and lightmaps are numbered from 1.
int numbered_last(int count) {
  int capacity = walk_limit(MAX_ROOFTILES, count);
  // The last index to visit, never above 255: a capacity of 100 gives 99, one of 256 or more gives
  // 255.
  return capacity - 1 < 255 ? capacity - 1 : 255;
}

void write_rooftiles(Writer &w) {
  if (rooftile_count <= 0 || !rooftile_table) return;
  section_start(w, "rooftiles");
  for (int i = 1; i <= numbered_last(rooftile_count); i++) {
    const ROOFTILE &r = rooftile_table[i];
    if (!r.file) continue;
    if (!resource_word(r.file)) return w.refuse("Roof tile %d: the file name \"%s\" must be one word", i, r.file);
    // The mark stands for the absence of solid, so a solid tile is the plain line.
    write_line(w.text, r.solid ? "\t%s\n" : "\t%s\tstand_under\n", r.file);
  }
  section_end(w, 2);
}

void write_lightmaps(Writer &w) {
  if (lightmap_count <= 0 || !lightmap_table) return;
  section_start(w, "lightmaps");
  for (int i = 1; i <= numbered_last(lightmap_count); i++) {
    const LIGHTMAP &l = lightmap_table[i];
    if (!l.file) continue;
    if (!resource_word(l.file)) return w.refuse("Lightmap %d: the file name \"%s\" must be one word", i, l.file);
    write_line(w.text, "\t%s\n", l.file);
  }
  section_end(w, 2);
}

void write_scripts(Writer &w) {
  if (MAX_PE_FILES <= 0 || !pefile_list) return;
  section_start(w, "scripts");
  for (int i = 0; i < walk_limit(MAX_PE_FILES, pefile_count); i++) {
    const char *file = pefile_list[i];
    if (!file) continue;
    if (!resource_word(file)) return w.refuse("Script file \"%s\" must be one word", file);
    write_line(w.text, "\t%s\n", file);
  }
  section_end(w, 2);
}

}  // namespace

// Builds the whole file in memory, section by section, and returns 1 on success. On 0 the fault
// holds the first message and the text is cut short, so a caller must not save it. Sprites come
// before the sequences that show them, and sequences before the characters and tiles that name
// them.
int format_resource_text(std::string &text, std::string &fault) {
  text.clear();
  fault.clear();
  Writer w{text, fault};
  write_line(text, "#\n");
  // The version is part of the text, so a file made under another KERNEL_VERSION compares as
  // changed in resource_file_would_change even when its tables are the same.
  write_line(text, "# KAV resource file made by DRAVIK using game kernel %s\n", KERNEL_VERSION);
  write_line(text, "#\n\n");
  for (void (*section)(Writer &) : {write_code, write_sprites, write_sequences, write_characters, write_tiles,
                                    write_sounds, write_music, write_rooftiles, write_lightmaps, write_scripts}) {
    section(w);
    if (w.failed) return 0;
  }
  return 1;
}
