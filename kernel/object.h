// Game objects: the OBJECT record with its sub-records, the flag values, and
// the routines that allocate, fill, check, turn, animate and free objects.
// Compiled scripts reach these records through 4-byte pointers and fixed
// field positions, and map files store them byte for byte, so the layouts
// below are fixed (checked at the end of this header).
#pragma once
#include <cstddef>
#include <cstdint>

struct SEQUENCE;
struct TALKNODE;
struct OBJECT;

// Object flags (OBJECT::flags); scripts use the same numbers.
constexpr uint32_t IS_ON = 0x1;
constexpr uint32_t CAN_OPEN = 0x2;
constexpr uint32_t IS_OVERLAY = 0x4;
constexpr uint32_t IS_SOLID = 0x8;
constexpr uint32_t IS_FRAGILE = 0x10;
constexpr uint32_t IS_TRIGGER = 0x20;
constexpr uint32_t IS_INVISIBLE = 0x40;
constexpr uint32_t IS_PARTY = 0x80;
constexpr uint32_t IS_FIXED = 0x100;
constexpr uint32_t IS_CONTAINER = 0x200;
constexpr uint32_t IS_TRANSLUCENT = 0x400;
constexpr uint32_t IS_LARGE = 0x800;
constexpr uint32_t IS_SPIKEPROOF = 0x1000;
constexpr uint32_t CAN_WIELD = 0x2000;
constexpr uint32_t DID_STEPUPDATE = 0x4000;
constexpr uint32_t IS_RANGED = 0x8000;
constexpr uint32_t DOES_BLOCKLIGHT = 0x10000;
constexpr uint32_t IS_TABLETOP = 0x20000;
constexpr uint32_t DID_INIT = 0x40000;
constexpr uint32_t DID_UPDATE = 0x80000;
constexpr uint32_t IS_PERSON = 0x100000;
constexpr uint32_t IN_POCKET = 0x200000;
constexpr uint32_t IS_QUANTITY = 0x400000;
constexpr uint32_t IS_BOAT = 0x800000;
constexpr uint32_t IS_SHADOW = 0x1000000;

// NPC flags (STATS::npcflags). The scripts' flag routines take the code
// NPC_FLAG_CODE + bit, so that one number space holds both kinds of flag.
constexpr uint32_t NPC_FLAG_CODE = 0x10000000;
constexpr uint32_t IS_FEMALE = 0x1;
constexpr uint32_t KNOW_NAME = 0x2;
constexpr uint32_t IS_HERO = 0x4;
constexpr uint32_t CANT_EAT = 0x8;
constexpr uint32_t CANT_DRINK = 0x8;
constexpr uint32_t IS_CRITICAL = 0x10;
constexpr uint32_t NOT_CLOSE_DOOR = 0x20;
constexpr uint32_t NOT_CLOSE_DOORS = 0x20;
constexpr uint32_t IS_SYMLINK = 0x40;
constexpr uint32_t IS_BIOLOGICAL = 0x80;
constexpr uint32_t IS_GUARD = 0x100;

// Facings (OBJECT::curdir), also the order of OBJECT::dirseq.
constexpr int DIR_UP = 0, DIR_DOWN = 1, DIR_LEFT = 2, DIR_RIGHT = 3;

#define OB_NAME_SIZE 32      // personal name buffer
#define OB_SCHEDULES 24      // schedule entries per object
#define FUNCS_NAME_SIZE 32   // event-function, resurrect and item names
#define FUNCS_TALK_SIZE 128  // conversation file name
#define FUNCS_CONTAINS 8     // initial pocket items

struct STATS {
  int hp, dex, str, intel;
  int weight;
  int quantity;
  int16_t spare;
  int16_t frametick;
  uint32_t npcflags;
  int damage;
  int oldhp;
  uint32_t pflags;    // personal flags, bit n = flag n
  OBJECT *owner;
  int karma;
  int bulk;
  TALKNODE *npctalk;  // conversation pages already read
  TALKNODE *lflags;   // local conversation flags
  unsigned char reserved[24];
};

