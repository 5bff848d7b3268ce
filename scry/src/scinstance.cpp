// Instances: creation with import binding and initialisation records, the
// call routines, the launched list and its scheduler round, forks and
// priorities. Kills and frees during a round keep the round's walk on live
// records only.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scry/src/scinternal.h"

namespace {

// Creates, calls, schedules, forks and frees script instances. Creation checks the image, lays out
// registers, data and stack in one block, binds imports, applies the initialisation records and
// runs the initialisation routine. Calls and launches both start from prepare_stack; a nonzero
// scregENTRY marks the instance as busy, cleared when a call returns or a launched instance
// finishes or is killed. A fork has its own registers and stack but uses its root's data area, so
// the root has to outlive it. The live table, the current launched list and the chain of rounds
// are plain globals shared by all these routines.
std::vector<scInstance *> live;  // every record made and not yet freed
scInstance **launched_cell;      // the current launched list

// The scheduler rounds in progress, innermost first (a native may run a
// round from inside one): the next instance each visits, and the one it
// runs now, which a kill or free may take away.
struct Round {
  // Fetched before the current instance runs, and moved on by scinstUnlinkLaunched if that very
  // instance leaves the list meanwhile.
  scInstance *next;
  scInstance *current;
  // Once set, the round no longer unlinks the instance or clears its entry mark, since whoever
  // removed it has dealt with the list.
  bool current_gone;
  Round *outer;
};
// Points at Round objects on the C++ stack of scRun_Launched, so each round has to take itself off
// before it returns.
Round *rounds;

// Goes through all nested rounds, because an inner round may remove the instance that an outer one
// is still running.
void note_gone(scInstance *instance) {
  for (Round *r = rounds; r; r = r->outer)
    if (instance == r->current) r->current_gone = true;
}

uint32_t *regs(scInstance *i) { return i->cpu->r; }
unsigned char *stack_of(scInstance *i) { return reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(regs(i)[scregSTACK])); }

// Frees one record and what it owns. It does not touch the root's list of forks: a fork must be
// taken off that list first, or the list would keep a dangling link.
void release(scInstance *instance) {
  scinstUnlinkLaunched(instance);
  // Needed besides the unlinking, which marks the rounds only when it finds the instance on a
  // list; one already taken off would otherwise go unnoticed.
  note_gone(instance);
  for (size_t k = 0; k < live.size(); k++)
    if (live[k] == instance) {
      // The order of the table carries no meaning, so the last entry fills the gap.
      live[k] = live.back();
      live.pop_back();
      break;
    }
  scInstanceRT *rt = scrt(instance);
  // Either pointer may be null when creation ran out of memory, which free accepts. Both are read
  // from the record, so the record itself goes last.
  free(instance->cpu);
  free(rt->slot_map);
  scmemFree(rt);
}

// A root and the forks it still has: they share its data area.
void release_with_forks(scInstance *root) {
  while (scInstance *fork = root->first_fork) {
    // The head moves on before the release, as the link lies in the memory about to be freed.
    root->first_fork = fork->next_sibling;
    release(fork);
  }
  release(root);
}

void unlink_fork(scInstance *fork) {
  scInstance *root = fork->root;
  if (!root) return;
  for (scInstance **at = &root->first_fork; *at; at = &(*at)->next_sibling)
    if (*at == fork) {
      *at = fork->next_sibling;
      break;
    }
  fork->next_sibling = nullptr;
}

// Gives a fork its own copy of the slot map, so that release can free each record's map without
// asking who else uses it. On failure nothing stays allocated; the register block is left to the
// caller.
scInstanceRT *new_record(scInstance *like) {
  scInstanceRT *rt = static_cast<scInstanceRT *>(scmemAlloc(sizeof(scInstanceRT)));
  if (!rt) return nullptr;
  rt->geo = scrt(like)->geo;
  rt->slot_map = static_cast<uint8_t *>(malloc(rt->geo.import_len + 1));
  if (!rt->slot_map) {
    scmemFree(rt);
    return nullptr;
  }
  memcpy(rt->slot_map, scrt(like)->slot_map, rt->geo.import_len + 1);
  return rt;
}

bool usable(scInstance *instance) {
  // The liveness test only compares pointers, so a pointer to a freed record is reported without
  // being read.
  if (!instance || !scinstIsLive(instance)) {
    scerrRuntime("Invalid instance!");
    return false;
  }
  return true;
}

