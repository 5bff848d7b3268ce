// The resource compiler: "resource.txt" into the tables of resource.h.
//   rescomp  - reading, sections, the order of the passes, capacities,
//              the fatal report, the editor's re-pack of strings
//   ressect  - the sections other than "characters"
//   chartmpl - the "characters" section (character templates)
//   reslink  - loading what entries name, system scripts, binding, lookups
#pragma once
#include "kernel/textfile.h"
#include "orvalib/ilog.h"

struct OBJECT;
struct SPRITE;

#define MAX_SECTIONS 64
#define SECTION_NAME_SIZE 128
#define RESOURCE_NAME_MAX 31  // letters of a character, tile or sequence-copy name

struct SECTION {
  int first;  // the "SECTION:" line (0 for record 0)
  int last;   // the line before the next "SECTION:" line, or the file's last
  char name[SECTION_NAME_SIZE];
};

// ---- rescomp ----
extern TEXTFILE resource_text;
extern const char *resource_filename;
extern SECTION section_table[MAX_SECTIONS];
extern int section_count;  // records in use, record 0 included
extern char resource_scratch[4096];

void compile_resources(const char *name);
void prepare_section(const char *name);
void parse_section(const char *name);
void purify_resources(void);
void find_sections(void);
[[noreturn]] void resource_error(int line, const char *message, const char *detail);
void own_resource_strings(void);
const char *vrm_name(int n);
// Frees every table and the text and sets all counts back to 0, so that a
// file can be compiled again (the compiler calls it first).
void free_resources(void);

// Shared by the section passes.
// The capacity rule: the engine's capacity is the file's count; the editor's
// the larger of its option and the count.
int resource_capacity(int *capacity, int count);
// Zeroed room for capacity records and the spare one.
void *resource_table(int capacity, int size);
// A number is digits, "+" and "-" only; an empty word is 0. Returns 0 when
// the word is no number; the value is clamped to the int range.
int resource_number(const char *word, int *value);
// Cuts the line in place after its first word and returns the rest, or null
// when there is none: the line itself then holds just the first word.
char *resource_cut_first(char *line);
// Whether the (purified) line has at least n words.
int resource_has_words(const char *line, int n);
// The text between the line's first and last double quote (the last one
// cut in place); with one quote, the rest of the line.
char *resource_quoted(char *line);
// Checks a name against the fixed buffers; stops with "This name exceeds
// 31 letters".
void resource_check_name(int line, const char *name);
// Whether a record's string is an allocation of its own (not the text's
// bytes, not the shared default description), which free_resources frees.
int resource_owned(const char *text);
// The description of a template that has none; shared, never freed.
extern char resource_no_description[];
// The first word of line i (strtemp); strlib_empty for an empty line.
const char *resource_keyword(int i);

// ---- ressect ----
void alloc_sprites(int first, int last);
void load_sprite_images(int first, int last);
void alloc_sequences(int first, int last);
void parse_sequences(int first, int last);
void parse_tiles(int first, int last);
void parse_sounds(int first, int last);
void parse_music(int first, int last);
void parse_rooftiles(int first, int last);
void parse_lightmaps(int first, int last);
void alloc_vrms(int first, int last);
void load_vrms(int first, int last);
void compile_scripts(int first, int last);

// ---- chartmpl ----
void alloc_characters(int first, int last);
void parse_characters(int first, int last);

// ---- reslink ----
int LoadSprite(int number);
void LoadTile(int number);
void LoadLightmap(int number);
void LoadVRM(int number);
void RegisterSystemPE(int number);
void VRM_Fixups(void);
void OB_BindFuncs(OBJECT *object, int fall_back);
void OB_DefaultAreas(OBJECT *object);
void Init_Lookups(void);
// Frees the four indexes (called by free_resources).
void free_lookups(void);
SPRITE *getsprite(const char *name);
int getnum4sprite(const char *name);
int getnum4sequence(const char *name);
int getnum4character(const char *name);
int getnum4script(const char *name);
int getnum4PE(const char *name);
int findsequence(const char *name);
int findsprite(const char *name);
int findVRM(const char *name);
int findcharacter(const char *name);
// progress_dots through its hook.
void resource_dots(int count);
