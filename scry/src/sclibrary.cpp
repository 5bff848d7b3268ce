// The library's one-time set-up, its numbered options, and the registries
// of external symbols and internal headers.
#include <cstdarg>

#include "scry/src/scinternal.h"
#include "scry/src/scnatives.h"

// Sets the library up on first use and keeps two registries, external symbols and internal
// headers, beside a set of numbered options. Registering a name and reading or setting an option
// by number go through scInit_Library first, so the defaults are in place before a caller's choice
// and cannot overwrite it later. Both registries are filled by register_in, where a later entry
// replaces an earlier one of the same name.
scDictionary *scExternals;
scDictionary *scHeaders;
scDispatcher scdisp_table[scdispCOUNT];
int scOption_Last_Line;
void (*scOption_Progress)(int percent);

namespace {

bool initialised;
int flag_word;  // bit 0: emit preemption marks
int stack_size = scDEFAULT_STACK;
void (*option_hook)(int);  // the hooks of options 1002 and 1003 are empty
void empty_hook(int) {}

}  // namespace

int scOption_Preempt(void) { return flag_word & 1; }
int scOption_Stack_Size(void) { return stack_size; }

void scInit_Library(void) {
  if (initialised) return;
  // Set before the registrations below: they come back here through register_in and would
  // otherwise recurse without end.
  initialised = true;
  for (auto &d : scdisp_table) d = nullptr;
  scdisp_table[scdispDEFAULT] = scdispDefault;
  scdisp_table[scdispC_IMPORT] = scdispC_Import;
  flag_word &= ~1;
  stack_size = scDEFAULT_STACK;
  option_hook = empty_hook;
  if (!scGet_Launched_List()) scSet_Launched_List(nullptr);
  scRegister_Header("Instances", scheader_Instances);
  scRegister_StdLib();
  scRegister_Instances_Natives();
}

// Takes the dictionary by reference because the first registration creates it. With a null name,
// or when no dictionary can be made, nothing is registered.
static void register_in(scDictionary *&dict, const char *name, intptr_t address) {
  scInit_Library();
  if (!name) return;
  if (!dict) dict = scdictNew();
  if (!dict) return;
  // The old entry's name and record are freed, but not what its address points to.
  if (scSymbol *old = scdictRemove(dict, name)) {
    scmemFree(old->name);
    scmemFree(old);
  }
  scdictAdd(dict, name, address, 0, nullptr);
}

void scRegister_External(const char *name, void *address) {
  register_in(scExternals, name, reinterpret_cast<intptr_t>(address));
}

void scRegister_External_Arg(const char *name, ...) {
  // Just the first extra argument is read, and it must be a pointer.
  va_list values;
  va_start(values, name);
  void *address = va_arg(values, void *);
  va_end(values);
  scRegister_External(name, address);
}

// The text's address is registered, not its characters, so the text must live as long as its
// entry.
void scRegister_Header(const char *name, const char *text) {
  register_in(scHeaders, name, reinterpret_cast<intptr_t>(text));
}

int scGet_Option(int number, ...) {
  scInit_Library();
  switch (number) {
    case scoptnVERSION: return scFORMAT_VERSION;
    case scoptnONE: return 1;
    case scoptnLAST_LINE: return scOption_Last_Line;
    case scoptnDISPATCHER: {
      va_list values;
      va_start(values, number);
      int i = va_arg(values, int);
      va_end(values);
      if (i < 0 || i >= scdispCOUNT) return 0;
      return static_cast<int>(reinterpret_cast<intptr_t>(scdisp_table[i]));
    }
    case scoptnPROGRESS: return static_cast<int>(reinterpret_cast<intptr_t>(scOption_Progress));
    case scoptnPREEMPT: return flag_word & 1;
    case scoptnSTACK: return stack_size;
    default: return 0;
  }
}

// Returns 1 when the option was handled, 0 for an unknown number or a dispatcher index out of
// range. Each option reads its extra arguments by fixed types, so a caller must pass exactly
// those.
int scSet_Option(int number, ...) {
  scInit_Library();
  va_list values;
  va_start(values, number);
  int done = 1;
  switch (number) {
    case scoptnNOEFFECT: break;
    case scoptnHOOK1: option_hook(va_arg(values, int)); break;
    case scoptnHOOK2: option_hook(0); break;
    case scoptnDISPATCHER: {
      int i = va_arg(values, int);
      scDispatcher d = va_arg(values, scDispatcher);
      if (i < 0 || i >= scdispCOUNT)
        done = 0;
      else
        scdisp_table[i] = d;
      break;
    }
    case scoptnPROGRESS: scOption_Progress = va_arg(values, void (*)(int)); break;
    // Touches bit 0 alone and leaves the other flags as they are.
    case scoptnPREEMPT:
      if (va_arg(values, int) != 0)
        flag_word |= 1;
      else
        flag_word &= ~1;
      break;
    case scoptnSTACK: stack_size = va_arg(values, int); break;
    default: done = 0;
  }
  va_end(values);
  return done;
}
