// The project directory rule and the RAR datafiles mounted at start-up.
#pragma once
#include <cstdint>

#define MAX_DATAFILES 32
#define RAR_NAME_SIZE 2048

// One entry of the datafile list. (Not DATAFILE: Allegro owns that name.)
struct DATAFILE_ENTRY {
  char *name;  // own copy
};

struct RARENTRY {
  uint32_t unpacked_size;
  uint8_t host_os;
  uint32_t file_crc;
  uint32_t file_time;
  uint8_t unpack_version;
  uint8_t method;
  uint16_t name_size;
  uint32_t attributes;
  uint32_t data_offset;
};

extern char resdir[96];
extern DATAFILE_ENTRY datafile_list[MAX_DATAFILES];
extern int datafile_count;
extern int datafile_warning;
extern char rar_name[RAR_NAME_SIZE];

// Every result buffer of loadfile holds LOADFILE_MAX bytes; a name whose
// resolved form would not fit is not found.
#define LOADFILE_MAX 1024
char *loadfile(const char *name, char *result);
int fileexists(const char *name);
long filelen(const char *name);
void strip_resdir(char *path);
void add_datafile(const char *name);
void check_datafiles(void);
void mount_datafiles(void);
int rar_check(const char *name);
void rar_mount(const char *name);
struct IFILE;
// Reads one block at the current position. Returns 1 for a block read (a
// file block fills the entry and rar_name), 0 at the end of the archive and
// -1 for a malformed block, which ends the walk.
int rar_read_header(IFILE *f, RARENTRY *entry);
