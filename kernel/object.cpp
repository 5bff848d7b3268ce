/*
 * Creates, fills, turns, checks and frees game objects. OB_Alloc builds a record with its
 * sub-records and enters it in the master list, the set of live pointers and, when a map is
 * present, the loose-object list; OB_Init then fills it from a named template and works out its
 * size in squares. SetSequence and SetDirection later change what it shows. OB_Free goes the other
 * way: out of the list, pockets emptied, then LL_Kill, which refuses an object that is still
 * linked or holds something. Sequences, templates and the map are reached through hooks that may
 * be unset.
 */
#include "kernel/object.h"

#include <unistd.h>

#include <cstring>
#include <unordered_set>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/vrmstate.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

unsigned char loading_savegame = 0;
OBJECT *current_object = nullptr;
OBJECT *victim = nullptr;

static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static const char *text_or_empty(const char *text) { return text ? text : ""; }

// The head of the map's loose-object list, or null when there is no map.
static OBJECT **loose_head(void) {
  OBJECT **head = hook_loose_list ? hook_loose_list() : nullptr;
  return head && *head ? head : nullptr;
}

static OBJECT *loose_anchor(void) {
  OBJECT **head = loose_head();
  return head ? *head : nullptr;
}

static SEQUENCE *sequence_number(int number) { return hook_sequence ? hook_sequence(number) : nullptr; }

static int frames_of(const SEQUENCE *s) { return s && s->frame_count > 0 ? s->frame_count : 0; }

static void first_frame_size(const SEQUENCE *s, int *w, int *h) {
  const SPRITE *frame = s && s->frames && s->frame_count > 0 ? s->frames[0] : nullptr;
  *w = frame ? frame->w : 0;
  *h = frame ? frame->h : 0;
}

// Without the hook the number is stored here, and the object is added to ActiveList unless it is
// there already; a negative number then changes nothing.
static void give_activity(OBJECT *object, int number) {
  if (hook_set_activity) {
    hook_set_activity(object, number, nullptr);
    return;
  }
  if (number < 0) return;
  object->activity = number;
  object->target = nullptr;
  if (!ML_Check(&ActiveList, object)) ML_Add(&ActiveList, object);
}

// Adding 31 rounds up: 32 pixels give 63 / 32 = 1 square and 33 give 64 / 32 = 2. A missing frame
// of 0 pixels gives 0, raised to 1, so an object covers at least its own square.
int OB_SquaresFor(int pixels) {
  int squares = (pixels + 31) / 32;
  return squares < 1 ? 1 : squares;
}

// Width and height are filled separately. A zero width means the area was left open in that
// direction, and its offset goes back to 0 with it, since the full width only fits from the
// object's own square. For an object of 3 by 2 squares, {1, 0, 0, 1} becomes {0, 0, 3, 1}.
void OB_FillArea(AREA *area, int mw, int mh) {
  if (area->w == 0) {
    area->w = static_cast<uint8_t>(mw);
    area->x = 0;
  }
  if (area->h == 0) {
    area->h = static_cast<uint8_t>(mh);
    area->y = 0;
  }
}

// The objects alive now, so that a pointer from a script can be checked
// without a walk of the master list.
static std::unordered_set<const OBJECT *> live_objects;

void OB_AddLive(const OBJECT *object) { live_objects.insert(object); }
void OB_RemoveLive(const OBJECT *object) { live_objects.erase(object); }

// Answers without logging, unlike OB_Check. The pointer is hashed and compared but not followed
// here, so it may be stale.
int OB_IsLive(const OBJECT *pointer) {
  if (!pointer) return 0;
  if (live_objects.count(pointer)) return 1;
  if (hook_is_template && hook_is_template(pointer)) return 1;
  return pointer == loose_anchor() ? 1 : 0;
}

OBJECT *OB_Alloc(void) {
  OBJECT *o = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
  live_objects.insert(o);
  o->next = nullptr;
  if (OBJECT **head = loose_head()) LL_Add(head, o);
  ML_Add(&MasterList, o);
  o->slen = o->sdir = o->sptr = o->tag = 0;
  o->target = nullptr;
  o->activity = -1;
  o->flags |= IS_ON;
  o->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
  o->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  OB_FixFuncs(o);
  o->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  o->stats->npctalk = nullptr;
  o->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  o->wield = static_cast<WIELD *>(M_get(1, sizeof(WIELD)));
  o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
  o->user = static_cast<USEDATA *>(M_get(1, sizeof(USEDATA)));
  for (int i = 0; i < OB_SCHEDULES; i++) o->schedule[i].hour = 0xFF;
  return o;
}

