// The Sprites page: the sprite table's names and image files, the picture
// loaded as soon as its file is chosen.
#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/filelist.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/page_parts.h"
#include "editor/pages.h"
#include "editor/reswrite.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

// Edits the names and image files of sprite_table and shows the selected sprite's picture. The
// button actions only forward to the shared name_file functions, which reach the table through the
// pointers and callbacks in sprites_design. Those callbacks add what is special to sprites:
// loading and freeing the image, and refusing a deletion or rename that would break a sequence.
// Both refusals rest on sequence_using_sprite, which searches the overlays and frames of the named
// sequences.
int current_sprite = 0;

namespace {

// Slots rather than sprites, and 0 without a table, so that loops over it do nothing then.
int sprite_capacity(void) { return sprite_table ? std::max(MAX_SPRITES, sprite_count) : 0; }
int sequence_slots(void) { return sequence_table ? std::max(MAX_SEQUENCES, sequence_count) : 0; }

// The sprite must not be null: a sequence without an overlay would match it.
bool shows_sprite(const SEQUENCE &s, const SPRITE *sprite) {
  if (s.overlay == sprite) return true;
  for (int f = 0; f < s.frame_count; f++)
    if (s.frames && s.frames[f] == sprite) return true;
  return false;
}

// The new file name is already in the entry here. The picture is tested before the old image is
// destroyed, so a refusal leaves that image in place.
int loaded(int entry) {
  SPRITE &s = sprite_table[entry];
  lower_case(s.file);
  if (!picture_readable(s.file, false)) return 0;
  if (s.image) destroy_rle_sprite(s.image);
  // Cleared before loading, so the entry does not point at the destroyed image meanwhile.
  s.image = nullptr;
  LoadSprite(entry);
  return 1;
}

int may_delete(int entry) {
  // Sequences hold pointers into the table, so a used sprite has to stay. The alert names the
  // first user only.
  if (SEQUENCE *user = sequence_using_sprite(&sprite_table[entry])) {
    char line[160];
    snprintf(line, sizeof line, "This sprite is used by sequence '%s'", user->name);
    alert(-1, -1, line, "Please modify the sequence first");
    return 0;
  }
  return 1;
}

void deleted(int entry) {
  SPRITE &s = sprite_table[entry];
  if (s.image) destroy_rle_sprite(s.image);
  // redraw_sprite and a later load both test this pointer, so it must not outlive the image.
  s.image = nullptr;
}

// Sequences name their frames by the sprite's name: a rename that they
// could not follow through the file is refused.
int may_rename(int entry, const char *name) {
  SPRITE *sprite = &sprite_table[entry];
  SEQUENCE *user = sequence_using_sprite(sprite);
  const char *reason = nullptr;
  // Only a sprite in use is held to these rules; an unused one may take such a name.
  if (user && (!resource_word(name) || sequence_keyword(name))) reason = "A frame cannot be called '%s'";
  for (int i = 0; i < sprite_capacity() && !reason; i++) {
    SPRITE *other = &sprite_table[i];
    if (other == sprite || !other->name || stricmp(other->name, name) != 0) continue;
    // Two sprites of one name: the file's frames would find the first.
    if (!user) user = sequence_using_sprite(other);
    // Refused when either sprite of the shared name is used; two unused ones may share it. A
    // reason is therefore set only when user is known, which the alert below depends on.
    if (user) reason = "Another sprite is called '%s'";
  }
  if (!reason) return 1;
  char line[160], detail[160];
  snprintf(line, sizeof line, "This sprite is used by sequence '%s'", user->name);
  snprintf(detail, sizeof detail, reason, name);
  alert(-1, -1, line, detail);
  return 0;
}

// Filled by position, so the values must keep the order of the fields in NAME_FILE_PAGE. The two
// lambdas return the address of the string pointer, which lets the shared code replace the string
// itself.
const NAME_FILE_PAGE sprites_design = {
    1,
    " Add New Sprite    ",
    " Pick a sprite     ",
    " Delete a sprite   ",
    "Sprite name:",
    "Sprite filename:",
    "Enter the new description of the sprite",
    "Choose an image file:",
    "Choose a sprite:",
    "Cannot create a new sprite.",
    "Increase the value of MAX_SPRITES in MARVOLIN.INI",
    "This sprite is special and cannot be deleted.",
    "You may however change it to something else.",
    "Really delete this sprite?",
    &image_files,
    &current_sprite,
    &sprite_count,
    sprite_capacity,
    [](int i) { return &sprite_table[i].name; },
    [](int i) { return &sprite_table[i].file; },
    add_sprite,
    pick_sprite,
    delete_sprite,
    name_sprite,
    choose_sprite_file,
    redraw_sprite,
    loaded,
    may_delete,
    deleted,
    may_rename,
};

// Keeps the low bits of an address, as %x expects an unsigned; the value serves the log only.
unsigned trace(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

SEQUENCE *sequence_using_sprite(const SPRITE *sprite) {
  // Returns the first user in table order. Unnamed slots are skipped because a deleted sequence
  // keeps its frame array, which would otherwise still count as a use.
  for (int i = 0; i < sequence_slots(); i++)
    if (sequence_table[i].name && shows_sprite(sequence_table[i], sprite)) return &sequence_table[i];
  return nullptr;
}

void sprites_page(void) {
  if (!open_page(1)) return;
  name_file_widgets(sprites_design);
  // One pixel outside the picture on each side: the picture goes to (320, 176), and 258 is 256
  // plus two borders.
  draw_well(319, 175, 258, 258);
  redraw_sprite();
}

void redraw_sprite(void) {
  name_file_captions(sprites_design);
  if (!work_bitmap) return;  // made at start-up
  clear_to_color(work_bitmap, col_blue);
  int found = -1;
  SPRITE *s = current_sprite >= 0 && current_sprite < sprite_capacity() ? &sprite_table[current_sprite] : nullptr;
  if (s && s->name && s->file) {
    // Finds the first entry with the same file, regardless of case, and shows that entry's image:
    // if sprites 3 and 7 name one file and 7 is selected, found is 3.
    for (int i = 0; i < sprite_capacity() && found < 0; i++)
      if (sprite_table[i].file && stricmp(sprite_table[i].file, s->file) == 0) found = i;
    ilog_quiet("A2: %x/%x = %d\n", trace(s->name), trace(s->file), found);
  } else {
    ilog_quiet("A1: %x/%x\n", trace(s ? s->name : nullptr), trace(s ? s->file : nullptr));
  }
  ilog_quiet("B: %d\n", found);
  // A found entry implies that s is not null, so the order of these tests matters. Both the
  // selected sprite and the found one need an image.
  if (found < 0 || !s->image || !sprite_table[found].image) {
    set_colour(col_white);
    textout_ex(work_bitmap, font, "Does not exist", 8, 8, col_white, -1);
  } else {
    draw_rle_sprite(work_bitmap, sprite_table[found].image, 0, 0);
  }
  ilog_quiet("C: %d\n", found);
  draw_sprite(swapscreen, work_bitmap, 320, 176);
}

void add_sprite(void) { name_file_add(sprites_design); }
void pick_sprite(void) { name_file_pick(sprites_design); }
void delete_sprite(void) { name_file_delete(sprites_design); }
void name_sprite(void) { name_file_rename(sprites_design); }
void choose_sprite_file(void) { name_file_choose(sprites_design); }

// Returns 0 on a cancel without touching chosen, and 1 with null when "-" was picked.
int choose_sprite(const char *current, SPRITE **chosen) {
  return choose_named("Choose a sprite:", sprite_table, sprite_capacity(), current, chosen);
}
