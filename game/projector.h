// The map projector: tiles, objects, roofs, light and darkness and the
// player's field of view of the squares under the view window, drawn into
// memory bitmaps once per frame, and the animation of tiles and objects at
// the 35 Hz tick.
#pragma once
#include <allegro.h>

struct OBJECT;

// Square size in pixels.
#define SQUARE_PIXELS 32
// Random frame tables: table n holds numbers 0..n-1, no two neighbours equal.
#define RANDOM_TABLES 256
#define RANDOM_TABLE_SIZE 512
// Per frame: light sources, remembered overlays, roof-drawn objects.
#define PROJECTOR_LIST_MAX 255

// The darkness of the whole view, 0..255; at most 30 in 8-bit colour.
extern int darkness_level;

// Made by InitProjector, kept until exit.
extern BITMAP *projection_window;  // view pixels, screen depth
extern BITMAP *roof_bitmap;        // view pixels, screen depth, 0 transparent
// Rows [first, end) of the roof bitmap that may hold pixels other than 0;
// every other row is all 0.
extern int roof_rows_first, roof_rows_end;
extern BITMAP *darkness_bitmap;    // view pixels, 8 bits, 0 = no darkening
extern BITMAP *warning_picture;    // shown on squares without a tile
extern BITMAP **tile_bitmaps;      // one per TILE record: scrolling tiles' pictures
extern unsigned char *tile_frames; // one per TILE record: the frame each type shows
extern unsigned char random_frames[RANDOM_TABLES][RANDOM_TABLE_SIZE];
// The light pattern: its pieces [column][row] and the middle 3 x 3 squares.
#define LIGHT_PIECES 8
extern BITMAP *lightmap_pieces[LIGHT_PIECES][LIGHT_PIECES];
extern BITMAP *lightmap_core;
extern int lightmap_w, lightmap_h;  // the pattern in squares

void InitProjector(int width, int height);
void InitLightmaps(void);
void SetDarkness(int level);

void ProjectTiles(int x0, int y0);
void ProjectObjects(int x0, int y0);
void ProjectRoofs(int x0, int y0);
void ProjectLights(int x0, int y0);
void ProjectVisibility(void);

// Pieces of ProjectLights and ProjectVisibility, relative to the frame's
// origin (the one the last ProjectTiles drew from).
void DrawLightSource(int rx, int ry);
void FloodVisible(int column, int row);
// The seen grid: 0 unseen, 1 seen and open, 2 seen wall; 0 off the grid.
int seen_at(int column, int row);

// One animation step of an object's sequence, by the sequence's mode.
void StepOnce(OBJECT *object);
void StepPingPong(OBJECT *object);
void StepLoop(OBJECT *object);
void StepPingPongLoop(OBJECT *object);