void OB_PointFuncsAtOwnNames(FUNCS *f) {
  f->use = f->use_name;
  f->talk = f->talk_name;
  f->kill = f->kill_name;
  f->look = f->look_name;
  f->stand = f->stand_name;
  f->hurt = f->hurt_name;
  f->init = f->init_name;
  f->resurrect = f->resurrect_name;
  f->wield = f->wield_name;
}

void OB_FixFuncs(OBJECT *object) {
  if (object && object->funcs) OB_PointFuncsAtOwnNames(object->funcs);
}

void OB_CopyStats(STATS *to, const STATS *from) {
  *to = *from;
  // The source's conversation memory is its own; sharing the lists would free
  // them twice and mix what two objects remember.
  to->npctalk = nullptr;
  to->lflags = nullptr;
}

void OB_CopyFuncs(FUNCS *to, const FUNCS *from) {
  *to = *from;
  // The assignment copied pointers into the source's buffers; left so, they would dangle once the
  // source is freed.
  OB_PointFuncsAtOwnNames(to);
}

// A null sub-record is skipped, not allocated. Name and descriptions stay shared with the
// template, which therefore has to outlive the object. The order below matters: the facing picks
// the sequence, the sequence's first frame gives the size, and the size fills the open areas.
void OB_Init(OBJECT *o, const char *template_name) {
  OBJECT *t = hook_find_template && template_name ? hook_find_template(template_name) : nullptr;
  if (!t) Panic("OB_Init: Could not find object in Section: CHARACTERS!", template_name);
  if (!o) Panic("OB_Init: Attempted to init NULL object", template_name);

  // A savegame's NPC flags survive the copy of the template's statistics.
  uint32_t saved_npcflags = o->stats ? o->stats->npcflags : 0;
  o->name = t->name;
  memcpy(o->dirseq, t->dirseq, sizeof o->dirseq);
  if (o->stats && t->stats) OB_CopyStats(o->stats, t->stats);
  if (o->maxstats && t->maxstats) OB_CopyStats(o->maxstats, t->maxstats);
  if (o->funcs && t->funcs) OB_CopyFuncs(o->funcs, t->funcs);
  OB_FixFuncs(o);

  if (o->stats && o->maxstats) {
    STATS *cur = o->stats, *max = o->maxstats;
    // A zero maximum takes the current value: hp 30 with maximum 0 becomes 30 of 30.
    if (max->hp == 0) max->hp = cur->hp;
    if (max->str == 0) max->str = cur->str;
    if (max->dex == 0) max->dex = cur->dex;
    if (max->intel == 0) max->intel = cur->intel;
  }

  // The facing may come from a map file and the sequence numbers from a
  // damaged template; either out of range falls back to the first entry.
  if (o->curdir < DIR_UP || o->curdir > DIR_RIGHT) {
    kernel_bug("OB_Init: %s faces invalid direction %d\n", text_or_empty(o->name), o->curdir);
    o->curdir = DIR_UP;
  }
  o->form = sequence_number(o->dirseq[o->curdir]);
  if (!o->form) {
    kernel_bug("OB_Init: %s has no sequence %d\n", text_or_empty(o->name), o->dirseq[o->curdir]);
    // Sequence 0 may be missing as well; form is then null, with no frames and a size of one
    // square.
    o->form = sequence_number(0);
  }
  o->sdir = 1;
  o->slen = frames_of(o->form);
  o->sptr = 0;
  o->desc = t->desc;
  o->shortdesc = t->shortdesc;

  // Done before the template's activity is given, so that an object initialised again does not
  // stay listed for its old one.
  if (ML_Check(&ActiveList, o)) ML_Del(&ActiveList, o);

  // While a savegame loads, flags, light and activity keep what the object already has instead of
  // the template's values.
  if (!loading_savegame) {
    o->flags = t->flags;
    if (o->stats && t->stats) o->stats->npcflags = t->stats->npcflags;
    o->light = t->light;
    if (t->activity >= 0) {
      give_activity(o, t->activity);
    } else {
      o->activity = -1;
      o->target = nullptr;
    }
  } else if (o->stats) {
    o->stats->npcflags = saved_npcflags;
  }
  o->flags |= IS_ON;

  o->solid_h = t->solid_h;
  o->solid_v = t->solid_v;
  o->active_h = t->active_h;
  o->active_v = t->active_v;

  // Worked out afresh from the sprite, whatever the copied or saved flags say. A first frame of 40
  // by 32 pixels is 2 by 1 squares and makes the object large.
  o->flags &= ~IS_LARGE;
  first_frame_size(o->form, &o->w, &o->h);
  o->mw = OB_SquaresFor(o->w);
  o->mh = OB_SquaresFor(o->h);
  if (o->mw > 1 || o->mh > 1) o->flags |= IS_LARGE;

  OB_FillArea(&o->solid_h, o->mw, o->mh);
  OB_FillArea(&o->solid_v, o->mw, o->mh);
  OB_FillArea(&o->active_h, o->mw, o->mh);
  OB_FillArea(&o->active_v, o->mw, o->mh);
}

