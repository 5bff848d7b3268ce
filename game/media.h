// Device start-up and shut-down, key input, progress dots and screenshots.
#pragma once
#include <allegro.h>

#include <atomic>

extern unsigned char media_started;
extern RGB_MAP rgb_table;
extern COLOR_MAP light_table;
// Set 35 times a second by the animation clock, which runs on a thread of
// the library; read and cleared by poll_anim_tick once per frame.
extern std::atomic<int> anim_flag;
extern unsigned char clock_running;
// Keys read ahead of the game: (scancode << 8) | character, 0 = empty.
extern int key_ring[4];
extern int key_ring_read, key_ring_write;
extern int dots_counter, dots_step;

// 1 in the engine (sound and the animation clock), 0 in the editor.
void media_start(int full);
void media_stop(void);

void anim_tick(void);
int poll_anim_tick(void);

// (scancode << 8) | character, 128 added to the scancode when a modifier was
// held as the key went down; 0 when no key is waiting. Never waits.
int read_key(void);
int read_scancode(void);
int wait_key_scancode(void);
int wait_key_ascii(void);
// Empties the key ring and the library's key buffer.
void clear_keys(void);

// Called once with the number of items (at most 40 dots follow), then with 0
// once per item.
void progress_dots(int count);
// Saves the swap screen as the first free "kav%05d.bmp".
void take_screenshot(void);
