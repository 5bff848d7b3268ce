/*
 * Holds the state that scripts and conversation pages test, in three stores that share the same
 * name handling. Named flags sit in two parallel arrays with a hash index beside them, and slot_of
 * is the single way from a name to a slot. Personal flags are bits in an object's stats.
 * Conversation memory is two linked lists in the same stats, searched by name and object together.
 * Each name that is kept is a heap copy, which the clearing and freeing functions give back.
 */
#include "kernel/flags.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

char *tflag_name[MAX_TFLAGS];
signed char tflag_value[MAX_TFLAGS];
int tflag_count = 0;

// A name is kept in a buffer of its own, cut to what a savegame holds.
static char *own_copy(const char *text) {
  // strnlen stops at the limit, so a 300-character name is kept as its first 255 characters plus
  // the terminator.
  size_t length = strnlen(text, FLAG_NAME_MAX);
  char *copy = static_cast<char *>(M_get(static_cast<int>(length) + 1, 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Whether a kept name and a name asked for are the same, the latter cut as
// the kept one was.
static bool same_name(const char *kept, const char *name) {
  // A name asked for is treated as ending at index 255, where the longest kept name has its
  // terminator. A 300-character name therefore matches the entry kept from its first 255
  // characters.
  for (size_t i = 0;; i++) {
    unsigned char a = static_cast<unsigned char>(kept[i]);
    unsigned char b = i < FLAG_NAME_MAX ? static_cast<unsigned char>(name[i]) : 0;
    if (a != b && tolower(a) != tolower(b)) return false;
    // Both characters agree here apart from case, so a terminator in one means the two names ended
    // together.
    if (!a || !b) return a == b;
  }
}

// The key has to be cut and folded in the way same_name compares, or the index and the table would
// disagree on which names are equal. The cast to unsigned char is needed because tolower is
// undefined for negative values.
static std::string folded(const char *name) {
  std::string key(name, strnlen(name, FLAG_NAME_MAX));
  for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

// Stands in for a null name in the reports, since a null pointer must not reach %s.
static const char *name_of(const OBJECT *o) { return o->name ? o->name : ""; }

// ---- named flags ----

// The slot of each case-folded name, beside the table, which keeps the slot
// order. Rebuilt from the table whenever the two disagree.
static std::unordered_map<std::string, int> tflag_index;
// The flag count for which the index was last built or extended. Code that fills the table
// directly makes it differ from tflag_count, and the next lookup then rebuilds the index.
static int tflag_indexed = 0;

static void rebuild_index(void) {
  tflag_index.clear();
  // emplace leaves an existing key alone, so if two slots hold the same folded name the lowest
  // slot is the one found.
  for (int i = 0; i < tflag_count; i++)
    if (tflag_name[i]) tflag_index.emplace(folded(tflag_name[i]), i);
  tflag_indexed = tflag_count;
}

static int slot_of(const char *name) {
  if (tflag_indexed != tflag_count) rebuild_index();
  // The index is a hint and the table decides: a hit counts only if the slot is in use and still
  // holds that name. Otherwise the index is rebuilt and searched once more. The result is -1 when
  // the name has no slot.
  for (int attempt = 0; attempt < 2; attempt++) {
    auto found = tflag_index.find(folded(name));
    if (found == tflag_index.end()) return -1;
    int slot = found->second;
    if (slot < tflag_count && tflag_name[slot] && same_name(tflag_name[slot], name)) return slot;
    rebuild_index();
  }
  return -1;
}

// The names are the table's own copies, so forgetting them frees them too.
void Init_tFlags(void) { Clear_tFlags(); }

void Clear_tFlags(void) {
  // Walks the whole array and not just the used slots, so a name left beyond tflag_count is freed
  // too.
  for (int i = 0; i < MAX_TFLAGS; i++) {
    if (tflag_name[i]) M_free(tflag_name[i]);
    tflag_name[i] = nullptr;
    tflag_value[i] = 0;
  }
  tflag_count = 0;
  tflag_index.clear();
  tflag_indexed = 0;
}

int Get_tFlag(const char *name) {
  if (!name) return 0;
  int slot = slot_of(name);
  // A flag that was never set reads as 0, the same as one set to 0, and asking does not create a
  // slot.
  return slot < 0 ? 0 : tflag_value[slot];
}

void Set_tFlag(const char *name, int value) {
  if (!name) {
    kernel_bug("Set_tFlag passed NULL name\n");
    return;
  }
  int slot = slot_of(name);
  if (slot < 0) {
    // Slots fill in order, so the first free slot comes after every used one.
    slot = tflag_count;
    // With 8192 slots, the 8193rd distinct name ends up here. The test must stay ahead of the
    // writes below, which index both arrays with slot.
    if (slot >= MAX_TFLAGS) Panic("Set_tFlag: Too many flags defined: attempted to make flag called:", name);
    tflag_name[slot] = own_copy(name);
    tflag_count = slot + 1;
    // Adding the new name and moving tflag_indexed along with the count spares the next lookup a
    // full rebuild.
    tflag_index.emplace(folded(name), slot);
    tflag_indexed = tflag_count;
  }
  // The table keeps -128 to 127. A wider value is narrowed, so 200 reads back as -56.
  tflag_value[slot] = static_cast<signed char>(value);
}

// ---- personal flags ----

void SetPersonalFlag(OBJECT *object, int number, int on) {
  if (!object) {
    kernel_bug("SetPersonalFlag passed NULL object\n");
    return;
  }
  // The cast turns a negative number into a very large one, so this one comparison refuses both -1
  // and 32.
  if (static_cast<unsigned>(number) >= PFLAG_COUNT) {
    kernel_bug("Attempt to set invalid p-flag %d for object %s.\n", number, name_of(object));
    return;
  }
  if (!object->stats) {
    kernel_bug("SetPersonalFlag: object %s has no statistics\n", name_of(object));
    return;
  }
  // The constant is unsigned so that flag 31 can use the top bit. Flag 5 gives the mask 0x20.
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
  // The object is compared first, and callers pass a non-null one, so a free node, whose object is
  // null, never matches and its name is not read.
  for (TALKNODE *n = list; n; n = n->next)
    if (n->object == object && same_name(n->name, name)) return n;
  return nullptr;
}

static void append_node(TALKNODE **list, const char *name, OBJECT *object) {
  // next is not set here: the node can end the list only because M_get returns zeroed memory.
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
  // A page is recorded once for each reader, so rereading it does not lengthen the list.
  if (find_node(character->stats->npctalk, page, reader)) return;
  append_node(&character->stats->npctalk, page, reader);
}

// Answers for the global player only, although NPC_BeenRead records whichever reader it is given.
// Anything null counts as not read.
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
    // Clearing empties the node but leaves it linked. Its name buffer stays allocated until the
    // node is reused or the list is freed. Setting a flag that is already set changes nothing.
    if (!on) {
      n->name[0] = '\0';
      n->object = nullptr;
    }
    return;
  }
  if (!on) return;
  // Reached only when the flag is being set and is not in the list. The first free node is taken
  // over, and its old name buffer is released before the new copy replaces it.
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
    // The link is read before the node that holds it is freed.
    TALKNODE *next = n->next;
    if (n->name) M_free(n->name);
    M_free(n);
    n = next;
  }
  *list = nullptr;
}

// Must run while the object's stats still exist, because both list heads live there. The heads end
// up null, so a second call finds nothing to free.
void NPC_FreeLists(OBJECT *object) {
  if (!object || !object->stats) return;
  free_list(&object->stats->npctalk);
  free_list(&object->stats->lflags);
}
