#include "kernel/party.h"

#include "orvalib/mem.h"

OBJECT **party = nullptr;
char **partyname = nullptr;

void party_alloc_tables(void) {
  party = static_cast<OBJECT **>(M_get(MAX_PARTY, sizeof(OBJECT *)));
  partyname = static_cast<char **>(M_get(MAX_PARTY, sizeof(char *)));
}