// A live instance that is neither running nor launched (reported otherwise).
bool idle(scInstance *instance) {
  if (!usable(instance)) return false;
  // A launched instance keeps its entry mark between rounds, even while paused, so it cannot be
  // called or launched a second time until it finishes or is killed.
  if (instance->cpu->r[scregENTRY] != 0 || scrt(instance)->active) {
    scerrRuntime("Instance already running!");
    return false;
  }
  return true;
}

// The code offset and declared argument bytes of an export entry's value
// word at `address`; false when the address lies outside the image.
bool function_at(scInstance *instance, int address, int *code, int *declared) {
  const scImageInfo &g = scrt(instance)->geo;
  // Both words must lie inside the image: with a size of 100, address 92 passes and 96 does not.
  // The sum is made in 64 bits so that a large address cannot wrap round.
  if (address < schdrSIZE_BYTES || static_cast<uint64_t>(address) + 8 > g.size) return false;
  *code = static_cast<int>(scrd32(instance->image + address));
  *declared = static_cast<int>(scrd32(instance->image + address + 4));
  return true;
}

// function_at for a call or launch, which reports a missing function.
bool exported_function(scInstance *instance, int address, int *code, int *declared) {
  if (address != -1 && function_at(instance, address, code, declared)) return true;
  const char *title = scGet_Instance_Title(instance);
  scerrRuntime("Function not found in `%s'!", title ? title : "");
  return false;
}

// Sets SP and IP for a fresh start at `code` with the arguments copied to
// the stack; false (reported) when `code` is no word of the code area or the
// arguments do not fit.
bool prepare_stack(scInstance *instance, int code, int reserve, int given, const void *arguments) {
  uint32_t *r = regs(instance);
  const uint32_t stack_size = scrt(instance)->geo.stack_size;
  // All checks come before any register is written, so a refused start leaves SP and IP as they
  // were.
  if (code < 0 || code % 4 || static_cast<uint32_t>(code) >= scrt(instance)->geo.code_len) {
    scerrRuntime("Code offset %d is no word of the code", code);
    return false;
  }
  if (reserve < 0) reserve = 0;
  if (given < 0) given = 0;
  if (given > reserve) given = reserve;
  // The strict comparison keeps SP above zero. Callers copy SP into scregENTRY, where zero would
  // mean that the instance is not running.
  if (static_cast<uint64_t>(reserve) + 4 >= stack_size) {
    scerrRuntime("Stack overflow: %d argument bytes do not fit the stack", reserve);
    return false;
  }
  uint32_t sp = stack_size;
  if (reserve > 0) {
    // SP is an offset into the stack, and one extra word lies below the arguments. With a stack of
    // 1024 bytes and 8 reserved, SP becomes 1012 and the arguments occupy 1016 to 1023.
    sp -= static_cast<uint32_t>(reserve) + 4;
    unsigned char *at = stack_of(instance) + sp;
    // Cleared before the copy, so reserved bytes that the caller did not supply read as zeros and
    // not as leftovers of an earlier run.
    memset(at, 0, static_cast<size_t>(reserve) + 4);
    if (given && arguments) memcpy(at + 4, arguments, static_cast<size_t>(given));
  }
  r[scregSP] = sp;
  r[scregIP] = static_cast<uint32_t>(code);
  return true;
}

// New entries go to the head. The latest launch is therefore visited first in the next round, and
// one made during a round over this list waits for the next.
void push_launched(scInstance *instance, int slice) {
  instance->slice = slice;
  instance->paused = 0;
  instance->next_launched = *launched_cell;
  *launched_cell = instance;
  // Remembering the cell lets the instance be unlinked later even if another list has become the
  // current one.
  scrt(instance)->launched_on = launched_cell;
}

