// The engine's side of the bridge to the Scry script library: the
// registration of every engine function and variable that a VRM may import,
// and the call of a VRM by its number in the VRM table.
#pragma once

#define VRM_VERSION "0.94a-QVD"
#define VRM_ENTRY_POINT "vrm_entrypoint"

enum VRM_KIND { VRM_LIBRARY, VRM_FUNCTION, VRM_VARIABLE };

struct VRM_REGISTRATION {
  const char *name;
  void *address;
  VRM_KIND kind;
};

// Every registration in the order PreinitialiseVRMs makes them (a name that
// comes twice is replaced by its later entry); vrm_registration_count of them.
extern const VRM_REGISTRATION *const vrm_registrations;
extern const int vrm_registration_count;

// Once at start-up, before the resource file is compiled: the version line
// and every registration; also installs the PE globals' export.
void PreinitialiseVRMs(void);
// Runs the VRM of that number once: its instance is made on the first call
// and kept. The entry point's result word; 0 after a reported failure.
int CallVRM(int number);
// The VRM call hook's form of CallVRM.
void run_vrm(int number);
