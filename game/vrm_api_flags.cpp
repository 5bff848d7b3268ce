// Object, NPC, tile and personal flags as both script languages see them.
#include <cstdint>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/object.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"

namespace {

// The highest object flag bit and the NPC flag bits.
constexpr uint32_t OBJECT_FLAG_BITS = 0x1ffffff;
// Nine bits, 0 to 8, matching the nine entries of NPC_FLAG_NAMES.
constexpr uint32_t NPC_FLAG_BITS = 0x1ff;

// v & (v - 1) removes the lowest set bit: 8 & 7 is 0, so 8 passes, while 12 & 11 leaves 8, so 12
// fails. Zero is refused separately.
bool single_bit(uint32_t v) { return v && !(v & (v - 1)); }
bool object_code(uint32_t code) { return single_bit(code) && (code & OBJECT_FLAG_BITS) == code; }
// The top four bits must equal NPC_FLAG_CODE and the rest must be exactly one known NPC bit, so
// combined flags are refused.
bool npc_code(uint32_t code) {
  if ((code & 0xf0000000u) != NPC_FLAG_CODE) return false;
  uint32_t bit = code & ~NPC_FLAG_CODE;
  return single_bit(bit) && (bit & NPC_FLAG_BITS) == bit;
}

// 1 when the code is one of the read-only flags (reported).
bool read_only(uint32_t code) {
  const char *name = code == IS_OVERLAY ? "OVERLAY" : code == IS_TRIGGER ? "TRIGGER" : code == IS_LARGE ? "LARGE" : nullptr;
  if (!name) return false;
  CON_Bug("Flag %s is read-only\n", name);
  vrm_redraw();
  return true;
}

// Only the lowest bit of the value counts: 3 sets the flag and 2 clears it.
void set_bit(uint32_t &word, uint32_t bit, int32_t value) {
  if (value & 1)
    word |= bit;
  else
    word &= ~bit;
}

// Indexed by bit position, so the order must follow the NPC flag bits.
const char *const NPC_FLAG_NAMES[9] = {"IS_FEMALE",  "KNOW_NAME",  "IS_HERO",       "CANT_EAT", "IS_CRITICAL",
                                       "NOT_CLOSE_DOORS", "IS_SYMLINK", "IS_BIOLOGICAL", "IS_GUARD"};

int unknown_read(uint32_t code) {
  CON_Bug("Attempt to read unknown flag %08x\n", code);
  vrm_redraw();
  return 0;
}

}  // namespace

void vrm_set_flag(OBJECT *object, uint32_t code, int32_t value) {
  if (!object) return;
  // Handled ahead of the other object flags because it has rules of its own: the player is
  // refused, and a value of 0 also sets pending_destroy.
  if (code == IS_ON) {
    if (object == player) {
      CON_Bug("set_flag: Attempted to switch off the player\n");
      vrm_redraw();
      return;
    }
    set_bit(object->flags, IS_ON, value);
    if (value == 0) pending_destroy = 1;
    return;
  }
  // Tested before object_code so that a protected flag is reported and never reaches the write
  // below.
  if (read_only(code)) return;
  if (object_code(code)) {
    set_bit(object->flags, code, value);
    return;
  }
  if (npc_code(code)) {
    // An object without statistics has no NPC flags to set.
    if (object->stats) set_bit(object->stats->npcflags, code & ~NPC_FLAG_CODE, value);
    return;
  }
  CON_Bug("Attempt to set unknown flag %08x\n", code);
  vrm_redraw();
}

int vrm_get_flag(OBJECT *object, uint32_t code) {
  if (!object) return 0;
  if (object_code(code)) return (object->flags & code) ? 1 : 0;
  if (npc_code(code)) {
    if (!object->stats) return 0;
    uint32_t bit = code & ~NPC_FLAG_CODE;
    if (!(object->stats->npcflags & bit)) return 0;
    // A set IS_SYMLINK bit reads as 1 only while the statistics have an owner.
    return bit == IS_SYMLINK && !object->stats->owner ? 0 : 1;
  }
  return unknown_read(code);
}

void vrm_default_flag(OBJECT *object, uint32_t code) {
  if (!object || !object->name) return;
  int n = getnum4character(object->name);
  if (n < 0 || n >= character_count) return;
  const OBJECT &model = character_table[n];
  // The default for IS_ON is always on, whatever the template holds.
  if (code == IS_ON) {
    object->flags |= IS_ON;
    return;
  }
  if (read_only(code)) return;
  if (object_code(code)) {
    // Only the bit in question is taken from the template: flags 7 with code 4 and a template of 1
    // become 3.
    object->flags = (object->flags & ~code) | (model.flags & code);
    return;
  }
  if (npc_code(code)) {
    uint32_t bit = code & ~NPC_FLAG_CODE;
    if (object->stats && model.stats)
      object->stats->npcflags = (object->stats->npcflags & ~bit) | (model.stats->npcflags & bit);
    return;
  }
  CON_Bug("Attempt to default unknown flag %08x\n", code);
  vrm_redraw();
}

int vrm_get_tile_flag(const TILE *tile, uint32_t code) {
  if (!tile) return 0;
  if (object_code(code)) return (static_cast<uint32_t>(tile->flags) & code) ? 1 : 0;
  if (npc_code(code)) {
    uint32_t bit = code & ~NPC_FLAG_CODE;
    // Turns the bit into its index for the name: 0x20 is shifted five times and gives entry 5.
    // npc_code has already limited the index to 0 to 8.
    int i = 0;
    while (bit > 1) bit >>= 1, i++;
    CON_Bug("Tried to read flag %s from a Tile: not allowed for tiles\n", NPC_FLAG_NAMES[i]);
    return 0;
  }
  return unknown_read(code);
}

void vrm_set_pflag(OBJECT *object, int32_t number, int32_t value) {
  if (!object) return;
  // As an unsigned number -1 becomes 4294967295, so one comparison refuses both negative numbers
  // and those above 31.
  if (static_cast<uint32_t>(number) > 31) {
    CON_Bug("Attempt to set invalid p-flag %d for object %s, in a VRM\n", number, object->name ? object->name : "");
    return;
  }
  SetPersonalFlag(object, number, value);
}

int vrm_get_pflag(OBJECT *object, int32_t number) {
  if (!object) return 0;
  if (static_cast<uint32_t>(number) > 31) {
    CON_Bug("Attempt to read invalid p-flag %d for object %s, in a VRM\n", number, object->name ? object->name : "");
    return 0;
  }
  return GetPersonalFlag(object, number);
}