// Onto the current list, to start where prepare_stack left IP and SP.
int launch_prepared(scInstance *instance, int slice) {
  push_launched(instance, slice);
  scError_Number = 0;
  instance->cpu->r[scregENTRY] = instance->cpu->r[scregSP];
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- bookkeeping

bool scinstIsLive(const scInstance *instance) {
  for (scInstance *i : live)
    if (i == instance) return true;
  return false;
}

// Looks at the current list only. An instance launched on another list counts as not launched
// here, so its status reads as free and pausing it has no effect.
bool scinstIsLaunched(scInstance *instance) {
  if (!instance || !launched_cell) return false;
  for (scInstance *i = *launched_cell; i; i = i->next_launched)
    if (i == instance) return true;
  return false;
}

// Does nothing for an instance that is on no list, so callers need not check first.
void scinstUnlinkLaunched(scInstance *instance) {
  if (!instance) return;
  scInstance **cell = scrt(instance)->launched_on;
  scrt(instance)->launched_on = nullptr;
  for (scInstance **at = cell; at && *at; at = &(*at)->next_launched)
    if (*at == instance) {
      // Must happen while the link is still intact. If a round at A in the list A, B, C has B as
      // its next and B is killed, its next becomes C.
      for (Round *r = rounds; r; r = r->outer)
        if (instance == r->next) r->next = instance->next_launched;
      note_gone(instance);
      *at = instance->next_launched;
      break;
    }
  instance->next_launched = nullptr;
}

// ---------------------------------------------------------------- creation

scInstance *scCreate_Instance(scScript image, const char *, ...) {
  scInit_Library();
  scerrReset();
  if (!image || scrd32(image + schdrMAGIC1) != sctagSCRY || scrd32(image + schdrMAGIC2) != sctagVCPU) return nullptr;
  // The length checked against is the one the header states, so the caller's image must really
  // have that many readable bytes.
  if (!scValidate_Image(image, scrd32(image + schdrSIZE))) return nullptr;
  scInstanceRT *rt = static_cast<scInstanceRT *>(scmemAlloc(sizeof(scInstanceRT)));
  if (!rt) return nullptr;
  scInstance *instance = &rt->pub;
  scimgGeometry(image, &rt->geo);
  const scImageInfo &g = rt->geo;
  instance->image = image;
  instance->slice = -1;
  // The block holds the register file, a gap of data_disp bytes, the data and the stack, in this
  // order. calloc clears it, so a global without a record starts as zero.
  size_t block = scregFILE_BYTES + static_cast<size_t>(g.data_disp) + g.data_size + g.stack_size;
  instance->cpu = static_cast<scCpuBlock *>(calloc(1, block));
  rt->slot_map = static_cast<uint8_t *>(malloc(g.import_len + 1));
  // Entered in the table before the allocations are checked, so the failure path can use release
  // like any other.
  live.push_back(instance);
  if (!instance->cpu || !rt->slot_map) {
    scerrRuntime("Out of memory for the instance's %u bytes", static_cast<unsigned>(block));
    release(instance);
    return nullptr;
  }
  scimgSlotMap(image, g, rt->slot_map);
  unsigned char *base = reinterpret_cast<unsigned char *>(instance->cpu);
  unsigned char *data = base + scregFILE_BYTES + g.data_disp;
  uint32_t *r = instance->cpu->r;
  // The code register holds an offset into the image, whereas data, constants and stack are held
  // as host addresses.
  r[scregCODE] = g.code_off;
  r[scregDATA] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  r[scregCONST] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image + g.const_off));
  r[scregSTACK] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data + g.data_size));
  r[scregSP] = g.stack_size;

  // Bind the imports.
  {
    // Each entry is a zero-terminated name padded to its slot, followed by 8 bytes; an empty name
    // ends the table. Binding precedes the records because some of them copy through the bound
    // slots.
    uint32_t pos = g.import_off;
    while (image[pos]) {
      const char *name = reinterpret_cast<const char *>(image + pos);
      uint32_t slot = pos + scPaddedNameBytes(static_cast<uint32_t>(strlen(name)));
      scSymbol *external = scdictFind(scdictFirst(scExternals), name);
      if (!external) {
        scerrRuntime("Unresolved reference to `%s'", name);
        release(instance);
        return nullptr;
      }
      // The address is written into the image itself, so the image must be writable, and instances
      // made from the same image share the binding.
      scwr32(image + slot, static_cast<uint32_t>(external->address));
      pos = slot + 8;
    }
  }

  // Apply the initialisation records.
  for (uint32_t pos = scrd32(image + schdrINITS);;) {
    uint32_t to = scrd32(image + pos);
    int32_t kind = static_cast<int32_t>(scrd32(image + pos + 4));
    if (kind == scinitEND) break;
    // A positive kind is a byte count with the data right behind it. The negative kinds carry one
    // operand, or two when they copy; the test for the second relies on the copying kinds being
    // numbered at or below scinitCOPY_DATA.
    uint32_t v = kind < 0 ? scrd32(image + pos + 8) : 0;
    uint32_t n = kind <= scinitCOPY_DATA ? scrd32(image + pos + 12) : 0;
    switch (kind) {
      case scinitDATA_PTR: scwr32(data + to, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data + v))); break;
      case scinitCONST_PTR:
        scwr32(data + to, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image + g.const_off + v)));
        break;
      // Source and target lie in the same data area and may overlap, hence memmove. Records run in
      // order, so the source must have been filled by an earlier one.
      case scinitCOPY_DATA: memmove(data + to, data + v, n); break;
      case scinitCOPY_IMPORT: {
        const void *from = reinterpret_cast<const void *>(static_cast<uintptr_t>(scrd32(image + g.import_off + v)));
        if (n && !from) {
          scerrRuntime("Initialisation from an unbound import");
          release(instance);
          return nullptr;
        }
        if (n) memcpy(data + to, from, n);
        break;
      }
      default: memcpy(data + to, image + pos + 8, static_cast<size_t>(kind));
    }
    // The step follows the record's length without padding: 5 literal bytes take 13 in all, a
    // pointer record 12 and a copying record 16. A following record may thus begin at an odd
    // offset.
    pos += 8 + (kind > 0 ? static_cast<uint32_t>(kind) : kind <= scinitCOPY_DATA ? 8 : 4);
  }

  // Run the initialisation routine; its failure fails the creation.
  int status = 0;
  scerrReset();
  if (prepare_stack(instance, static_cast<int>(g.init_code), 0, 0, nullptr)) {
    r[scregENTRY] = r[scregSP];
    status = scvcpuRun(instance, -1);
    r[scregENTRY] = 0;
  } else {
    status = -1;
  }
  // Success needs both a status of 1 and an instance that has not ended itself. The routine may
  // have made forks by then, so they are released as well.
  if (status != 1 || rt->ended) {
    if (status == 1) scerrRuntime("The initialisation routine ended the instance");
    release_with_forks(instance);
    return nullptr;
  }
  return instance;
}

