// Loading what resource entries name (pictures, lightmaps, VRM images), the
// system scripts, the binding of event functions and the name lookups.
#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/loaders.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "scry/scry.h"

// Turns file names in resource records into loaded images, and script or record names into numbers
// that the engine can use directly. The loaders resolve a file name through loadfile, store the
// result in the numbered table entry and stop through Panic when the file is missing or unusable.
// Init_Lookups sorts the names of four filled tables into indexes and installs the hooks that
// search them. VRM_Fixups then binds the character templates, so it needs the script index built
// and the system scripts registered beforehand. Without an index the getnum4 searches that use one
// answer -1, while the find functions can walk the tables themselves.
int sys_status = -1, sys_erase = -1, sys_splash = -1, sys_scheduler = -1, sys_update_life = -1,
    sys_trackstop = -1, sys_follower = -1;
int sys_all_dead = -1, sys_loadproc = -1;

// The name pointers in these indexes are borrowed from the records, so an index has to be rebuilt
// once the strings it points to are replaced or freed.
LOOKUP *sprite_lookup = nullptr;
LOOKUP *sequence_lookup = nullptr;
LOOKUP *character_lookup = nullptr;
LOOKUP *script_lookup = nullptr;
// Entries in each index at the time it was built. Searches are bounded by these and not by the
// live table counts, which may have changed since.
static int sprite_lookup_count = 0, sequence_lookup_count = 0, character_lookup_count = 0,
           script_lookup_count = 0;

// Does nothing while no hook is installed, so the loaders can call it without a front end.
void resource_dots(int count) {
  if (hook_progress_dots) hook_progress_dots(count);
}

// ---- loaders ----

// A resolved name: the project directory, a slash and the name fit.
static std::string resolve(const char *name, bool *found) {
  // The sum leaves room for the directory, the slash, the name and the terminating zero. The
  // buffer starts zeroed, so the strlen below finds an end even if nothing was written.
  std::string path(strlen(name) + sizeof resdir + 2, '\0');
  *found = loadfile(name, path.data()) != nullptr;
  // Drops the unused tail; otherwise the string's length would be that of the buffer and not of
  // the path.
  path.resize(strlen(path.c_str()));
  return path;
}

// The caller owns the returned bitmap and must destroy it. A null never comes back to the callers,
// which use the result unchecked and so rely on Panic not returning.
static BITMAP *read_picture(const char *file) {
  bool found;
  std::string path = resolve(file, &found);
  if (!found) Panic("Could not load image: (file not found)", file);
  BITMAP *picture = load_image(path.c_str());
  if (!picture) Panic("Could not load image: unsupported format?", path.c_str());
  return picture;
}

// Returns the memory the picture takes, as the RLE header plus its encoded data. The colour and
// the size must be read before the bitmap is destroyed; the RLE sprite is a separate copy and
// outlives it.
int LoadSprite(int number) {
  SPRITE *s = &sprite_table[number];
  BITMAP *picture = read_picture(s->file ? s->file : "");
  s->colour = static_cast<uint32_t>(getpixel(picture, 0, 0));
  s->image = get_rle_sprite(picture);
  if (!s->image) Panic("Could not load image: unsupported format?", s->file);
  s->w = static_cast<uint16_t>(picture->w);
  s->h = static_cast<uint16_t>(picture->h);
  // The product wraps at 65536: a picture of 300 by 300 gives 90000, which is stored as 24464.
  s->area = static_cast<uint16_t>(s->w * s->h);
  destroy_bitmap(picture);
  resource_dots(0);
  return static_cast<int>(sizeof(RLE_SPRITE)) + s->image->size;
}

// Works as LoadSprite does, but keeps no corner colour and reports no size.
void LoadTile(int number) {
  ROOFTILE *r = &rooftile_table[number];
  BITMAP *picture = read_picture(r->file ? r->file : "");
  r->image = get_rle_sprite(picture);
  if (!r->image) Panic("Could not load image: unsupported format?", r->file);
  r->w = static_cast<uint16_t>(picture->w);
  r->h = static_cast<uint16_t>(picture->h);
  r->area = static_cast<uint16_t>(r->w * r->h);
  destroy_bitmap(picture);
  resource_dots(0);
}