// Each event keeps its name, the PE function number bound to it (-1 none)
// and a pointer that always points at the name; OB_FixFuncs sets the
// pointers again after the record was copied.
struct FUNCS {
  char use_name[FUNCS_NAME_SIZE];
  int ucache;
  char *use;
  char talk_name[FUNCS_TALK_SIZE];
  int tcache;
  char *talk;
  char kill_name[FUNCS_NAME_SIZE];
  int kcache;
  char *kill;
  char look_name[FUNCS_NAME_SIZE];
  int lcache;
  char *look;
  char stand_name[FUNCS_NAME_SIZE];
  int scache;
  char *stand;
  char hurt_name[FUNCS_NAME_SIZE];
  int hcache;
  char *hurt;
  char init_name[FUNCS_NAME_SIZE];
  int icache;
  char *init;
  char contains[FUNCS_CONTAINS][FUNCS_NAME_SIZE];
  int ncontains;
  char resurrect_name[FUNCS_NAME_SIZE];
  char *resurrect;
  int modified;  // non-zero: written to the map's objects file
  char wield_name[FUNCS_NAME_SIZE];
  int wcache;
  char *wield;
};

struct USEDATA {
  int user0, user1, user2, user3, user4, user5, user6, user7, user8, user9;
  int user10, user11, user12, user13, user14, user15, user16, user17, user18, user19;
  int poison;
  int unconscious;
  int potion0, potion1, potion2, potion3, potion4, potion5, potion6, potion7, potion8, potion9;
  int move_dx, move_dy;  // the step of the last path move
};

// The four spare slots give the scripts' spare1..spare4 members storage.
struct WIELD {
  OBJECT *head, *neck, *body, *legs, *feet, *arms;
  OBJECT *l_hand, *r_hand, *l_finger, *r_finger;
  OBJECT *spare1, *spare2, *spare3, *spare4;
};

struct SCHEDULE {
  unsigned char spare;
  unsigned char hour;  // 0xFF: entry not used
  unsigned char minute;
  char func_name[33];  // the PE function that becomes the activity
  int func_number;
  OBJECT *target;
  char target_name[32];
};

// Part of a large object, in squares from its own square.
struct AREA {
  uint8_t x, y, w, h;
};

struct OBJECT {
  char *name;          // the kind: its template's name, shared
  uint32_t flags;
  int w, h;            // pixels, first frame of the current sequence
  int mw, mh;          // squares
  int x, y;
  int z;
  char *personalname;  // own buffer of OB_NAME_SIZE
  SCHEDULE *schedule;  // OB_SCHEDULES entries
  // The word the records leave unused and unsaved holds, in memory only, the
  // head of the intrusive list that LL_Add put the object in (null: none).
  union {
    int spare;
    OBJECT **list_head;
  };
  SEQUENCE *form;      // current animation sequence
  int sptr;            // current frame
  int slen;            // frames in the sequence
  int sdir;            // frame step
  STATS *maxstats;
  STATS *stats;
  FUNCS *funcs;
  int curdir;
  int16_t dirseq[4];   // sequence number per facing
  char *desc;          // shared with the template
  char *shortdesc;     // shared with the template
  OBJECT *target;      // what the activity is aimed at
  int tag;
  int activity;        // PE function number; -1 none
  int reserved_a[8];
  USEDATA *user;
  AREA solid_h, solid_v;    // blocking part when facing left/right, up/down
  AREA active_h, active_v;  // the part that counts for using and stepping on
  int save_id;
  int parent_id;       // while loading: the save id of the holder
  int reserved_b[8];
  int light;           // light pattern given; 0 none
  OBJECT *enemy;
  WIELD *wield;
  OBJECT *pocket;      // first object in the pocket, a list through next
  OBJECT *next;        // next object in the list that holds this one
};

// Set while a savegame's objects load, so that OB_Init keeps what was saved.
extern unsigned char loading_savegame;
// The script-visible objects of the running event; freeing an object clears
// them when they point at it.
extern OBJECT *current_object;
extern OBJECT *victim;