void scFree_Instance(scInstance *instance) {
  // Null and pointers that are no longer live are ignored silently, so a second free of the same
  // instance does no harm while its record is gone.
  if (!instance || !scinstIsLive(instance)) return;
  if (scrt(instance)->active) {
    scerrRuntime("A running instance cannot be released");
    return;
  }
  // On this path the fork's record is freed and the caller's pointer stays live. A root with two
  // forks therefore takes three calls: one for each fork, then one that runs the exit routine.
  if (instance->first_fork) {
    // The first fork takes the instance's place.
    scInstance *fork = instance->first_fork;
    if (scrt(fork)->active) {
      scerrRuntime("A running instance cannot be released");
      return;
    }
    memcpy(regs(instance), regs(fork), scregGENERAL * 4);
    regs(instance)[scregSP] = regs(fork)[scregSP];
    unlink_fork(fork);
    release(fork);
    return;
  }
  // A fork goes without running the exit routine, which is kept for the root, the owner of the
  // data area.
  if (instance->root) {
    unlink_fork(instance);
  } else {
    instance->paused = 0;
    instance->slice = -1;
    // Taken off its list first, so that no round can visit it while the exit routine runs.
    scinstUnlinkLaunched(instance);
    scinstRunCode(instance, static_cast<int>(scrt(instance)->geo.exit_code), 0, 0, nullptr);
    release_with_forks(instance);  // forks the exit routine made
    return;
  }
  release(instance);
}

// The result is the address of an export entry in the image, not a code offset; function_at turns
// one into the other.
int scGet_Symbol(scInstance *instance, const char *name) {
  if (!instance) return -1;
  return scimgFindExport(instance->image, name, nullptr);
}

// ---------------------------------------------------------------- calls

int scinstRunCode(scInstance *instance, int code_offset, int reserve, int given, const void *arguments) {
  if (!usable(instance)) return 0;
  uint32_t *r = regs(instance);
  if (scrt(instance)->active) {
    scerrRuntime("Instance already running!");
    // A refused run returns whatever the result register held before, so the value alone does not
    // show that nothing ran.
    return static_cast<int>(r[scregRESULT]);
  }
  if (!prepare_stack(instance, code_offset, reserve, given, arguments)) return static_cast<int>(r[scregRESULT]);
  r[scregENTRY] = r[scregSP];
  scvcpuRun(instance, -1);
  // Read before the ended check, because release frees the registers it comes from.
  int result = static_cast<int>(r[scregRESULT]);
  if (scrt(instance)->ended) {
    release(instance);
    return result;
  }
  r[scregENTRY] = 0;
  return result;
}

