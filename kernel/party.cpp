/*
 * Keeps the party as an array of object pointers with a parallel array of name texts, and gives
 * out the activities that put objects on ActiveList. Joining takes the lowest empty slot and
 * starts the follower activity; leaving shifts the later slots down, so both arrays have to change
 * together. Electing a player takes the living members off ActiveList and then starts
 * player_action for the chosen one. party_alloc_tables has to run first: while party is null,
 * joining and electing fail and leaving does nothing.
 */
#include "kernel/party.h"

#include <cstdio>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

OBJECT **party = nullptr;
char **partyname = nullptr;

void party_alloc_tables(void) {
  party = static_cast<OBJECT **>(M_get(MAX_PARTY, sizeof(OBJECT *)));
  partyname = static_cast<char **>(M_get(MAX_PARTY, sizeof(char *)));
  hook_set_activity = set_activity;
}

// Members without statistics have no hit points and count as dead.
static bool alive(const OBJECT *o) { return o && o->stats && o->stats->hp > 0; }

// The slot's name text. The game start gives every slot one; a slot used
// before that gets its own here, so a name is never lost or written nowhere.
static char *name_of_slot(int slot) {
  if (!partyname) return nullptr;
  if (!partyname[slot]) partyname[slot] = static_cast<char *>(M_get(PARTY_NAME_SIZE, 1));
  return partyname[slot];
}

// The text is copied and cut to 127 bytes plus the NUL; a null text leaves an empty name.
static void set_slot_name(int slot, const char *text) {
  if (char *buffer = name_of_slot(slot)) snprintf(buffer, PARTY_NAME_SIZE, "%s", text ? text : "");
}

// Deletes until ML_Check no longer finds the object, so duplicate entries go too.
static void leave_active_list(OBJECT *o) {
  while (ML_Check(&ActiveList, o)) ML_Del(&ActiveList, o);
}

const char *object_best_name(const OBJECT *object) {
  if (!object) return "Nothing";
  const char *own = object->personalname;
  bool known = object->stats && (object->stats->npcflags & KNOW_NAME);
  // An empty personal name or "-" counts as having none, even when the name is known.
  if (known && own && own[0] && stricmp(own, "-") != 0) return own;
  return object->shortdesc ? object->shortdesc : "";
}

void set_activity(OBJECT *object, int number, OBJECT *target) {
  if (number < 0) return;
  if (!object) {
    ilog_quiet("Tried to assign activity %d to NULL\n", number);
    Panic("Tried to assign activity to NULL", nullptr);
  }
  object->activity = number;
  object->target = target;
  // The check keeps an object that merely changes its activity from being listed twice.
  if (!ML_Check(&ActiveList, object)) ML_Add(&ActiveList, object);
}

void clear_activity(OBJECT *object) {
  if (!object) Panic("Tried to delete activity from NULL", nullptr);
  object->activity = -1;
  object->target = nullptr;
  leave_active_list(object);
}

void set_activity_by_name(OBJECT *object, const char *name, OBJECT *target) {
  const char *shown = name ? name : "";
  if (!object) {
    kernel_bug("Tried to assign activity %s to NULL\n", shown);
    return;
  }
  // A null name is handled like an unknown script: it is reported and the object loses the
  // activity it had.
  int number = name ? getnum4script(name) : -1;
  if (number < 0) {
    kernel_bug("Couldn't find activity script called '%s' for %s\n", shown, object_best_name(object));
    clear_activity(object);
    return;
  }
  set_activity(object, number, target);
}

int addtoparty(OBJECT *object) {
  if (!object) {
    kernel_bug("addtoparty passed NULL object\n");
    return -1;
  }
  if (!party) return -1;
  for (int slot = 0; slot < MAX_PARTY; slot++) {
    if (party[slot]) continue;
    party[slot] = object;
    set_slot_name(slot, object_best_name(object));
    ilog_quiet("addtoparty (%d)\n", sys_follower);
    set_activity(object, sys_follower, nullptr);
    object->flags |= IS_PARTY;
    return slot;
  }
  return -1;
}

int elect_player(int slot) {
  if (!party || slot < 0 || slot >= MAX_PARTY || !party[slot]) {
    kernel_bug("Election: party member %d not present\n", slot);
    return 0;
  }
  // Only living members are taken off the list here; the elected one is put back by
  // set_activity_by_name below.
  for (int i = 0; i < MAX_PARTY; i++)
    if (alive(party[i])) leave_active_list(party[i]);
  player = party[slot];
  set_activity_by_name(player, "player_action", nullptr);
  return 1;
}

void removefromparty(OBJECT *object) {
  if (!object || !party) return;
  int slot = -1;
  for (int i = 0; i < MAX_PARTY; i++)
    if (party[i] == object) slot = i;
  if (slot < 0) return;

  if (!alive(object)) {
    clear_activity(object);
  } else {
    object->flags &= ~IS_PARTY;
    if (hook_resume_schedule) hook_resume_schedule(object);
  }

  // Every living member is elected in turn, so the last of them in slot
  // order leads.
  if (object == player) {
    // Stays null when no other living member is left to elect.
    player = nullptr;
    for (int i = 0; i < MAX_PARTY; i++)
      if (i != slot && alive(party[i])) elect_player(i);
  }

  party[slot] = nullptr;
  set_slot_name(slot, "");
  // Closes the gap: when slot 1 of three members leaves, slot 2 moves to 1 and the nulls follow.
  // Names are copied as text, not by pointer, so each slot keeps its own buffer.
  for (int i = slot; i < MAX_PARTY - 1; i++) {
    party[i] = party[i + 1];
    set_slot_name(i, partyname && partyname[i + 1] ? partyname[i + 1] : "");
  }
  party[MAX_PARTY - 1] = nullptr;
  set_slot_name(MAX_PARTY - 1, "");
}
