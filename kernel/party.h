// The party: 128 member slots and their names; the election of the player;
// giving, changing and taking away activities; the name an object is shown by.
#pragma once

struct OBJECT;

#define MAX_PARTY 128
#define PARTY_NAME_SIZE 128  // bytes of one partyname text, NUL included

extern OBJECT **party;     // MAX_PARTY slots, null when empty; members fill the lowest
extern char **partyname;   // MAX_PARTY texts of PARTY_NAME_SIZE, allocated at game start

// Allocates both tables, zeroed, and installs set_activity as
// hook_set_activity for the objects module; done once at start-up.
void party_alloc_tables(void);

// The slot taken, or -1 when every slot is taken (or there is no object).
int addtoparty(OBJECT *object);
void removefromparty(OBJECT *object);
// 1 when the slot's member became the player, 0 for an empty slot.
int elect_player(int slot);

// A negative number leaves the object alone; a null object stops the program.
void set_activity(OBJECT *object, int number, OBJECT *target);
void set_activity_by_name(OBJECT *object, const char *name, OBJECT *target);
void clear_activity(OBJECT *object);

// "Nothing" for no object; the personal name once it is known, else the
// short description.
const char *object_best_name(const OBJECT *object);