// Leaves sptr alone because the callers differ: SetSequence starts at frame 0, while SetDirection
// goes on from the current frame where it can.
static void show_sequence(OBJECT *o, SEQUENCE *s) {
  o->form = s;
  o->sdir = 1;
  first_frame_size(s, &o->w, &o->h);
  o->slen = frames_of(s);
}

// Returns the number of frames, or 0 with the object unchanged when the name is not found.
int SetSequence(OBJECT *object, const char *sequence_name) {
  if (!object) {
    kernel_bug("SetSequence passed NULL object\n");
    return 0;
  }
  SEQUENCE *s = hook_find_sequence && sequence_name ? hook_find_sequence(sequence_name) : nullptr;
  if (!s) {
    kernel_bug("Could not find sequence %s in SECTION:SEQUENCES\n", text_or_empty(sequence_name));
    return 0;
  }
  show_sequence(object, s);
  object->sptr = 0;
  return object->slen;
}

// Whether a large object turned to face `direction` would overlap a solid
// tile or another solid object.
static bool turn_is_blocked(const OBJECT *o, int direction) {
  // The area is counted from the object's own square: at (10, 10), an area {1, 0, 2, 1} tests (11,
  // 10) and (12, 10). Finding the object itself there does not block the turn.
  const AREA &area = direction == DIR_LEFT || direction == DIR_RIGHT ? o->solid_h : o->solid_v;
  for (int i = 0; i < area.w; i++) {
    for (int j = 0; j < area.h; j++) {
      int x = o->x + area.x + i, y = o->y + area.y + j;
      OBJECT *other = hook_first_solid_object_at ? hook_first_solid_object_at(x, y) : nullptr;
      if (other && other != o) return true;
      if (hook_tile_is_solid && hook_tile_is_solid(x, y)) return true;
    }
  }
  return false;
}

void SetDirection(OBJECT *object, int direction) {
  if (!object) {
    kernel_bug("SetDirection passed NULL object\n");
    return;
  }
  if (direction < DIR_UP || direction > DIR_RIGHT) {
    kernel_bug("Attempt to set %s to face invalid direction %d!\n", text_or_empty(object->name),
               direction);
    return;
  }
  int old = object->curdir;
  object->curdir = direction;
  SEQUENCE *s = sequence_number(object->dirseq[direction]);
  // Facings may share a sequence. The new facing then stands, with no test for obstacles and no
  // change of frame.
  if (s == object->form) return;
  // The test applies to large objects outside the editor. A refused turn restores the old facing,
  // so that curdir and form still match.
  if (edit_mode == 0 && (object->flags & IS_LARGE) && turn_is_blocked(object, direction)) {
    object->curdir = old;
    return;
  }
  show_sequence(object, s);
  // A frame number equal to the count would already be past the last frame.
  if (object->sptr < 0 || object->sptr >= object->slen) object->sptr = 0;
}

// Reads memory that may not be mapped: the bytes go through a pipe, so that
// an unreadable address fails the write instead of faulting.
struct SafeReader {
  int fds[2] = {-1, -1};
  SafeReader() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~SafeReader() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // Reads back as much as was written, even after a partial write, so that no bytes stay in the
  // pipe to spoil the next copy. Callers ask for one object record or one byte, which an empty
  // pipe can hold, so the write does not wait for the read after it.
  bool copy(void *destination, const void *source, size_t size) {
    if (fds[0] < 0) return false;
    ssize_t put = write(fds[1], source, size);
    if (put <= 0) return false;
    ssize_t got = read(fds[0], destination, static_cast<size_t>(put));
    return got == put && static_cast<size_t>(put) == size;
  }
};

// A byte at a time, so that nothing past the terminator is touched.
static void probe_text(SafeReader &reader, const char *field, const char *text) {
  kernel_bug("o->%s = %x:\n", field, hex(text));
  if (!text) return;
  char buffer[256];
  size_t n = 0;
  bool ended = false;
  while (n < sizeof buffer - 1 && reader.copy(&buffer[n], text + n, 1)) {
    if (buffer[n] == '\0') {
      ended = true;
      break;
    }
    n++;
  }
  if (!ended && n == 0) return;
  buffer[n] = '\0';
  kernel_bug("o->%s = %s:\n", field, buffer);
}