int scRun_Code(scInstance *instance, int code_offset, int argument_bytes, int *arguments) {
  return scinstRunCode(instance, code_offset, argument_bytes, argument_bytes, arguments);
}

int scVCall_Instance(scInstance *instance, int address, int argument_bytes, int *arguments) {
  scInit_Library();
  int code, declared;
  if (!idle(instance) || !exported_function(instance, address, &code, &declared)) return 0;
  scError_Number = 0;
  // A negative declared count means that the function does not state its arguments. If the caller
  // gives no count either, there is nothing to go by and -1 is returned without a report.
  if (declared < 0 && argument_bytes < 0) return -1;
  if (argument_bytes < 0) argument_bytes = declared;
  instance->paused = 0;
  instance->slice = -1;
  // Declared bytes the caller did not give read as zeros.
  int reserve = declared > argument_bytes ? declared : argument_bytes;
  return scinstRunCode(instance, code, reserve, argument_bytes, arguments);
}

// The variable arguments as an argument block of the declared size.
// At most 256 words are taken; declared bytes beyond them read as zeros.
constexpr int va_words = 256;
static int va_block(scInstance *instance, int address, va_list values, int *block) {
  int code, declared;
  if (!instance || !scinstIsLive(instance) || address == -1 || !function_at(instance, address, &code, &declared) ||
      declared < 0)
    return -1;
  // The count comes from the function's declaration, not from the call, so the caller must pass at
  // least that many int arguments; reading more than were passed is undefined. `block` must have
  // room for va_words and arrive zeroed.
  int words = declared / 4 < va_words ? declared / 4 : va_words;
  for (int k = 0; k < words; k++) block[k] = va_arg(values, int);
  // 10 declared bytes read two words and return 10, the last two bytes coming from the zeroed
  // block. 2000 declared bytes read 256 words and return 1024.
  return declared < va_words * 4 ? declared : va_words * 4;
}

static int call_with_va(scInstance *instance, int address, va_list values) {
  int block[va_words] = {};
  int given = va_block(instance, address, values, block);
  // A result of -1 is passed on unchanged: scVCall_Instance repeats the checks and makes the
  // report, so each error is raised in one place.
  return scVCall_Instance(instance, address, given, block);
}

int scCall_Instance(scInstance *instance, int address, ...) {
  va_list values;
  va_start(values, address);
  int result = call_with_va(instance, address, values);
  va_end(values);
  return result;
}

int scStart_Instance(scInstance *instance, ...) {
  va_list values;
  va_start(values, instance);
  // Without a `main` the lookup gives -1, which the call then reports as a missing function.
  int result = call_with_va(instance, scGet_Symbol(instance, "main"), values);
  va_end(values);
  return result;
}

// ---------------------------------------------------------------- launches

int scVLaunch_Instance(scInstance *instance, int slice, int address, int argument_bytes, int *arguments) {
  scInit_Library();
  int code, declared;
  if (!idle(instance) || !exported_function(instance, address, &code, &declared)) return 0;
  // Unlike a call, a launch reports an unknown argument count and returns 0.
  if (declared < 0 && argument_bytes < 0) {
    const char *title = scGet_Instance_Title(instance);
    scerrRuntime("Unknown number of paramters to function in `%s'", title ? title : "");
    return 0;
  }
  if (argument_bytes < 0) argument_bytes = declared;
  int reserve = declared > argument_bytes ? declared : argument_bytes;
  if (!prepare_stack(instance, code, reserve, argument_bytes, arguments)) return 0;
  // No code runs here; the function starts when scRun_Launched next reaches the instance.
  return launch_prepared(instance, slice);
}

int scLaunch_Instance(scInstance *instance, int slice, int address, ...) {
  int block[va_words] = {};
  va_list values;
  va_start(values, address);
  int given = va_block(instance, address, values, block);
  va_end(values);
  return scVLaunch_Instance(instance, slice, address, given, block);
}

