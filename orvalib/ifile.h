// File access: plain files and members of mounted archives behind one handle.
#pragma once
#include <cstdint>
#include <cstdio>

struct IFILE {
  int32_t length;  // of the plain file or the member; 0 for a write handle
  int32_t origin;  // offset of the member in its host; 0 for a plain file
  char *name;      // the file really open: the plain file or the host
  FILE *stream;
};

struct IFILE_ENTRY {
  const char *name;  // not copied: the caller keeps it alive
  int32_t origin;
  int32_t length;
  const char *host;  // not copied
};

#define IFILE_MAX_ENTRIES 8192
extern IFILE_ENTRY ifile_table[IFILE_MAX_ENTRIES];
extern int ifile_count;

IFILE *iopen(const char *name);
IFILE *iopen_write(const char *name);
void iclose(IFILE *f);
int iexists(const char *name);
int ifile_attach(const char *name, const char *host, int32_t length, int32_t origin);
int32_t ilength(IFILE *f);
int32_t itell(IFILE *f);
int iseek(IFILE *f, int32_t offset, int whence);
int ieof(IFILE *f);
int iread(void *buffer, int count, IFILE *f);
int iwrite(const void *buffer, int count, IFILE *f);

// Readers give -1 when the bytes are not all there.
int iget8(IFILE *f);
int iget16_le(IFILE *f);
int iget16_be(IFILE *f);
int32_t iget32_le(IFILE *f);
int32_t iget32_be(IFILE *f);
int64_t iget64_le(IFILE *f);
int64_t iget64_be(IFILE *f);
void iput8(int value, IFILE *f);
void iput16_le(int value, IFILE *f);
void iput16_be(int value, IFILE *f);
void iput32_le(int32_t value, IFILE *f);
void iput32_be(int32_t value, IFILE *f);
void iput64_le(int64_t value, IFILE *f);
void iput64_be(int64_t value, IFILE *f);