OBJECT *OB_Alloc(void);
void OB_Init(OBJECT *object, const char *template_name);
void OB_FixFuncs(OBJECT *object);
// Gives an area without a width or height the object's size in squares.
void OB_FillArea(AREA *area, int mw, int mh);
// Points a FUNCS record's name pointers at its own name buffers.
void OB_PointFuncsAtOwnNames(FUNCS *funcs);
// Record copies that leave nothing shared with the source: the copy of a
// STATS starts with empty conversation lists of its own, the copy of a FUNCS
// has its pointers at its own name buffers.
void OB_CopyStats(STATS *to, const STATS *from);
void OB_CopyFuncs(FUNCS *to, const FUNCS *from);
int SetSequence(OBJECT *object, const char *sequence_name);
void SetDirection(OBJECT *object, int direction);
int OB_Check(const OBJECT *pointer);
// Whether the pointer names an object that OB_Alloc made and LL_Kill has not
// freed (or one registered with OB_AddLive), a template or the map's
// anchor: a hash look-up, cheap enough for every object a script names.
int OB_IsLive(const OBJECT *pointer);
// For object records that do not come from OB_Alloc (test fixtures).
void OB_AddLive(const OBJECT *object);
void OB_RemoveLive(const OBJECT *object);
void LL_Kill(OBJECT *object);
void FreePockets(OBJECT *object);
void OB_Free(OBJECT *object);
OBJECT *OB_Previous(OBJECT *object);

// Squares that a length in pixels needs: whole 32-pixel squares, at least 1.
int OB_SquaresFor(int pixels);

static_assert(sizeof(void *) == 4, "object records are laid out for 32-bit pointers");
static_assert(sizeof(OBJECT) == 220);
static_assert(sizeof(STATS) == 88);
static_assert(sizeof(FUNCS) == 716);
static_assert(sizeof(SCHEDULE) == 76);
static_assert(sizeof(USEDATA) == 34 * 4);
static_assert(sizeof(WIELD) == 14 * 4);
static_assert(offsetof(OBJECT, flags) == 4 && offsetof(OBJECT, z) == 32);
static_assert(offsetof(OBJECT, personalname) == 36 && offsetof(OBJECT, form) == 48);
static_assert(offsetof(OBJECT, list_head) == 44 && sizeof(OBJECT::list_head) == 4);
static_assert(offsetof(OBJECT, sdir) == 60 && offsetof(OBJECT, maxstats) == 64);
static_assert(offsetof(OBJECT, curdir) == 76 && offsetof(OBJECT, dirseq) == 80);
static_assert(offsetof(OBJECT, desc) == 88 && offsetof(OBJECT, tag) == 100);
static_assert(offsetof(OBJECT, activity) == 104 && offsetof(OBJECT, reserved_a) == 108);
static_assert(offsetof(OBJECT, user) == 140 && offsetof(OBJECT, solid_h) == 144);
static_assert(offsetof(OBJECT, active_v) == 156 && offsetof(OBJECT, save_id) == 160);
static_assert(offsetof(OBJECT, parent_id) == 164 && offsetof(OBJECT, reserved_b) == 168);
static_assert(offsetof(OBJECT, light) == 200 && offsetof(OBJECT, enemy) == 204);
static_assert(offsetof(OBJECT, pocket) == 212 && offsetof(OBJECT, next) == 216);
static_assert(offsetof(STATS, quantity) == 20 && offsetof(STATS, frametick) == 26);
static_assert(offsetof(STATS, npcflags) == 28 && offsetof(STATS, pflags) == 40);
static_assert(offsetof(STATS, owner) == 44 && offsetof(STATS, bulk) == 52);
static_assert(offsetof(STATS, npctalk) == 56 && offsetof(STATS, reserved) == 64);
static_assert(offsetof(FUNCS, ucache) == 32 && offsetof(FUNCS, talk_name) == 40);
static_assert(offsetof(FUNCS, tcache) == 168 && offsetof(FUNCS, kill_name) == 176);
static_assert(offsetof(FUNCS, look_name) == 216 && offsetof(FUNCS, stand_name) == 256);
static_assert(offsetof(FUNCS, hurt_name) == 296 && offsetof(FUNCS, init_name) == 336);
static_assert(offsetof(FUNCS, contains) == 376 && offsetof(FUNCS, ncontains) == 632);
static_assert(offsetof(FUNCS, resurrect_name) == 636 && offsetof(FUNCS, modified) == 672);
static_assert(offsetof(FUNCS, wield_name) == 676 && offsetof(FUNCS, wcache) == 708);
static_assert(offsetof(SCHEDULE, hour) == 1 && offsetof(SCHEDULE, func_name) == 3);
static_assert(offsetof(SCHEDULE, func_number) == 36 && offsetof(SCHEDULE, target) == 40);
static_assert(offsetof(SCHEDULE, target_name) == 44);
static_assert(offsetof(USEDATA, poison) == 80 && offsetof(USEDATA, move_dx) == 128);
static_assert(offsetof(WIELD, r_finger) == 36);