// Goes through resolve directly because load_cel_lightmap takes the path and reads the file
// itself; its bitmap stays with the record instead of being run-length encoded.
void LoadLightmap(int number) {
  LIGHTMAP *l = &lightmap_table[number];
  const char *file = l->file ? l->file : "";
  bool found;
  std::string path = resolve(file, &found);
  if (!found) Panic("Could not load lightmap image: (file not found)", file);
  l->image = load_cel_lightmap(path.c_str());
  if (!l->image) Panic("Could not load image: unsupported format?", path.c_str());
  resource_dots(0);
}

// The image's header: the two magics, then the version and the total size.
static const int VRM_MAGIC_SIZE = 8;
// Offset of the total size: 8 bytes of magics and 4 of version come before it.
static const int VRM_SIZE_WORD = 12;

// In the editor no image is read and v->image is left alone, but the two system numbers at the end
// are still recorded.
void LoadVRM(int number) {
  VRMFUNC *v = &vrm_table[number];
  resource_dots(0);
  if (!edit_mode) {
    const char *file = v->file ? v->file : "";
    bool found;
    std::string path = resolve(file, &found);
    if (!found) Panic("Could not load VRM file", file);
    IFILE *f = iopen(path.c_str());
    int length = ilength(f);
    unsigned char *image = static_cast<unsigned char *>(M_get(length + 1, 1));
    // The count actually read is compared with the length below, so a short read is refused as
    // well. The length test also comes before memcmp, which keeps the comparison inside the buffer
    // for tiny files.
    int got = iread(image, length, f);
    iclose(f);
    // Anything that cannot hold the header, or claims more bytes than the
    // file has, is no image of ours.
    if (got != length || length < VRM_SIZE_WORD + 4 || memcmp(image, "ScryVCPU", VRM_MAGIC_SIZE) != 0)
      Panic("This VRM was not compiled with SCRY!", file);
    const unsigned char *w = image + VRM_SIZE_WORD;
    // The size is stored lowest byte first: bytes 16, 1, 0, 0 give 16 + 256 = 272. The top byte is
    // widened to unsigned before the shift, since a value of 128 or more would not fit a signed
    // int.
    uint32_t size = w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24);
    if (size > static_cast<uint32_t>(length)) Panic("This VRM was not compiled with SCRY!", file);
    // The script library checks the whole image before anything runs it; its
    // error state then names the fault for the report.
    if (!scValidate_Image(image, static_cast<uint32_t>(length))) Panic(scError_Message, file);
    // Stored only after the checks have passed; from here on the record owns the buffer.
    v->image = image;
  }
  // If several entries carry the name, the last one loaded wins.
  if (v->name && stricmp(v->name, "all_dead") == 0) sys_all_dead = number;
  if (v->name && stricmp(v->name, "loadproc") == 0) sys_loadproc = number;
}

// ---- system scripts and binding ----

void RegisterSystemPE(int number) {
  static const struct {
    const char *name;
    int *number;
  } roles[] = {
      {"status", &sys_status},       {"erase", &sys_erase},         {"splash", &sys_splash},
      {"scheduler", &sys_scheduler}, {"update_life", &sys_update_life}, {"trackstop", &sys_trackstop},
      {"follower", &sys_follower},
  };
  if (number < 0 || number >= pefunc_count) return;
  for (const auto &role : roles)
    if (stricmp(pefunc_table[number].name, role.name) == 0) *role.number = number;
}

