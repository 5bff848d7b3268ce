// The map's four layer files: ".map" tiles, ".mz1" objects (a lump
// container, also the savegame's object file), ".mz2" roofs, ".mz3" lights.
// Records are read and written field by field at their disk offsets.
#pragma once
#include <cstdint>

#include "kernel/world.h"

struct IFILE;
struct OBJECT;
struct STATS;
struct FUNCS;

#define MAP_COOKIE_SIZE 40
extern const char map_cookie[MAP_COOKIE_SIZE];
extern const char z1_cookie[MAP_COOKIE_SIZE];
extern const char z1_old_cookie[MAP_COOKIE_SIZE];
extern const char z2_cookie[MAP_COOKIE_SIZE];
extern const char z3_cookie[MAP_COOKIE_SIZE];

#define MAP_HEADER_SIZE 192        // cookie and header before the tiles
#define OBJECT_RECORD_SIZE 220
#define OBJECT_NAME_SIZE 32        // the kind's name after each record
#define STATS_RECORD_SIZE 88
#define SCHEDULE_RECORD_SIZE 76
#define SCHEDULE_RECORD_SIZE_065 84
#define FUNCS_RECORD_SIZE 716
#define FUNCS_OLD_LIMIT 715        // record sizes up to this are the old layout
#define FUNCS_OLD_READ 578         // bytes of the old layout that are read
#define WAD_LUMP_NAME 8

// The one map; main points curmap at it first thing.
extern WORLD world_map;

// One entry of the table handed to wad_write_directory: where a lump starts
// in the file and its name; a null name ends the table, its offset is where
// the last lump ends.
struct WADLUMP {
  int32_t offset;
  const char *name;
};

void load_world(void);
void load_map(void);
void Load_Z1(const char *name);
void Save_Z1(const char *name);
void Load_Z2(void);
void Load_Z3(void);
void save_map(void);
void Save_Z2(void);
void Save_Z3(void);

void read_world_header(WORLD *map, IFILE *f);
void write_world_header(WORLD *map, IFILE *f);

// Each reader reads at most `limit` bytes (the record's size by default);
// fields the bytes do not reach keep what they held. They return the
// number of bytes read.
int read_object_record(OBJECT *object, IFILE *f, int *form_number, int limit = OBJECT_RECORD_SIZE);
void write_object_record(const OBJECT *object, IFILE *f, int form_number);
int read_stats_record(STATS *stats, IFILE *f, int limit = STATS_RECORD_SIZE);
void write_stats_record(const STATS *stats, IFILE *f);
int read_funcs_record(FUNCS *funcs, IFILE *f, int limit = FUNCS_RECORD_SIZE);
int read_funcs_record_old(FUNCS *funcs, IFILE *f, int limit = FUNCS_OLD_READ);
void write_funcs_record(const FUNCS *funcs, IFILE *f);

// Positions the file at the start of the named lump: 1, or 0 when no lump
// has the name. The lump's size, cut to the file, goes to *size when given.
int wad_find_lump(IFILE *f, const char *name, int32_t *size = nullptr);
void wad_write_header(IFILE *f);
void wad_write_directory(IFILE *f, const WADLUMP *lumps);

void FastFind_ID_start(void);
OBJECT *FastFind_ID(int save_id);
void FastFind_ID_end(void);

void MoveToPocketEnd(OBJECT *object, OBJECT *container);
int has_changed(OBJECT *object);

// The map files' questions read their answers through these; tests feed
// them. map_read_key gives a character, 0 when there is no keyboard and no
// input left (taken as "no"). map_read_line fills the buffer (at most
// `maximum` characters) and gives 1, or 0 for ESC or no input left.
extern int (*map_read_key)(void);
extern int (*map_read_line)(char *buffer, int maximum);
