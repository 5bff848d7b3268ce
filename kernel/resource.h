// Resource records and the tables that the resource compiler fills. Strings
// point into the resource file's text (resource_text) unless noted; the
// editor gives them buffers of their own before it edits them.
#pragma once
#include <cstdint>

struct RLE_SPRITE;
struct BITMAP;

struct SPRITE {
  char *name;
  char *file;          // image file name
  RLE_SPRITE *image;   // the picture, run-length encoded
  uint32_t colour;     // the picture's pixel (0, 0)
  uint16_t w, h;       // pixels
  uint16_t area;       // w * h, kept in 16 bits
};

// SEQUENCE flags
#define SEQ_PINGPONG 0x01
#define SEQ_LOOP 0x02
#define SEQ_STEPPED 0x04
#define SEQ_JUMPTO 0x08
#define SEQ_RANDOM 0x10

struct SEQUENCE {
  char *name;          // a quickname sequence's name is an own copy
  SPRITE **frames;     // one per frame, own allocation
  int32_t frame_count;
  uint8_t flags;
  int32_t x, y;        // drawing offsets
  uint8_t speed;
  SPRITE *overlay;     // or null
  SEQUENCE *jump_to;   // or null
};

// TILE flags
#define TILE_SOLID 0x8
#define TILE_BLOCKLIGHT 0x10000
#define TILE_WATER 0x800000

#define TILE_NAME_SIZE 32  // seqname, and the longest tile name plus one

struct TILE {
  char *name;
  int32_t flags;
  SEQUENCE *form;
  char seqname[TILE_NAME_SIZE];  // copy of the sequence's name
  int32_t sptr;        // current frame (projector state)
  int32_t slen;        // frame count
  int32_t sdir;        // frame step (projector state)
  int32_t tick;        // projector state
  int32_t sdx, sdy;    // scroll steps
  int32_t sx, sy;      // scroll offsets (projector state)
  char *desc;
};

struct SAMPLE;

struct SOUND {
  char *name;
  char *file;
  SAMPLE *sample;      // loaded by the sound front end
  uint8_t nodrift;     // plays at its own frequency
};

struct SONG {
  char *name;
  char *file;          // lower case
  uint8_t loop;
};

// Roof tiles and lightmaps are numbered from 1; entry 0 is never filled.
struct ROOFTILE {
  int32_t solid;       // 0: the player may stand under it
  char *file;
  RLE_SPRITE *image;
  uint16_t w, h;
  uint16_t area;
};

struct LIGHTMAP {
  char *file;
  BITMAP *image;       // 8 bits
};

struct VRMFUNC {
  char *name;          // upper case
  char *file;          // upper case
  unsigned char *image;  // the compiled script image, own allocation
  void *instance;      // none until the first call
  int32_t calls;
};

// One compiled PE function of pefunc_table.
struct PEFUNC {
  char *name;          // own copy
  char *file;          // the scripts section's entry
  unsigned char *code; // own copy, allocated_size bytes
  int32_t code_size;
  int32_t allocated_size;
  uint8_t local;       // declared inside a local block: not callable by name
};

// The PE compiler's output record for one function of a file.
struct PECOMPILED {
  char *name;          // the compiler's own copy
  unsigned char *code; // from M_get; the driver copies and frees it
  int32_t allocated_size;
  int32_t code_size;
  uint8_t local;
};

// One entry of a sorted name index.
struct LOOKUP {
  const char *name;    // the record's name
  int32_t index;       // the record's number
};

struct OBJECT;

extern SPRITE *sprite_table;
extern int sprite_count;
extern SEQUENCE *sequence_table;
extern int sequence_count;
extern OBJECT *character_table;
extern int character_count;
extern VRMFUNC *vrm_table;
extern int vrm_count;
extern TILE *tile_table;
extern int tile_count;
extern SOUND *sound_table;
extern int sound_count;
extern SONG *song_table;
extern int song_count;
extern ROOFTILE *rooftile_table;
extern int rooftile_count;   // entries plus one
extern LIGHTMAP *lightmap_table;
extern int lightmap_count;   // entries plus one
extern char **pefile_list;
extern int pefile_count;
extern PEFUNC *pefunc_table;
extern int pefunc_count;

// System script numbers, -1 when the game has none.
extern int sys_status, sys_erase, sys_splash, sys_scheduler, sys_update_life, sys_trackstop,
    sys_follower;
extern int sys_all_dead, sys_loadproc;

// Sorted by name without regard to case; equal names by record number.
extern LOOKUP *sprite_lookup;
extern LOOKUP *sequence_lookup;
extern LOOKUP *character_lookup;
extern LOOKUP *script_lookup;
