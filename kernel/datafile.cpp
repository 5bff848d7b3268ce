// The project directory rule and the RAR datafiles mounted at start-up.
//
// A name is looked for lower-cased with forward slashes, first as it is and
// then under the project directory `resdir`. Datafiles are RAR archives (the
// 1.5 to 2.x block layout) whose members are attached to the utility
// library's table, so that iopen finds them as if they were plain files.
#include "kernel/datafile.h"

#include <allegro.h>  // file_size_ex

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

char resdir[96] = "plom";
DATAFILE_ENTRY datafile_list[MAX_DATAFILES];
int datafile_count = 0;
int datafile_warning = 0;
char rar_name[RAR_NAME_SIZE];

// Lower case, every "\" turned into "/".
static std::string normalised(const char *name) {
  std::string s = name;
  for (char &c : s) {
    if (c == '\\')
      c = '/';
    else
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

static char *copy_text(const char *text) {
  size_t n = strlen(text);
  char *copy = static_cast<char *>(M_get(static_cast<int>(n + 1), 1));
  memcpy(copy, text, n + 1);
  return copy;
}

// The name rule. On success the result holds the name found; otherwise it
// holds the last name tried (the one under the project directory).
char *loadfile(const char *name, char *result) {
  if (!name) Panic("loadfile: NULL source filename given", nullptr);
  if (!result) Panic("loadfile: NULL destination filename given", nullptr);
  std::string plain = normalised(name);
  if (plain.size() + strlen(resdir) + 2 > LOADFILE_MAX) return nullptr;
  if (iexists(plain.c_str())) {
    memcpy(result, plain.c_str(), plain.size() + 1);
    return result;
  }
  std::string under = std::string(resdir) + "/" + plain;
  memcpy(result, under.c_str(), under.size() + 1);
  return iexists(result) ? result : nullptr;
}

int fileexists(const char *name) {
  if (!name) Panic("fileexists: NULL filename given", nullptr);
  ilog_quiet("F-exists\n");
  std::string buffer(LOADFILE_MAX, '\0');
  return loadfile(name, buffer.data()) ? 1 : 0;
}

long filelen(const char *name) {
  if (!name) Panic("filelen: NULL filename given", nullptr);
  // The graphics library's own notation for an object inside its datafiles.
  if (strchr(name, '#')) return static_cast<long>(file_size_ex(name));
  std::string buffer(LOADFILE_MAX, '\0');
  if (!loadfile(name, buffer.data())) Panic("filelen: file does not exist", name);
  // Through the file module, so that a member gives its own length.
  IFILE *f = iopen(buffer.c_str());
  long length = ilength(f);
  iclose(f);
  return length;
}

void strip_resdir(char *path) {
  if (!path) return;
  std::string needle = "/" + normalised(resdir) + "/";
  std::string hay = "/" + normalised(path);
  size_t at = hay.find(needle);
  if (at == std::string::npos) return;
  // What is left is shorter than the path itself, so it fits in place.
  std::string rest = hay.substr(at + needle.size());
  memcpy(path, rest.c_str(), rest.size() + 1);
}

void add_datafile(const char *name) {
  if (datafile_count >= MAX_DATAFILES) {
    printf("\n\nToo many datafiles! (maximum %d)\n", MAX_DATAFILES);
    fflush(stdout);
    exit(1);
  }
  datafile_list[datafile_count].name = copy_text(name ? name : "");
  datafile_count++;
}

void check_datafiles(void) {
  ilog_hook("Checking datafiles:\n");
  if (datafile_count == 0) {
    ilog_hook("  No datafiles, loading straight from disk\n");
    return;
  }
  for (int i = datafile_count - 1; i >= 0; i--) {
    const char *name = datafile_list[i].name;
    int result = rar_check(name);
    switch (result) {
      case 0:
        ilog_hook("  %s - Ok\n", name);
        break;
      case -1:
        ilog_hook("  %s - Warning: could not find datafile\n", name);
        break;
      case -2:
        ilog_hook("  %s - Warning: Not a proper RAR file\n", name);
        break;
      case -3:
        ilog_hook("  %s - Warning: RAR file must be uncompressed (use STORE method)\n", name);
        break;
      default:
        ilog_hook("  %s - Warning: Uck.. don't understand error code %d\n", name, result);
        break;
    }
    if (result != 0) datafile_warning = 1;
  }
}

void mount_datafiles(void) {
  if (datafile_count == 0) return;
  ilog_hook("Mounting datafiles:\n");
  for (int i = datafile_count - 1; i >= 0; i--) {
    ilog_hook("  %s\n", datafile_list[i].name);
    rar_mount(datafile_list[i].name);
  }
}

// RAR 1.5 to 2.x block layout.
enum {
  RAR_BLOCK_BASE = 7,         // checksum, type, flags, header size
  RAR_FILE_HEADER = 32,       // a file block's fixed fields, the name follows
  RAR_MARKER_TYPE = 0x72,
  RAR_FILE_TYPE = 0x74,
  RAR_LONG_BLOCK = 0x8000,    // a 32-bit added size follows the header size
  RAR_METHOD_STORE = 0x30,
};

static uint32_t le16(const unsigned char *p) { return p[0] | (p[1] << 8); }
static uint32_t le32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every offset is checked against the archive's length before it is used;
// a malformed block ends the walk with -1, so the walk can neither loop nor
// read outside the file. Each block read moves on by at least 7 bytes.
int rar_read_header(IFILE *f, RARENTRY *entry) {
  memset(entry, 0, sizeof *entry);
  rar_name[0] = 0;
  const long long total = ilength(f);
  const long long start = itell(f);
  if (start < 0 || start > total) return -1;
  if (start == total) return 0;
  if (total - start < RAR_BLOCK_BASE) return -1;  // a header cut short

  unsigned char head[RAR_FILE_HEADER];
  if (iread(head, RAR_BLOCK_BASE, f) != RAR_BLOCK_BASE) return -1;
  const unsigned type = head[2];
  const unsigned flags = le16(head + 3);
  const long long size = le16(head + 5);
  if (size < RAR_BLOCK_BASE || start + size > total) return -1;
  // The marker block is exactly 7 bytes; RAR 5's marker ("Rar!" 1A 07 01 00)
  // would read as a block of 263 bytes and is refused here.
  if (type == RAR_MARKER_TYPE && start == 0 && size != RAR_BLOCK_BASE) return -1;

  long long added = 0;
  if (flags & RAR_LONG_BLOCK) {
    if (size < RAR_BLOCK_BASE + 4) return -1;
    if (iread(head + RAR_BLOCK_BASE, 4, f) != 4) return -1;
    added = le32(head + RAR_BLOCK_BASE);
  }
  const long long next = start + size + added;
  if (next > total) return -1;  // the block's data runs past the end

  if (type == RAR_FILE_TYPE) {
    if (size < RAR_FILE_HEADER) return -1;
    iseek(f, static_cast<int32_t>(start), 0);
    if (iread(head, RAR_FILE_HEADER, f) != RAR_FILE_HEADER) return -1;
    entry->unpacked_size = le32(head + 11);
    entry->host_os = head[15];
    entry->file_crc = le32(head + 16);
    entry->file_time = le32(head + 20);
    entry->unpack_version = head[24];
    entry->method = head[25];
    entry->name_size = static_cast<uint16_t>(le16(head + 26));
    entry->attributes = le32(head + 28);
    entry->data_offset = static_cast<uint32_t>(start + size);
    const long long name_size = entry->name_size;
    if (name_size == 0 || name_size > RAR_NAME_SIZE - 1 || RAR_FILE_HEADER + name_size > size) {
      memset(entry, 0, sizeof *entry);
      return -1;
    }
    // A stored member's bytes must all lie inside the archive.
    if (entry->method == RAR_METHOD_STORE && start + size + entry->unpacked_size > total) {
      memset(entry, 0, sizeof *entry);
      return -1;
    }
    if (iread(rar_name, static_cast<int>(name_size), f) != name_size) {
      memset(entry, 0, sizeof *entry);
      rar_name[0] = 0;
      return -1;
    }
    rar_name[name_size] = 0;
    if (!rar_name[0]) {  // a name that starts with a string end names nothing
      memset(entry, 0, sizeof *entry);
      return -1;
    }
  }
  iseek(f, static_cast<int32_t>(next), 0);
  return 1;
}

// Opens an archive whose first four bytes are "Rar!", positioned at 0; null
// when it is anything else. The caller has tested that the file exists.
static IFILE *open_rar(const char *name) {
  IFILE *f = iopen(name);
  char marker[4];
  if (iread(marker, 4, f) != 4 || memcmp(marker, "Rar!", 4) != 0) {
    iclose(f);
    return nullptr;
  }
  iseek(f, 0, 0);
  return f;
}

int rar_check(const char *name) {
  if (!name || !iexists(name)) return -1;
  IFILE *f = open_rar(name);
  if (!f) return -2;
  RARENTRY entry;
  int result = 0;
  for (;;) {
    int r = rar_read_header(f, &entry);
    if (r == 0) break;
    if (r < 0) {
      result = -2;
      break;
    }
    if (rar_name[0] && entry.method != RAR_METHOD_STORE) {
      result = -3;
      break;
    }
  }
  iclose(f);
  return result;
}

// A malformed block ends the walk: the members before it stay attached, the
// rest of the archive is ignored (rar_check reports it).
void rar_mount(const char *name) {
  if (!name || !iexists(name)) return;
  IFILE *f = open_rar(name);
  if (!f) return;
  // The table keeps the host's name for the rest of the run: an own copy,
  // given up again when no member uses it.
  char *host = copy_text(name);
  bool host_used = false;
  RARENTRY entry;
  while (rar_read_header(f, &entry) == 1) {
    if (!rar_name[0]) continue;
    char *member = copy_text(normalised(rar_name).c_str());
    int32_t length = entry.unpacked_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(entry.unpacked_size);
    if (ifile_attach(member, host, length, static_cast<int32_t>(entry.data_offset)))
      host_used = true;
    else
      M_free(member);
  }
  iclose(f);
  if (!host_used) M_free(host);
}