// Stops when a system function from the first group is missing, and merely logs the absence of one
// from the second, whose number stays -1. The templates are bound with fall_back 0, as they are
// themselves what other objects fall back to.
void VRM_Fixups(void) {
  if (sys_all_dead == -1) Panic("Could not find system function 'all_dead' in the VRM list!", nullptr);
  if (sys_trackstop == -1) Panic("Could not find system function 'trackstop' in the VRM list!", nullptr);
  if (sys_update_life == -1) Panic("Could not find system function 'update_life'!", nullptr);
  if (sys_erase == -1) Panic("Could not find system function 'erase'!", nullptr);
  static const struct {
    const char *name;
    const int *number;
  } optional[] = {{"scheduler", &sys_scheduler}, {"status", &sys_status}, {"follower", &sys_follower},
                  {"loadproc", &sys_loadproc},   {"splash", &sys_splash}};
  for (const auto &o : optional)
    if (*o.number == -1) ilog_quiet("Did not find system function '%s', continuing anyway\n", o.name);
  for (int i = 0; i < character_count; i++) OB_BindFuncs(&character_table[i], 0);
}

namespace {

// Describes one event by pointers to members of FUNCS, so that one loop can bind them all: the
// buffer with the script's name, the field that caches its number, and the label for reports. The
// stand flag marks the event whose missing script also costs the object its IS_TRIGGER flag.
struct EVENT {
  const char *label;
  char (FUNCS::*name)[FUNCS_NAME_SIZE];
  int FUNCS::*cache;
  bool stand;
};

constexpr EVENT events[] = {
    {"use", &FUNCS::use_name, &FUNCS::ucache, false},
    {"stand", &FUNCS::stand_name, &FUNCS::scache, true},
    {"look", &FUNCS::look_name, &FUNCS::lcache, false},
    {"kill", &FUNCS::kill_name, &FUNCS::kcache, false},
    {"hurt", &FUNCS::hurt_name, &FUNCS::hcache, false},
    {"wield", &FUNCS::wield_name, &FUNCS::wcache, false},
    {"init", &FUNCS::init_name, &FUNCS::icache, false},
};

}  // namespace

// Looks up each event's script name and caches the number, so that running an event needs no
// search. A name that can't be resolved is reported and cached as -1. With fall_back set, the
// template of the object's own name then supplies both number and script name, which requires the
// templates to have been bound already.
void OB_BindFuncs(OBJECT *object, int fall_back) {
  if (!object || !object->funcs) return;
  FUNCS *f = object->funcs;
  for (const EVENT &e : events) {
    // A name loaded from a map file may fill its buffer without an end.
    char name[FUNCS_NAME_SIZE + 1];
    // Copies the full buffer and adds an end of its own, because getnum4script and the report need
    // a terminated string.
    memcpy(name, f->*e.name, FUNCS_NAME_SIZE);
    name[FUNCS_NAME_SIZE] = '\0';
    if (!name[0]) {
      if (e.stand)
        object->flags &= ~IS_TRIGGER;
      else
        f->*e.cache = -1;
      continue;
    }
    int n = getnum4script(name);
    if (n >= 0) {
      f->*e.cache = n;
      continue;
    }
    kernel_bug("%s: Did not find function '%s'.  Ignoring\n", e.label, name);
    f->*e.cache = -1;
    if (fall_back) {
      int k = object->name ? getnum4character(object->name) : -1;
      const FUNCS *t = k >= 0 ? character_table[k].funcs : nullptr;
      // An object may share its FUNCS with the template; then there is nothing to take over, and
      // memcpy must not be given the same memory twice.
      if (t && t != f) {
        f->*e.cache = t->*e.cache;
        memcpy(f->*e.name, t->*e.name, FUNCS_NAME_SIZE);
      }
    } else if (e.stand) {
      object->flags &= ~IS_TRIGGER;
    }
  }
}

// Null for a number outside the table, such as -1, and for a sequence without frames, so callers
// can test the result alone.
static const SPRITE *first_frame(int sequence) {
  if (sequence < 0 || sequence >= sequence_count) return nullptr;
  const SEQUENCE *s = &sequence_table[sequence];
  return s->frames && s->frame_count > 0 ? s->frames[0] : nullptr;
}

