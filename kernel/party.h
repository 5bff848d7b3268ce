// The party: 128 member slots and their names.
#pragma once

struct OBJECT;

#define MAX_PARTY 128

extern OBJECT **party;     // MAX_PARTY slots, null when empty
extern char **partyname;   // MAX_PARTY names, allocated at game start

// Allocates both tables, zeroed; done once at start-up.
void party_alloc_tables(void);