int scLaunch_At(scInstance *instance, int slice, int code_offset) {
  scInit_Library();
  // Takes a code offset directly, without an export entry, so there is no declared count and the
  // function starts with no arguments.
  if (!idle(instance) || !prepare_stack(instance, code_offset, 0, 0, nullptr)) return 0;
  return launch_prepared(instance, slice);
}

// IP and SP are left alone, so the fork goes on from the state in its copied registers instead of
// starting afresh.
void scinstLaunchFork(scInstance *fork, int slice) { push_launched(fork, slice); }

// Only marks the record, since the fork may be running on its registers at this moment. The
// routine that started the run sees the mark afterwards and releases it.
void scinstEndFork(scInstance *fork) {
  scinstUnlinkLaunched(fork);
  unlink_fork(fork);
  scrt(fork)->ended = 1;
}

// Gives each launched instance one slice and returns the number visited, paused ones included; 0
// means an empty list and -1 that an error stopped the round.
int scRun_Launched(void) {
  scInit_Library();
  if (!launched_cell || !*launched_cell) return 0;
  scError_Number = 0;
  int visits = 0;
  Round round{nullptr, nullptr, false, rounds};
  rounds = &round;
  for (scInstance *instance = *launched_cell; instance; instance = round.next) {
    round.next = instance->next_launched;
    round.current = instance;
    round.current_gone = false;
    visits++;
    // An active instance is one that an outer round or call is already running; skipping it keeps
    // a nested round from entering it again.
    if (!instance->paused && !scrt(instance)->active) {
      int status = scvcpuRun(instance, instance->slice);
      if (!round.current_gone) {
        if (scrt(instance)->ended) {
          release(instance);
        } else if (status != 0) {
          // A nonzero status takes the instance off the list, and clearing the entry mark lets it
          // be called or launched again. With status 0 it stays listed and continues in the next
          // round.
          scinstUnlinkLaunched(instance);
          instance->cpu->r[scregENTRY] = 0;
        }
      } else if (scrt(instance)->ended) {
        // It left the list during its own run, so the list needs no more work. A killed instance
        // keeps its record; only one that ended is released.
        release(instance);
      }
    }
    // The first error ends the round, and the instances after this one are not visited. The next
    // round clears the error number and begins again at the head.
    if (scError_Number != 0) {
      visits = -1;
      break;
    }
  }
  rounds = round.outer;
  return visits;
}

void scPause_Instance(scInstance *instance, int flag) {
  if (scinstIsLaunched(instance)) instance->paused = flag;
}

void scKill_Instance(scInstance *instance) {
  if (!instance || !scinstIsLive(instance)) return;
  // A kill keeps the record with its data area, so the instance can be launched again afterwards.
  scinstUnlinkLaunched(instance);
  instance->cpu->r[scregENTRY] = 0;
}

int scGet_Instance_Status(scInstance *instance) {
  if (!scinstIsLaunched(instance)) return scstatus_FREE;
  return instance->paused ? scstatus_PAUSED : scstatus_RUNNING;
}

scInstance **scGet_Launched_List(void) { return launched_cell; }

scInstance **scSet_Launched_List(scInstance **cell) {
  // A null cell asks for a new, empty list, and if that cannot be allocated the current one stays.
  // Launched instances remain on their old list, which the caller can restore with the returned
  // cell.
  scInstance **previous = launched_cell;
  if (!cell) {
    cell = static_cast<scInstance **>(malloc(sizeof(scInstance *)));
    if (!cell) return previous;
    *cell = nullptr;
  }
  launched_cell = cell;
  return previous;
}

// ---------------------------------------------------------------- forks