// Measures the first frame facing down for the vertical areas and the one facing right for the
// horizontal areas, converting pixels to squares with OB_SquaresFor. The right frame comes last,
// so when both exist its size is what remains in w, h, mw and mh.
void OB_DefaultAreas(OBJECT *object) {
  if (!object) return;
  // An object without a frame to measure keeps what it has.
  if (const SPRITE *down = first_frame(object->dirseq[DIR_DOWN])) {
    object->w = down->w;
    object->h = down->h;
    object->mw = OB_SquaresFor(object->w);
    object->mh = OB_SquaresFor(object->h);
    OB_FillArea(&object->solid_v, object->mw, object->mh);
    OB_FillArea(&object->active_v, object->mw, object->mh);
  }
  if (const SPRITE *right = first_frame(object->dirseq[DIR_RIGHT])) {
    object->w = right->w;
    object->h = right->h;
    object->mw = OB_SquaresFor(object->w);
    object->mh = OB_SquaresFor(object->h);
    OB_FillArea(&object->solid_h, object->mw, object->mh);
    OB_FillArea(&object->active_h, object->mw, object->mh);
  }
}

// ---- lookups ----

static int compare_names(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; a++, b++) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (!ca) return 0;
  }
}

// Makes an array of name and record number pairs, leaving the table itself in its order, since
// other records refer to it by number or pointer.
static LOOKUP *build_lookup(int count, const char *(*name_of)(int)) {
  LOOKUP *table = static_cast<LOOKUP *>(M_get(count, sizeof(LOOKUP)));
  for (int i = 0; i < count; i++) {
    table[i].name = name_of(i);
    table[i].index = i;
  }
  // Equal names stay in table order, so the first of them is the first match.
  std::stable_sort(table, table + count, [](const LOOKUP &a, const LOOKUP &b) {
    return compare_names(a.name, b.name) < 0;
  });
  return table;
}

// The first entry of that name, or -1.
static int search(const LOOKUP *table, int count, const char *name) {
  if (!table || !name) return -1;
  const LOOKUP *end = table + count;
  const LOOKUP *p = std::lower_bound(table, end, name, [](const LOOKUP &e, const char *n) {
    return compare_names(e.name, n) < 0;
  });
  if (p == end || compare_names(p->name, name) != 0) return -1;
  return static_cast<int>(p - table);
}

static OBJECT *find_template(const char *name) {
  int n = getnum4character(name);
  return n >= 0 ? &character_table[n] : nullptr;
}

// Tells whether the pointer is the start of a record in character_table. The addresses are
// compared as integers, because ordering pointers to unrelated objects has no defined result, and
// the remainder test rejects pointers into the middle of a record.
static int is_template(const void *pointer) {
  if (!pointer || !character_table) return 0;
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  uintptr_t start = reinterpret_cast<uintptr_t>(character_table);
  uintptr_t end = reinterpret_cast<uintptr_t>(character_table + character_count);
  return p >= start && p < end && (p - start) % sizeof(OBJECT) == 0;
}

static SEQUENCE *find_sequence(const char *name) {
  int n = getnum4sequence(name);
  return n >= 0 ? &sequence_table[n] : nullptr;
}

static SEQUENCE *sequence_by_number(int number) {
  return number >= 0 && number < sequence_count ? &sequence_table[number] : nullptr;
}

// Can be called repeatedly: the null pointers and zero counts make later index searches return -1
// until Init_Lookups runs again.
void free_lookups(void) {
  for (LOOKUP **table : {&sprite_lookup, &sequence_lookup, &character_lookup, &script_lookup}) {
    if (*table) M_free(*table);
    *table = nullptr;
  }
  sprite_lookup_count = sequence_lookup_count = character_lookup_count = script_lookup_count = 0;
}

