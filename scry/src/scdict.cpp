// Dictionaries: chains of scSymbol nodes held in a one-word cell. They serve
// the runtime's registries and every symbol table of the compiler.
#include <cstdlib>
#include <cstring>

#include "scry/scry.h"
#include "scry/src/scvcpu_ops.h"

// Keeps named symbols in singly linked lists whose head is the dictionary's one field. Pushing
// puts a node in front and lookup walks from the front, so the newest of several equal names is
// found first and popping undoes pushes in reverse order. Neither allocation here clears the
// remaining fields, so an empty list and null params rely on scmemAlloc returning zeroed memory.
scDictionary *scdictNew(void) { return static_cast<scDictionary *>(scmemAlloc(sizeof(scDictionary))); }

// The name is copied, but text is stored as the caller's pointer, and neither scsymFree nor
// scdictFree releases it.
scSymbol *scdictAdd(scDictionary *dict, const char *name, intptr_t address, int type_kind, char *text) {
  if (!dict) return nullptr;
  scSymbol *node = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  if (!node) return nullptr;
  node->name = scmemStrdup(name);
  node->address = address;
  node->type_kind = type_kind;
  node->text = text;
  scdictPush(dict, node);
  return node;
}

void scdictPush(scDictionary *dict, scSymbol *node) {
  if (!dict || !node) return;
  node->next = dict->first;
  dict->first = node;
}

void scdictAppend(scDictionary *dict, scSymbol *node) {
  if (!dict || !node) return;
  node->next = nullptr;
  scSymbol **at = &dict->first;
  while (*at) at = &(*at)->next;
  *at = node;
}

// Unlinks the first match only, so an older node of the same name becomes visible again. The
// caller then owns the returned node.
scSymbol *scdictRemove(scDictionary *dict, const char *name) {
  if (!dict || !name) return nullptr;
  for (scSymbol **at = &dict->first; *at; at = &(*at)->next) {
    if ((*at)->name && strcmp((*at)->name, name) == 0) {
      scSymbol *gone = *at;
      *at = gone->next;
      gone->next = nullptr;
      return gone;
    }
  }
  return nullptr;
}

scSymbol *scdictFirst(scDictionary *dict) { return dict ? dict->first : nullptr; }

scSymbol *scdictFind(scSymbol *first, const char *name) {
  if (!name) return nullptr;
  for (scSymbol *s = first; s; s = s->next)
    if (s->name && strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// The stop node itself stays; a null stop, or one not in the list, empties the dictionary. Nodes
// are unlinked but not freed, so releasing them is up to the callback.
void scdictPopUntil(scDictionary *dict, scSymbol *stop, void (*callback)(scSymbol *)) {
  if (!dict) return;
  while (dict->first && dict->first != stop) {
    scSymbol *node = dict->first;
    dict->first = node->next;
    node->next = nullptr;
    if (callback) callback(node);
  }
}

// The parameter text names parameter symbols and default-value blocks by
// their addresses in hexadecimal: "(" entries separated by "," then ")".
static bool free_parameters(const char *p) {
  // For "(1a2b=3c4d,...)" this frees the symbol at 0x1a2b, then the block at 0x3c4d, and steps
  // over the dots. Entries ahead of a malformed one are already freed when false is returned.
  while ((p = strchr(p, '('))) {
    p++;
    while (*p && *p != ')') {
      if (strncmp(p, "...", 3) == 0) {
        p += 3;
      } else {
        char *end;
        unsigned long parameter = strtoul(p, &end, 16);
        if (end == p) return false;
        p = end;
        if (parameter) scsymFree(reinterpret_cast<scSymbol *>(static_cast<uintptr_t>(parameter)));
        if (*p == '=') {
          unsigned long block = strtoul(p + 1, &end, 16);
          if (end == p + 1) return false;
          p = end;
          scmemFree(reinterpret_cast<void *>(static_cast<uintptr_t>(block)));
        }
      }
      if (*p == ',') {
        p++;
      } else if (*p != ')') {
        return false;
      }
    }
    if (*p != ')') return false;
    p++;
  }
  return true;
}

void scsymFree(scSymbol *node) {
  if (!node) return;
  scmemFree(node->name);
  node->name = nullptr;
  if (node->params) {
    char *params = node->params;
    node->params = nullptr;
    if (!free_parameters(params)) {
      scerrSet(scerrINTERNAL, "Internal compiler error at function params!");
      scmemFree(params);
      scmemFree(node);
      if (scerr_Trap) scerr_Trap();
      return;
    }
    scmemFree(params);
  }
  scmemFree(node);
}

// Unlike scsymFree, this leaves each node's params and the symbols they name untouched.
void scdictFree(scDictionary *dict) {
  if (!dict) return;
  while (dict->first) {
    scSymbol *node = dict->first;
    dict->first = node->next;
    scmemFree(node->name);
    scmemFree(node);
  }
  scmemFree(dict);
}