scInstance *scFork_Instance(scInstance *instance) {
  if (!instance || !scinstIsLive(instance)) return nullptr;
  // A fork of a fork is hung on the same root, so the family is one flat list and releasing the
  // root reaches every member.
  scInstance *root = instance->root ? instance->root : instance;
  scInstanceRT *rt = new_record(instance);
  if (!rt) return nullptr;
  scInstance *fork = &rt->pub;
  const uint32_t stack_size = rt->geo.stack_size;
  // Registers and stack only: the copied data register keeps pointing at the root's data area,
  // which is how forks share globals.
  fork->cpu = static_cast<scCpuBlock *>(calloc(1, scregFILE_BYTES + static_cast<size_t>(stack_size)));
  if (!fork->cpu) {
    // The fork is not in the live table yet, so its parts are freed here by hand.
    free(rt->slot_map);
    scmemFree(rt);
    return nullptr;
  }
  live.push_back(fork);
  fork->image = instance->image;
  fork->priority = instance->priority;
  fork->slice = instance->slice;
  fork->paused = instance->paused;
  // The root counts downwards and forks get the positive numbers. Starting from 0, the first fork
  // is 1 and leaves the root at -1; the second is 2 and leaves it at -2.
  int r = root->fork_number;
  root->fork_number = r - 1;
  fork->fork_number = 1 - r;
  fork->root = root;
  fork->next_sibling = root->first_fork;
  root->first_fork = fork;
  memcpy(fork->cpu->r, instance->cpu->r, scregFILE_BYTES);
  unsigned char *new_stack = reinterpret_cast<unsigned char *>(fork->cpu) + scregFILE_BYTES;
  memcpy(new_stack, stack_of(instance), stack_size);
  uint32_t *fr = fork->cpu->r;
  // The frame register is a host address into the old stack and moves by the distance between the
  // stacks: 1100 in a stack at 1000 becomes 5100 in one at 5000. The old stack address is needed
  // here, so it is replaced only afterwards. SP is an offset and needs no change.
  fr[scregFRAME] += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(new_stack)) - fr[scregSTACK];
  fr[scregSTACK] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(new_stack));
  fr[scregENTRY] = 0;
  return fork;
}

scInstance *scGet_Forked(scInstance *instance, int number) {
  if (!instance || !scinstIsLive(instance)) return nullptr;
  scInstance *root = instance->root ? instance->root : instance;
  // Any member of the family can ask, as the search begins at the root. The root itself is not on
  // the list and is not found by its own number.
  for (scInstance *f = root->first_fork; f; f = f->next_sibling)
    if (f->fork_number == number) return f;
  return nullptr;
}

scInstance *scGet_Actual_Forked(int number) { return scGet_Forked(scGet_This(), number); }

void scKill_Forked_Instances(scInstance *instance) {
  if (!instance || !scinstIsLive(instance) || !instance->first_fork) return;
  // All forks are checked before the first is freed, so a refusal leaves the whole family intact.
  for (scInstance *f = instance->first_fork; f; f = f->next_sibling)
    if (scrt(f)->active) {
      scerrRuntime("A running instance cannot be released");
      return;
    }
  while (scInstance *f = instance->first_fork) {
    instance->first_fork = f->next_sibling;
    release(f);
  }
  // The numbering starts over, so the next fork is number 1 again.
  instance->fork_number = 0;
}

void scSet_Priority(scInstance *instance, int level) {
  if (instance) instance->priority = level;
}

int scGet_Priority(scInstance *instance) { return instance ? instance->priority : scrightsTOP; }

scInstance *scGet_This(void) { return scvcpu_current; }

// Splits the declaration at braces and semicolons and trims the pieces: `script { f; g; }` gives
// `script`, `f` and `g`. The object must have room for as many function words as names are listed.
int scBind_Script(int *script_object, scInstance *instance, const char *declaration) {
  if (!script_object || !instance || !declaration) return 0;
  std::vector<std::string_view> pieces;
  const char *p = declaration;
  while (*p) {
    const char *end = p + strcspn(p, "{;}");
    std::string_view piece(p, static_cast<size_t>(end - p));
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\n'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\n'))
      piece.remove_suffix(1);
    if (!piece.empty()) pieces.push_back(piece);
    p = *end ? end + 1 : end;
  }
  // The first piece must be exactly `script`; with another word before the brace, nothing is bound
  // and the object is left untouched.
  if (pieces.empty() || pieces[0] != "script") return 0;
  // Cleared first and set last, so an object whose binding failed at an unknown name holds no
  // instance, even though some function words may already be filled.
  script_object[scsobjINSTANCE] = 0;
  for (size_t k = 1; k < pieces.size(); k++) {
    std::string name(pieces[k]);
    int address = scGet_Symbol(instance, name.c_str());
    if (address == -1) return 0;
    // The first name fills scsobjFIRST_FUNCTION and the others follow in the order of the
    // declaration, which fixes each function's place.
    script_object[scsobjFIRST_FUNCTION + k - 1] = address;
  }
  script_object[scsobjDATA] = static_cast<int>(instance->cpu->r[scregDATA]);
  script_object[scsobjINSTANCE] = static_cast<int>(reinterpret_cast<intptr_t>(instance));
  return 1;
}