// The pointer is no live object: its fields are read only where the memory
// can be read at all.
static void probe_object(const OBJECT *pointer) {
  kernel_bug("Probing object:\n");
  SafeReader reader;
  OBJECT copy;
  if (!reader.copy(&copy, pointer, sizeof copy)) return;
  probe_text(reader, "name", copy.name);
  probe_text(reader, "personalname", copy.personalname);
}

// Walks the master list, and on failure logs the pointer, the running script function and its
// entries in the active list. Templates and the anchor pass, a template with a note in the log.
int OB_Check(const OBJECT *pointer) {
  if (!pointer) return 0;
  if (ML_Check(&MasterList, pointer)) return 1;
  if (hook_is_template && hook_is_template(pointer)) {
    kernel_bug("%x refers to a Template\n", hex(pointer));
    return 1;
  }
  if (pointer == loose_anchor()) return 1;

  kernel_bug("FOREIGN OBJECT 0x%x DETECTED\n", hex(pointer));
  if (current_vrm) kernel_bug("Was passed as a parameter from function %s\n", current_vrm);
  int times = 0;
  for (ML_NODE *n = ActiveList; n; n = n->next)
    if (n->object == pointer) times++;
  if (times)
    kernel_bug("PRESENT IN ACTIVELIST (%d times)\n", times);
  else
    kernel_bug("Not present in ActiveList\n");
  if (probe_ivo) probe_object(pointer);
  return 0;
}

template <typename T>
static void free_field(T *&field) {
  if (field) M_free(field);
  field = nullptr;
}

// Frees one object that is already out of its list and has an empty pocket. References to it go
// first and the record last, since the list calls and the hook still take the pointer.
void LL_Kill(OBJECT *object) {
  if (!object) Panic("LL_Kill: Object is NULL", nullptr);
  // The last object of a list has no next; its mark still tells.
  if (object->next || object->list_head)
    Panic("LL_Kill: Object is part of a linked-list", object->name);
  if (object->pocket) Panic("LL_Kill: Object has items in pocket", object->name);

  free_field(object->personalname);
  free_field(object->stats);
  free_field(object->maxstats);
  free_field(object->funcs);
  free_field(object->wield);
  free_field(object->schedule);
  free_field(object->user);

  // Scripts can write activity directly, so every node goes, whatever the
  // field says.
  while (ML_Check(&ActiveList, object)) ML_Del(&ActiveList, object);
  if (hook_purge_references) hook_purge_references(object);
  LL_Forget(object);
  ML_Del(&MasterList, object);
  if (current_object == object) current_object = nullptr;
  if (victim == object) victim = nullptr;
  live_objects.erase(object);
  M_free(object);
}

// Depth first with a stack of its own, so that deep nesting cannot exhaust
// the machine stack. Contents go before their holder, items in pocket order.
void FreePockets(OBJECT *object) {
  if (!object) Panic("FreePockets: NULL pointer encountered", nullptr);
  std::vector<OBJECT *> holders{object};
  while (!holders.empty()) {
    OBJECT *holder = holders.back();
    OBJECT *item = holder->pocket;
    if (!item) {
      holders.pop_back();
      continue;
    }
    if (item == holder || item == object)
      Panic("FreePockets: Object is inside its own pocket", item->name);
    if (item->pocket) {
      holders.push_back(item);
      continue;
    }
    // Unlinked first because LL_Kill panics on an object still in a list. For a bag with a box
    // that holds a coin, the coin goes, then the box; the bag itself is left to the caller.
    LL_Remove(&holder->pocket, item);
    LL_Kill(item);
  }
}

void OB_Free(OBJECT *object) {
  OBJECT **head = loose_head();
  if (!object) Panic("OB_Free: Attempted to free NULL pointer:", nullptr);
  if (head && object == *head) Panic("OB_Free: Attempted to free OB_anchor", nullptr);
  LL_Remove(head, object);
  FreePockets(object);
  LL_Kill(object);
}

// Walks from the anchor, so the cost grows with the list. The anchor has no predecessor and
// panics, as does an object outside the loose list; with a map present, null yields the last
// object.
OBJECT *OB_Previous(OBJECT *object) {
  for (OBJECT *p = loose_anchor(); p; p = p->next)
    if (p->next == object) return p;
  Panic("OB_Previous: Ah shit", "You really messed that up Tove!");
}
