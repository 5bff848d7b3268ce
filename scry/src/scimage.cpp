// Reading compiled images: their size, chunks, title and author, loading one
// from a file, and the validator that checks every offset, size, table and
// record of an image against its length before anything reads or runs it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scry/src/scinternal.h"

namespace {

// Takes no length, so the caller must already know that both words are readable; scValidate_Image
// tests the length first for that reason. A null image counts as a mismatch.
bool has_magics(const unsigned char *image) {
  return image && scrd32(image + schdrMAGIC1) == sctagSCRY && scrd32(image + schdrMAGIC2) == sctagVCPU;
}

// One walk over a table of padded names, each followed by `extra` bytes of
// words, up to the empty name. `visit` gets the position of each entry's
// first word after the name. Bounded by `size`; false on a fault.
template <typename Visit>
bool walk_names(const unsigned char *image, uint32_t size, uint32_t pos, uint32_t extra, uint32_t *end,
                const char **fault, Visit visit) {
  for (;;) {
    if (pos >= size) {
      *fault = "runs past the image";
      return false;
    }
    // The search is limited to the bytes left in the image, so a name that never ends is reported
    // instead of being read past the end.
    const void *nul = memchr(image + pos, 0, size - pos);
    if (!nul) {
      *fault = "has a name without its NUL";
      return false;
    }
    uint32_t n = static_cast<uint32_t>(static_cast<const unsigned char *>(nul) - (image + pos));
    // The empty name that closes the table takes four bytes, and *end is set just past them. On
    // every failing path *end stays as the caller left it.
    if (n == 0) {
      if (size - pos < 4) {
        *fault = "runs past the image";
        return false;
      }
      *end = pos + 4;
      return true;
    }
    // The sum is kept in 64 bits because a position near the top of the 32-bit range could wrap
    // and pass the bound. Once checked, narrowing it back loses nothing.
    uint64_t words = static_cast<uint64_t>(pos) + scPaddedNameBytes(n);
    if (words + extra > size) {
      *fault = "has an entry past the image";
      return false;
    }
    // A null fault tells the caller that the visitor ended the walk, not that the table is
    // malformed.
    if (!visit(static_cast<uint32_t>(words), reinterpret_cast<const char *>(image + pos))) {
      *fault = nullptr;
      return false;
    }
    pos = static_cast<uint32_t>(words + extra);
  }
}

struct Area {
  uint32_t from, to;
};
bool overlaps(Area a, Area b) { return a.from < b.to && b.from < a.to; }

bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Returns false so that a check can report and leave in one statement; in scValidate_Image that
// becomes its 0 result. Text beyond the buffer is cut off by vsnprintf.
bool fail(const char *format, ...) {
  char text[512];
  va_list values;
  va_start(values, format);
  vsnprintf(text, sizeof text, format, values);
  va_end(values);
  scerrRuntime("Invalid script image: %s", text);
  return false;
}

}  // namespace

int scGet_Script_Size(scScript image) {
  if (!image || scrd32(image + schdrMAGIC1) != sctagSCRY) return 0;
  return static_cast<int>(scrd32(image + schdrSIZE));
}

// Returns the offset of the chunk's payload, just past its tag and length words. 0 can mean "not
// found" because a payload starts at least 8 bytes into the image.
int scFind_Chunk(scScript image, const char *tag) {
  if (!has_magics(image) || !tag || strlen(tag) != 4) return 0;
  uint32_t size = scrd32(image + schdrSIZE);
  // Only the start of the list is rounded up to a multiple of 4; later chunks follow directly. A
  // chunk at 64 with length 10 puts the next one at 82. The 64-bit position keeps a huge length
  // from wrapping back into the image.
  uint64_t pos = (scrd32(image + schdrCHUNKS) + 3ull) & ~3ull;
  uint32_t want = scrd32(reinterpret_cast<const unsigned char *>(tag));
  // Bounded by the size word, so a bad length can neither loop nor run out.
  while (pos + 8 <= size) {
    uint32_t t = scrd32(image + pos);
    if (t == sctagEND) return 0;
    if (t == want) return static_cast<int>(pos + 8);
    pos += 8ull + scrd32(image + pos + 4);
  }
  return 0;
}

