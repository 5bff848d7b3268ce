// Handlers of the lighting statements.
#include <algorithm>
#include <cstdint>

#include "pe/pe_bytecode.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

static const char *const THIS_FILE = "pe/pe_vm/pe_ops_light.cpp";

void (*hook_pe_set_darkness)(int level) = nullptr;

namespace {

// The level is held to 0..255: the projector keeps only its low byte.
void op_set_darkness(void) {
  int32_t *level = GET_INT();
  PE_OPS_FETCHED(level);
  int held = std::clamp(pe_read32(level), 0, 255);
  if (hook_pe_set_darkness) hook_pe_set_darkness(held);
}

}  // namespace

void vm_install_light_handlers(void) { vm_dispatch[27] = op_set_darkness; }
