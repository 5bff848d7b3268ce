// Checks that need the structure-member tables, which are not written yet.
// Each stops the program rather than guess; the module that brings the
// member tables replaces them and takes this file away.
#include "orvalib/ilog.h"
#include "pe/pe_syntax.h"

void pe_check_struct_path(const char *word, const char *) {
  Panic("Structure paths cannot be checked yet: no member tables", word);
}

int pe_checkstruct_type(const char *word, char) {
  Panic("Structure paths cannot be checked yet: no member tables", word);
}