// The result points into the image itself, so it lasts only as long as the image does. It is null
// when there is no such chunk.
const char *scGet_Title(scScript image) {
  int at = scFind_Chunk(image, "TITL");
  return at ? reinterpret_cast<const char *>(image + at) : nullptr;
}

const char *scGet_Author(scScript image) {
  int at = scFind_Chunk(image, "AUTH");
  return at ? reinterpret_cast<const char *>(image + at) : nullptr;
}

const char *scGet_Instance_Title(scInstance *instance) { return instance ? scGet_Title(instance->image) : nullptr; }

long scFile_Size(const char *file_name) {
  struct stat st;
  if (!file_name || stat(file_name, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// Returns a malloc block that the caller owns, or null on any failure. Only the first magic, the
// header length and the size word are tested here; the tables are left to scValidate_Image.
scScript scLoad_Script(const char *file_name) {
  long size = scFile_Size(file_name);
  FILE *f = size >= 0 ? fopen(file_name, "rb") : nullptr;
  if (!f) return nullptr;
  // An empty file still asks for one byte, so a null block can only mean that allocation failed.
  // The size test below then rejects it.
  unsigned char *block = static_cast<unsigned char *>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
  size_t got = block ? fread(block, 1, static_cast<size_t>(size), f) : 0;
  fclose(f);
  if (!block) return nullptr;
  // The order matters: the header words are read only after the block is known to be fully read
  // and long enough to hold them.
  if (got != static_cast<size_t>(size) || size < schdrSIZE_BYTES || scGet_Script_Size(block) != size) {
    free(block);
    return nullptr;
  }
  return block;
}

// ---------------------------------------------------------------- validator

int scValidate_Image(const unsigned char *image, uint32_t length) {
  if (!image) return fail("no image");
  if (length < schdrSIZE_BYTES) return fail("%u bytes cannot hold the header", length);
  if (!has_magics(image)) return fail("it does not begin with \"ScryVCPU\"");
  const uint32_t size = scrd32(image + schdrSIZE);
  if (size < schdrSIZE_BYTES || size != length)
    return fail("the size word %u does not match the %u bytes of the image", size, length);
  auto word = [&](int at) { return scrd32(image + at); };
  // The sum is 64-bit: offset 0xFFFFFFFC with length 8 would wrap to 4 in 32 bits and look valid.
  auto inside = [&](uint32_t off, uint32_t len) { return static_cast<uint64_t>(off) + len <= size; };
  const char *fault = nullptr;

  // Chunks: each one inside the image; the title and author end in a NUL.
  const uint32_t chunks = word(schdrCHUNKS);
  // This bound also keeps the rounding on the next line from wrapping.
  if (chunks > size - 4) return fail("the chunk list lies outside the image");
  uint32_t pos = (chunks + 3) & ~3u;
  for (;;) {
    // The end tag has no length word, so four bytes are enough here; the full 8-byte header is
    // required only once the tag proves to be something else.
    if (!inside(pos, 4)) return fail("the chunk list has no \"END!\"");
    uint32_t tag = scrd32(image + pos);
    if (tag == sctagEND) break;
    if (!inside(pos, 8)) return fail("a chunk header runs past the image");
    uint32_t len = scrd32(image + pos + 4);
    if (!inside(pos + 8, len)) return fail("chunk \"%.4s\" of %u bytes runs past the image", image + pos, len);
    // The NUL must lie within the chunk's own length, so an empty title or author chunk fails.
    if ((tag == sctagTITL || tag == sctagAUTH) && !memchr(image + pos + 8, 0, len))
      return fail("chunk \"%.4s\" has no NUL", image + pos);
    pos += 8 + len;
  }
  const Area chunk_area{chunks, pos + 4};

  // Code, constants, data and stack.
  const uint32_t code = word(schdrCODE), code_len = word(schdrCODE_LEN);
  if (code % 4 || code_len % 4 || code_len == 0 || !inside(code, code_len))
    return fail("the code area (%u, %u bytes) lies outside the image or is not made of words", code, code_len);
  // Both offsets count from the start of the code area, not from the start of the image.
  for (int at : {schdrINIT_CODE, schdrEXIT_CODE})
    if (word(at) % 4 || word(at) >= code_len)
      return fail("the %s routine's offset %u lies outside the code", at == schdrINIT_CODE ? "init" : "exit",
                  word(at));
  if (!inside(word(schdrCONSTS), word(schdrCONST_LEN))) return fail("the constant area lies outside the image");
  const uint32_t data_size = word(schdrDATA_SIZE), stack_size = word(schdrSTACK_SIZE);
  const uint32_t disp = word(schdrDATA_DISP);
  // Summed in 64 bits, as four large 32-bit sizes could wrap to a small total and slip under the
  // limit.
  const uint64_t block = static_cast<uint64_t>(scregFILE_BYTES) + disp + data_size + stack_size;
  if (disp % 4 || block > scMAX_CPU_BLOCK)
    return fail("the data area (%u bytes) and stack (%u bytes) are too large", data_size, stack_size);
  if (stack_size % 4 || stack_size < 8) return fail("the stack size %u is not a multiple of 4 of at least 8", stack_size);

  // Exports: functions at code words, variables inside the data area.
  uint32_t exports_end;
  bool ok = walk_names(image, size, word(schdrEXPORTS), 8, &exports_end, &fault, [&](uint32_t at, const char *name) {
    uint32_t value = scrd32(image + at);
    int32_t args = static_cast<int32_t>(scrd32(image + at + 4));
    // The second word picks the rule. A variable's value is a data offset below data_size; a
    // function's is a word-aligned code offset, and its arguments plus 8 bytes must fit the stack,
    // so a 64-byte stack allows at most 56. Negative counts are refused before the cast to
    // unsigned.
    if (args == scARGS_VARIABLE ? value >= data_size
                                : args < 0 || value % 4 || value >= code_len || static_cast<uint32_t>(args) + 8 > stack_size)
      return fail("export `%s' names %u with %d argument bytes outside its area", name, value, args);
    return true;
  });
  // With a null fault the visitor has already reported the bad export, so a second message is not
  // raised.
  if (!ok) return fault ? fail("the export table %s", fault) : false;

  // Imports: the slot words that instance creation writes.
  const uint32_t imports = word(schdrIMPORTS);
  std::vector<uint32_t> slots;
  uint32_t imports_end;
  ok = walk_names(image, size, imports, 8, &imports_end, &fault, [&](uint32_t at, const char *) {
    // Slots are kept relative to the import table, the same form in which copy-import records name
    // them.
    slots.push_back(at - imports);
    return true;
  });
  if (!ok) return fail("the import table %s", fault);

  // Initialisation records.
  const uint32_t inits = word(schdrINITS), const_len = word(schdrCONST_LEN);
  pos = inits;
  auto is_slot = [&](uint32_t v) {
    for (uint32_t s : slots)
      if (s == v) return true;
    return false;
  };
  // Each record is a data offset, a kind and a payload. A positive kind is itself the number of
  // literal bytes that follow, without padding: kind 6 at position 200 writes 6 bytes and the next
  // record starts at 214. Negative kinds carry one or two words.
  for (;;) {
    if (!inside(pos, 8)) return fail("the initialisation records run past the image");
    uint32_t to = scrd32(image + pos);
    int32_t kind = static_cast<int32_t>(scrd32(image + pos + 4));
    if (kind == scinitEND) {
      pos += 8;
      break;
    }
    uint64_t need = kind > 0 ? static_cast<uint64_t>(kind) : kind >= scinitCOPY_IMPORT && kind <= scinitCOPY_DATA ? 8 : 4;
    if (kind < scinitCOPY_IMPORT) {
      scerrSet(scerrINTERNAL, scError_Formats[3], " <scCreate_Instance> src/instance", 148);
      return 0;
    }
    if (!inside(pos + 8, static_cast<uint32_t>(need)) || need > size) return fail("an initialisation record runs past the image");
    uint32_t v = kind < 0 ? scrd32(image + pos + 8) : 0;  // a data record may hold fewer than 4 bytes
    // Only the copy kinds have a second payload word, the byte count; pointer records write 4
    // bytes.
    uint32_t n = kind <= scinitCOPY_DATA ? scrd32(image + pos + 12) : 4;
    uint64_t written = kind > 0 ? static_cast<uint64_t>(kind) : n;
    // The destination is checked for every kind, then the source by kind. Pointers may equal the
    // area's size, one past its last byte, while a copy must lie wholly inside the data area.
    bool sound = static_cast<uint64_t>(to) + written <= data_size;
    if (kind == scinitDATA_PTR) sound = sound && v <= data_size;
    if (kind == scinitCONST_PTR) sound = sound && v <= const_len;
    if (kind == scinitCOPY_DATA) sound = sound && static_cast<uint64_t>(v) + n <= data_size;
    if (kind == scinitCOPY_IMPORT) sound = sound && is_slot(v);
    if (!sound) return fail("the initialisation record at %u (kind %d) reaches outside its area", pos, kind);
    pos += static_cast<uint32_t>(8 + need);
  }

  // Binding writes the slots: they must not change what was checked above.
  const Area import_area{imports, imports_end};
  // An import table without entries has no slots to write, so its position is not compared.
  if (!slots.empty() && (overlaps(import_area, {0, schdrSIZE_BYTES}) || overlaps(import_area, chunk_area) ||
                         overlaps(import_area, {word(schdrEXPORTS), exports_end}) ||
                         overlaps(import_area, {inits, pos})))
    return fail("the import table overlaps the header, the chunks, the exports or the initialisation records");
  return 1;
}

void scimgGeometry(const unsigned char *image, scImageInfo *info) {
  info->size = scrd32(image + schdrSIZE);
  info->code_off = scrd32(image + schdrCODE);
  info->code_len = scrd32(image + schdrCODE_LEN);
  info->const_off = scrd32(image + schdrCONSTS);
  info->const_len = scrd32(image + schdrCONST_LEN);
  info->data_disp = scrd32(image + schdrDATA_DISP);
  info->data_size = scrd32(image + schdrDATA_SIZE);
  info->stack_size = scrd32(image + schdrSTACK_SIZE);
  info->import_off = scrd32(image + schdrIMPORTS);
  info->init_code = scrd32(image + schdrINIT_CODE);
  info->exit_code = scrd32(image + schdrEXIT_CODE);
  const char *fault;
  // Preset so that a walk that fails leaves import_len at 0. After a complete walk the length
  // includes the four closing bytes.
  uint32_t end = info->import_off;
  walk_names(image, info->size, info->import_off, 8, &end, &fault, [](uint32_t, const char *) { return true; });
  info->import_len = end - info->import_off;
}

// Marks the byte offset of each import's first word: with the table at 200 and that word at 212,
// slot_map[12] becomes 1. The caller supplies import_len + 1 bytes, and info must come from
// scimgGeometry for this same image with an import table that walks to its end.
void scimgSlotMap(const unsigned char *image, const scImageInfo &info, uint8_t *slot_map) {
  memset(slot_map, 0, info.import_len + 1);
  const char *fault;
  uint32_t end;
  walk_names(image, info.size, info.import_off, 8, &end, &fault, [&](uint32_t at, const char *) {
    slot_map[at - info.import_off] = 1;
    return true;
  });
}

// The result depends on the kind of export: for a variable its data offset, for a function the
// image position of the entry's first word, from which the code offset and argument count can be
// read. -1 means not found, since 0 is a valid data offset. *is_variable is written only on a
// match.
int scimgFindExport(const unsigned char *image, const char *name, int *is_variable) {
  if (!has_magics(image) || !name) return -1;
  uint32_t size = scrd32(image + schdrSIZE), end;
  const char *fault;
  int found = -1;
  walk_names(image, size, scrd32(image + schdrEXPORTS), 8, &end, &fault, [&](uint32_t at, const char *entry) {
    if (strcmp(entry, name) != 0) return true;
    bool variable = static_cast<int32_t>(scrd32(image + at + 4)) == scARGS_VARIABLE;
    if (is_variable) *is_variable = variable;
    found = variable ? static_cast<int>(scrd32(image + at)) : static_cast<int>(at);
    // Stops the walk, so the first of several equal names wins.
    return false;
  });
  return found;
}
