// The Characters page: the character templates of character_table edited in
// place (page_characters), and its six sub-pages for the flags, the NPC
// flags, the statistics, the events, the areas and the initial pocket items
// (page_characters_sub).
#pragma once

struct OBJECT;

#define DRAVIK_PAGE_CHARACTERS 3

// The template shown; every action of the page acts on it.
extern int current_character;

// ---- page_characters ----
void refresh_character_page(void);
void add_character(void);
void pick_character(void);
void delete_character(void);
void duplicate_character(void);
// The template shown, or null when its slot is empty.
OBJECT *shown_character(void);
// The slots the table can hold: the option's capacity, never below the count.
int character_capacity(void);

// Pickers shared with the sub-pages.
// A sequence number, or -1 for none or a cancel.
int choose_animation(const char *current);
// A PE function number, or -1 for "-" or none.
int choose_pe_function(const char *current);
// The chosen template's name; an empty text for "-"; null when cancelled.
const char *choose_character(const char *current);

// ---- page_characters_sub ----
void flags_page(void);
void npc_flags_page(void);
void statistics_page(void);
void actions_page(void);
void actions_page2(void);
void size_page(void);
void pockets_page(void);
// The eight pocket slots of a FUNCS record packed to the front, in order,
// with ncontains their number.
struct FUNCS;
void pack_pockets(FUNCS *funcs);
