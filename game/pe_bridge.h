// The game runtime's routines that PE statements reach through the script
// machine's hooks.
#pragma once

// Installs them; call after InitVM.
void pe_bridge_init(void);
