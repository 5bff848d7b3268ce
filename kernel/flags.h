// Game state that scripts and conversation pages test: named global flags,
// the 32 personal flags of an object's statistics, and each character's
// conversation memory (pages shown to a player, local flags about another
// object). Names are compared without regard to case.
#pragma once

struct OBJECT;

#define MAX_TFLAGS 8192
#define PFLAG_COUNT 32
// The savegame stores each name with a one-byte length: longer names are cut
// to this many characters when kept and when looked up.
#define FLAG_NAME_MAX 255

// One node of a conversation-memory list. In an lflags list a node with an
// empty name and no object is free and is reused before the list grows.
struct TALKNODE {
  char *name;       // own copy; never null in a listed node
  OBJECT *object;   // the player who read the page, or what the flag is about
  TALKNODE *next;
};

// The used slots are always 0 .. tflag_count - 1, in the order the names
// were first set (the order a savegame keeps).
extern char *tflag_name[MAX_TFLAGS];         // own copies; null = free
extern signed char tflag_value[MAX_TFLAGS];
extern int tflag_count;

// Both forget every flag and its name.
void Init_tFlags(void);
void Clear_tFlags(void);
int Get_tFlag(const char *name);
void Set_tFlag(const char *name, int value);

void SetPersonalFlag(OBJECT *object, int number, int on);
int GetPersonalFlag(OBJECT *object, int number);

void NPC_BeenRead(OBJECT *character, const char *page, OBJECT *reader);
int NPC_HasRead(OBJECT *character, const char *page);
void NPC_set_lFlag(OBJECT *character, const char *flag, OBJECT *about, int on);
int NPC_get_lFlag(OBJECT *character, const char *flag, OBJECT *about);
void NPC_FreeLists(OBJECT *object);
