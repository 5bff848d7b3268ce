#include "kernel/flags.h"

#include <cstring>

#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

char *tflag_name[MAX_TFLAGS];
signed char tflag_value[MAX_TFLAGS];
int tflag_count = 0;

// Names of any length are kept whole in a buffer of their own.
static char *own_copy(const char *text) {
  size_t length = strlen(text);
  char *copy = static_cast<char *>(M_get(static_cast<int>(length) + 1, 1));
  memcpy(copy, text, length + 1);
  return copy;
}

static const char *name_of(const OBJECT *o) { return o->name ? o->name : ""; }

// ---- named flags ----

// The names are the table's own copies, so forgetting them frees them too.
void Init_tFlags(void) { Clear_tFlags(); }

void Clear_tFlags(void) {
  for (int i = 0; i < MAX_TFLAGS; i++) {
    if (tflag_name[i]) M_free(tflag_name[i]);
    tflag_name[i] = nullptr;
    tflag_value[i] = 0;
  }
  tflag_count = 0;
}

int Get_tFlag(const char *name) {
  if (!name) return 0;
  for (int i = 0; i < tflag_count; i++)
    if (tflag_name[i] && stricmp(tflag_name[i], name) == 0) return tflag_value[i];
  return 0;
}

void Set_tFlag(const char *name, int value) {
  if (!name) {
    kernel_bug("Set_tFlag passed NULL name\n");
    return;
  }
  // Slots fill in order, so the first free slot comes after every used one.
  for (int i = 0; i < MAX_TFLAGS; i++) {
    if (!tflag_name[i]) {
      tflag_name[i] = own_copy(name);
      tflag_value[i] = static_cast<signed char>(value);
      if (i + 1 > tflag_count) tflag_count = i + 1;
      return;
    }
    if (stricmp(tflag_name[i], name) == 0) {
      tflag_value[i] = static_cast<signed char>(value);
      return;
    }
  }
  Panic("Set_tFlag: Too many flags defined: attempted to make flag called:", name);
}

// ---- personal flags ----

void SetPersonalFlag(OBJECT *object, int number, int on) {
  if (!object) {
    kernel_bug("SetPersonalFlag passed NULL object\n");
    return;
  }
  if (static_cast<unsigned>(number) >= PFLAG_COUNT) {
    kernel_bug("Attempt to set invalid p-flag %d for object %s.\n", number, name_of(object));
    return;
  }
  if (!object->stats) {
    kernel_bug("SetPersonalFlag: object %s has no statistics\n", name_of(object));
    return;
  }
  uint32_t bit = 1u << number;
  if (on)
    object->stats->pflags |= bit;
  else
    object->stats->pflags &= ~bit;
}

int GetPersonalFlag(OBJECT *object, int number) {
  if (!object) {
    kernel_bug("GetPersonalFlag passed NULL object\n");
    return 0;
  }
  if (static_cast<unsigned>(number) >= PFLAG_COUNT) {
    kernel_bug("Attempt to query invalid p-flag %d for object %s.\n", number, name_of(object));
    return 0;
  }
  if (!object->stats) {
    kernel_bug("GetPersonalFlag: object %s has no statistics\n", name_of(object));
    return 0;
  }
  return (object->stats->pflags >> number) & 1u;
}

// ---- conversation memory ----

static TALKNODE *find_node(TALKNODE *list, const char *name, const OBJECT *object) {
  for (TALKNODE *n = list; n; n = n->next)
    if (n->object == object && stricmp(n->name, name) == 0) return n;
  return nullptr;
}

static void append_node(TALKNODE **list, const char *name, OBJECT *object) {
  TALKNODE *node = static_cast<TALKNODE *>(M_get(1, sizeof(TALKNODE)));
  node->name = own_copy(name);
  node->object = object;
  TALKNODE **end = list;
  while (*end) end = &(*end)->next;
  *end = node;
}

static bool node_is_free(const TALKNODE *n) { return !n->object && (!n->name || !n->name[0]); }

void NPC_BeenRead(OBJECT *character, const char *page, OBJECT *reader) {
  if (!character || !reader) return;
  if (!character->stats) Panic("NPC_BeenRead: Passed invalid object (no stats)", character->name);
  if (!page) {
    kernel_bug("NPC_BeenRead passed NULL page for %s\n", name_of(character));
    return;
  }
  if (find_node(character->stats->npctalk, page, reader)) return;
  append_node(&character->stats->npctalk, page, reader);
}

int NPC_HasRead(OBJECT *character, const char *page) {
  if (!character || !character->stats || !page || !player) return 0;
  return find_node(character->stats->npctalk, page, player) ? 1 : 0;
}

void NPC_set_lFlag(OBJECT *character, const char *flag, OBJECT *about, int on) {
  if (!character || !about) return;
  if (!character->stats) Panic("NPC_set_lFlag: Passed invalid object (no stats)", character->name);
  if (!flag) {
    kernel_bug("NPC_set_lFlag passed NULL flag name for %s\n", name_of(character));
    return;
  }
  TALKNODE **list = &character->stats->lflags;
  if (TALKNODE *n = find_node(*list, flag, about)) {
    if (!on) {
      n->name[0] = '\0';
      n->object = nullptr;
    }
    return;
  }
  if (!on) return;
  for (TALKNODE *n = *list; n; n = n->next) {
    if (!node_is_free(n)) continue;
    if (n->name) M_free(n->name);
    n->name = own_copy(flag);
    n->object = about;
    return;
  }
  append_node(list, flag, about);
}

int NPC_get_lFlag(OBJECT *character, const char *flag, OBJECT *about) {
  if (!character || !about || !character->stats || !flag) return 0;
  return find_node(character->stats->lflags, flag, about) ? 1 : 0;
}

static void free_list(TALKNODE **list) {
  for (TALKNODE *n = *list; n;) {
    TALKNODE *next = n->next;
    if (n->name) M_free(n->name);
    M_free(n);
    n = next;
  }
  *list = nullptr;
}

void NPC_FreeLists(OBJECT *object) {
  if (!object || !object->stats) return;
  free_list(&object->stats->npctalk);
  free_list(&object->stats->lflags);
}