// Needs the four tables filled, and stops if one is empty. Earlier indexes are freed first, so it
// can run again after a new compile.
void Init_Lookups(void) {
  if (sprite_count == 0) Panic("No sprites", "Init_Lookups");
  if (sequence_count == 0) Panic("No sequences", "Init_Lookups");
  if (character_count == 0) Panic("No characters", "Init_Lookups");
  if (pefunc_count == 0) Panic("No scripts", "Init_Lookups");
  free_lookups();
  sprite_lookup = build_lookup(sprite_count, [](int i) -> const char * { return sprite_table[i].name; });
  sprite_lookup_count = sprite_count;
  sequence_lookup =
      build_lookup(sequence_count, [](int i) -> const char * { return sequence_table[i].name; });
  sequence_lookup_count = sequence_count;
  character_lookup =
      build_lookup(character_count, [](int i) -> const char * { return character_table[i].name; });
  character_lookup_count = character_count;
  script_lookup = build_lookup(pefunc_count, [](int i) -> const char * { return pefunc_table[i].name; });
  script_lookup_count = pefunc_count;

  // Installed after the indexes exist, since find_template and find_sequence search them.
  hook_find_template = find_template;
  hook_is_template = is_template;
  hook_find_sequence = find_sequence;
  hook_sequence = sequence_by_number;
}

// Converts the position found by search into the record number that callers expect.
static int indexed(const LOOKUP *table, int count, const char *name) {
  int at = search(table, count, name);
  return at < 0 ? -1 : table[at].index;
}

int getnum4sprite(const char *name) { return indexed(sprite_lookup, sprite_lookup_count, name); }
int getnum4sequence(const char *name) { return indexed(sequence_lookup, sequence_lookup_count, name); }
int getnum4character(const char *name) { return indexed(character_lookup, character_lookup_count, name); }

// Answers -1 both for an unknown name and for a local script, but reports only the latter;
// OB_BindFuncs adds its own report in either case.
int getnum4script(const char *name) {
  int n = indexed(script_lookup, script_lookup_count, name);
  if (n < 0) return -1;
  if (pefunc_table[n].local) {
    kernel_bug("PE script '%s' is local.. can't call it directly\n", name);
    return -1;
  }
  return n;
}

// Walks the table itself and so needs no index. Local scripts of the name are passed over in
// favour of a later one that can be called; the flag only decides which report is given when none
// is found.
int getnum4PE(const char *name) {
  if (pefunc_count == 0) Panic("getnum4PE called before any scripts defined", nullptr);
  bool local = false;
  for (int i = 0; i < pefunc_count; i++) {
    if (stricmp(pefunc_table[i].name, name) != 0) continue;
    if (!pefunc_table[i].local) return i;
    local = true;
  }
  if (local)
    kernel_bug("PE script '%s' is local.. can't call it directly\n", name ? name : "");
  else
    kernel_bug("PE script '%s' not found\n", name ? name : "");
  return -1;
}

int findsprite(const char *name) {
  if (!name) return -1;
  // The index keeps equal names in table order, so its first match is the
  // table's; it stands only while it still describes the table.
  // (The editor's re-pack gives every name a new buffer, which the pointer
  // test of one entry notices.)
  if (sprite_lookup && sprite_lookup_count == sprite_count && sprite_count > 0 &&
      sprite_table[sprite_lookup[0].index].name == sprite_lookup[0].name) {
    int at = search(sprite_lookup, sprite_lookup_count, name);
    return at < 0 ? -1 : sprite_lookup[at].index;
  }
  // Also serves the time before Init_Lookups, when no index exists yet. Both ways give the lowest
  // record number of that name.
  for (int i = 0; i < sprite_count; i++)
    if (stricmp(sprite_table[i].name, name) == 0) return i;
  return -1;
}

SPRITE *getsprite(const char *name) {
  int n = findsprite(name);
  return n >= 0 ? &sprite_table[n] : nullptr;
}

// Searches the table in order, so it also works before the index is built; a miss is silent.
int findsequence(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < sequence_count; i++)
    if (stricmp(sequence_table[i].name, name) == 0) return i;
  return -1;
}

// Unlike the other find functions, it reports a name that isn't in the table; a null name returns
// -1 without a report.
int findVRM(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < vrm_count; i++)
    if (stricmp(vrm_table[i].name, name) == 0) return i;
  kernel_bug("VRM '%s' not found\n", name);
  return -1;
}

// Gives the first template of the name without the index, whereas getnum4character depends on
// Init_Lookups having run.
int findcharacter(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < character_count; i++)
    if (stricmp(character_table[i].name, name) == 0) return i;
  return -1;
}
