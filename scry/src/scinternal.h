// What the runtime's modules share and the public interface does not show:
// little-endian word access, the validated geometry of an image, the hidden
// part of an instance record, the launched-list bookkeeping and the current
// instance.
#pragma once

#include <cstdint>
#include <cstring>

#include "scry/scry.h"
#include "scry/src/scvcpu_ops.h"

inline uint32_t scrd32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);  // the system is little-endian; memcpy keeps unaligned reads defined
  return v;
}
inline void scwr32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

// The largest register file + data + stack block an image may ask for.
constexpr uint32_t scMAX_CPU_BLOCK = 64u << 20;

// Where the parts of an image lie, once the validator has checked them.
struct scImageInfo {
  uint32_t size;
  uint32_t code_off, code_len;
  uint32_t const_off, const_len;
  uint32_t data_disp, data_size, stack_size;
  uint32_t import_off, import_len;  // the import table up to its end marker
  uint32_t init_code, exit_code;
};

// Fills `info` from an image already known to be sound (scValidate_Image).
void scimgGeometry(const unsigned char *image, scImageInfo *info);
// Marks in `slot_map` (import_len + 1 bytes, by byte offset) every import slot.
void scimgSlotMap(const unsigned char *image, const scImageInfo &info, uint8_t *slot_map);

// The export lookup: a variable's data offset, or the image offset of a
// function entry's value word; -1 when absent.
int scimgFindExport(const unsigned char *image, const char *name, int *is_variable);

// The instance record as the runtime allocates it: the public 40 bytes, then
// what the interpreter checks every access against.
struct scInstanceRT {
  scInstance pub;
  scImageInfo geo;
  uint8_t *slot_map;  // owned; 1 at the byte offset of every import slot
  int active;         // runs of the interpreter on this instance now in progress
  int ended;          // a fork that ended itself; freed by whoever ran it
  scInstance **launched_on;  // the list cell it was launched on, whichever is current now
};
inline scInstanceRT *scrt(scInstance *i) { return reinterpret_cast<scInstanceRT *>(i); }

// Launched-list bookkeeping (scinstance.cpp).
void scinstUnlinkLaunched(scInstance *instance);  // off the list it is on, round-safe
bool scinstIsLaunched(scInstance *instance);
bool scinstIsLive(const scInstance *instance);    // a record the library made and did not free yet
// Starts a fork where its parent stands (same stack position and entry).
void scinstLaunchFork(scInstance *fork, int slice);
// A fork ends itself: off the lists now, freed by whoever ran it.
void scinstEndFork(scInstance *fork);
// The call core with `reserve` bytes of argument space, of which `given`
// come from `arguments` (the rest read as zeros).
int scinstRunCode(scInstance *instance, int code_offset, int reserve, int given, const void *arguments);

// Interpreter state (scvcpu.cpp).
extern scInstance *scvcpu_current;

// The dispatcher table (sclibrary.cpp).
extern scDispatcher scdisp_table[scdispCOUNT];
