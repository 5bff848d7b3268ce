// The Sequences page: a sequence's name, its frames with a preview, its
// flags, offsets, speed, overlay sprite and the sequence it jumps to.
#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/gui/input.h"
#include "editor/page_parts.h"
#include "editor/pages.h"
#include "editor/reswrite.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// Edits the entry of sequence_table chosen by current_sequence, which together with current_frame
// is the state the handlers share. A handler asks shown() for the entry, changes it in place and
// calls redraw_sequence, which copies the entry back into the captions and toggle copies and
// paints the preview. sequences_page has to build the widgets first, because the redraw writes
// through the widget numbers stored there. Renaming and deleting first ask user_of whether a
// character, a sequence or a tile still refers to the entry.
int current_sequence = 0;
// Counted from 0. It may briefly lie outside the frames after a step; redraw_sequence brings it
// back into range.
int current_frame = 0;

namespace {

// The toggles show these copies; the truth is in the sequence's flags, from which redraw_sequence
// refills them.
int pingpong_copy, loop_copy, stepped_copy, random_copy;
// One byte more than the field's width, for the terminator: 32 letters need 33.
char name_caption[33], overlay_caption[25], link_caption[25];
char x_caption[5], y_caption[5], speed_caption[5], counter_caption[24];
int name_field, overlay_field, link_field, x_field, y_field, speed_field, counter_field;
int toggle_widgets[4];

// Counts slots, not sequences: a slot is in use only while it has a name. Without a table the
// answer is 0, so loops over it never touch the null pointer.
int sequence_capacity(void) { return sequence_table ? std::max(MAX_SEQUENCES, sequence_count) : 0; }
int character_slots(void) { return character_table ? std::max(MAX_CHARACTERS, character_count) : 0; }

// Gives null both for a number out of range and for an unnamed slot, so callers need a single test
// before they edit.
SEQUENCE *shown(void) {
  if (current_sequence < 0 || current_sequence >= sequence_capacity()) return nullptr;
  SEQUENCE *s = &sequence_table[current_sequence];
  return s->name ? s : nullptr;
}

// The array is always replaced by one of exactly count pointers. The sprites belong to
// sprite_table, so only the pointers move. Slots past the old count are not filled here; the
// caller has to do it.
void set_frames(SEQUENCE &s, int count) {
  SPRITE **frames = static_cast<SPRITE **>(M_get(count, sizeof(SPRITE *)));
  for (int f = 0; f < count && f < s.frame_count && s.frames; f++) frames[f] = s.frames[f];
  if (s.frames) M_free(s.frames);
  s.frames = frames;
  s.frame_count = count;
}

// Whoever names the sequence in the file, as the text of an alert; empty
// when nobody does.
std::string user_of(const SEQUENCE *s) {
  // Characters refer to a sequence by its index, while sequences and tiles hold a pointer, so both
  // forms are needed.
  int number = static_cast<int>(s - sequence_table);
  char line[160];
  for (int i = 0; i < character_slots(); i++) {
    const OBJECT &t = character_table[i];
    if (!t.name) continue;
    for (int d = 0; d < 4; d++)
      if (t.dirseq[d] == number) {
        snprintf(line, sizeof line, "This sequence is used by character '%s'", t.name);
        return line;
      }
  }
  // A link counts only while SEQ_JUMPTO is set, and a sequence that jumps to itself does not count
  // as its own user.
  for (int i = 0; i < sequence_capacity(); i++) {
    const SEQUENCE &o = sequence_table[i];
    if (&o != s && o.name && o.jump_to == s && (o.flags & SEQ_JUMPTO)) {
      snprintf(line, sizeof line, "This sequence is linked to by sequence '%s'", o.name);
      return line;
    }
  }
  // Compares the pointer in form, not the name the tile keeps in seqname.
  for (int i = 0; i < tile_count && tile_table; i++)
    if (tile_table[i].name && tile_table[i].form == s) {
      snprintf(line, sizeof line, "This sequence is used by tile '%s'", tile_table[i].name);
      return line;
    }
  return "";
}

// The buffer has room for four characters and the terminator: 7 becomes "7" with three blanks, and
// -128 fills it exactly.
void show_number(char *caption, int field, int value) {
  snprintf(caption, 5, "%-4d", value);
  set_widget_text(field, caption);
}

// The cast is needed because ~ widens the bit to int before the result goes back into eight bits.
void flag_from_copy(SEQUENCE &s, uint8_t bit, int copy) {
  if (copy)
    s.flags |= bit;
  else
    s.flags &= static_cast<uint8_t>(~bit);
}

// Pingpong and loop: a random sequence keeps them clear.
void repeat_toggle(uint8_t bit, int *copy) {
  SEQUENCE *s = shown();
  if (!s) return;
  // Cleared before the test, so that a random sequence leaves here without the bit whatever the
  // toggle said.
  s->flags &= static_cast<uint8_t>(~bit);
  // The copy goes back to 0 to agree with the flag just cleared.
  if (s->flags & SEQ_RANDOM) {
    *copy = 0;
    return;
  }
  flag_from_copy(*s, bit, *copy);
  wait_mouse_release();
  redraw_sequence();
}

// input_number wants the limits before the present value, so the arguments change places here.
int input_offset(int value, int minimum, int maximum) { return input_number(-1, -1, minimum, maximum, value); }

}  // namespace

void sequences_page(void) {
  if (!open_page(2)) return;
  entry_buttons(64, " Add new animation ", add_sequence, " Pick an animation ", pick_sequence,
                " Delete animation  ", delete_sequence);
  // The width of 32 matches name_caption, which holds 33 bytes.
  add_field_row({"Animation:", 224, 104, 320, 96, name_caption, 32, name_sequence, &name_field}, col_white);
  add_push_button(320, 140, "Add frame", add_frame, nullptr, nullptr);
  add_push_button(416, 140, "Edit frame", edit_frame, nullptr, nullptr);
  add_push_button(520, 140, "Del frame", delete_frame, nullptr, nullptr);
  const TOGGLE_ROW toggles[] = {
      {"Animation repeats", 320, 524, 204, toggle_loop, &loop_copy, &toggle_widgets[0]},
      {"Animation Ping-pongs", 320, 524, 236, toggle_pingpong, &pingpong_copy, &toggle_widgets[1]},
      {"Only update when moving", 320, 524, 268, toggle_stepped, &stepped_copy, &toggle_widgets[2]},
      {"Random animation", 320, 524, 300, toggle_random, &random_copy, &toggle_widgets[3]},
  };
  add_toggle_rows(toggles);
  const FIELD_ROW fields[] = {
      {"X offset", 320, 340, 396, 332, x_caption, 4, input_x_offset, &x_field},
      {"Y offset", 448, 340, 524, 332, y_caption, 4, input_y_offset, &y_field},
      {"Speed ", 320, 372, 380, 364, speed_caption, 4, input_speed, &speed_field},
      {"Overlay spr", 320, 404, 412, 396, overlay_caption, 24, choose_overlay, &overlay_field},
      {"Link to seq", 320, 436, 412, 428, link_caption, 24, choose_link, &link_field},
  };
  add_field_rows(fields, col_white);
  add_push_button(32, 429, "Prev Frame", prev_frame, nullptr, nullptr);
  add_field_row({nullptr, 0, 0, 128, 429, counter_caption, 7, goto_frame, &counter_field}, col_white);
  add_push_button(200, 429, "Next Frame", next_frame, nullptr, nullptr);
  // Covers the area where the preview is drawn, from (32, 160), so a click on the picture edits
  // the frame.
  add_hot_area(32, 160, 256, 256, edit_frame, nullptr, nullptr);
  redraw_sequence();
}

void redraw_sequence(void) {
  SEQUENCE *s = shown();
  if (!s) {
    pad_caption(name_caption, 32, "");
    set_widget_text(name_field, name_caption);
    rectfill(swapscreen, 32, 160, 288, 416, col_blue);
    gui_text(40, 168, "Does not exist", col_white);
    return;
  }
  // Showing a sequence never changes it: flags are shown as they are.
  pingpong_copy = (s->flags & SEQ_PINGPONG) ? 1 : 0;
  loop_copy = (s->flags & SEQ_LOOP) ? 1 : 0;
  stepped_copy = (s->flags & SEQ_STEPPED) ? 1 : 0;
  random_copy = (s->flags & SEQ_RANDOM) ? 1 : 0;
  for (int w : toggle_widgets) draw_button(w);
  // A null pointer and a sprite whose name is gone both read "-".
  pad_caption(overlay_caption, 24, s->overlay && s->overlay->name ? s->overlay->name : "-");
  set_widget_text(overlay_field, overlay_caption);
  pad_caption(link_caption, 24, s->jump_to && s->jump_to->name ? s->jump_to->name : "-");
  set_widget_text(link_field, link_caption);
  show_number(x_caption, x_field, s->x);
  show_number(y_caption, y_field, s->y);
  show_number(speed_caption, speed_field, s->speed);
  // Prev and next rely on this clamp: with 3 frames, stepping on from 2 gives 3, which returns to
  // 2, and stepping back from 0 gives -1, which returns to 0. The inner max keeps the upper limit
  // at 0 when there are no frames, as std::clamp needs limits in order.
  current_frame = std::clamp(current_frame, 0, std::max(0, s->frame_count - 1));
  // Shown counting from 1: index 0 of 3 frames reads "  1/  3".
  snprintf(counter_caption, sizeof counter_caption, "%3d/%3d", current_frame + 1, static_cast<int>(s->frame_count));
  set_widget_text(counter_field, counter_caption);
  pad_caption(name_caption, 32, s->name);
  set_widget_text(name_field, name_caption);
  if (!work_bitmap) return;  // made at start-up
  // The sprite's transparent pixels are not drawn, so without the clearing the previous frame
  // would show through them.
  clear_to_color(work_bitmap, col_blue);
  // A frame pointer can be null, since add_sequence stores null when there is no sprite table, and
  // a sprite may have no image.
  if (s->frame_count > 0 && s->frames && s->frames[current_frame] && s->frames[current_frame]->image)
    draw_rle_sprite(work_bitmap, s->frames[current_frame]->image, 0, 0);
  draw_sprite(swapscreen, work_bitmap, 32, 160);
}

void toggle_pingpong(void) { repeat_toggle(SEQ_PINGPONG, &pingpong_copy); }
void toggle_loop(void) { repeat_toggle(SEQ_LOOP, &loop_copy); }

void toggle_stepped(void) {
  // Takes the copy as the new state, so the copy must have been flipped before this action runs.
  if (SEQUENCE *s = shown()) flag_from_copy(*s, SEQ_STEPPED, stepped_copy);
  wait_mouse_release();
  redraw_sequence();
}

void toggle_random(void) {
  if (SEQUENCE *s = shown()) {
    flag_from_copy(*s, SEQ_RANDOM, random_copy);
    // Random excludes pingpong and loop; set here, not when shown.
    if (random_copy) s->flags &= static_cast<uint8_t>(~(SEQ_PINGPONG | SEQ_LOOP));
  }
  wait_mouse_release();
  redraw_sequence();
}

void input_x_offset(void) {
  // The limits are the range of a signed byte.
  if (SEQUENCE *s = shown()) s->x = input_offset(s->x, -128, 127);
  redraw_sequence();
}

void input_y_offset(void) {
  if (SEQUENCE *s = shown()) s->y = input_offset(s->y, -128, 127);
  redraw_sequence();
}

void input_speed(void) {
  // The limits are the range of uint8_t, so the cast loses nothing of an answer within them.
  if (SEQUENCE *s = shown()) s->speed = static_cast<uint8_t>(input_offset(s->speed, 0, 255));
  redraw_sequence();
}

void choose_overlay(void) {
  SEQUENCE *s = shown();
  if (!s) return;
  SPRITE *chosen;
  // After a cancel chosen is unset and must not be read. The choice "-" gives null, which removes
  // the overlay.
  if (choose_sprite(s->overlay ? s->overlay->name : nullptr, &chosen)) s->overlay = chosen;
  redraw_sequence();
}

void choose_link(void) {
  SEQUENCE *s = shown();
  if (!s) return;
  SEQUENCE *chosen;
  // Pointer and flag change together: user_of ignores a link without the flag, so a stale flag
  // would let a linked sequence be deleted or block one for nothing.
  if (choose_sequence(s->jump_to ? s->jump_to->name : nullptr, &chosen)) {
    s->jump_to = chosen;
    if (chosen)
      s->flags |= SEQ_JUMPTO;
    else
      s->flags &= static_cast<uint8_t>(~SEQ_JUMPTO);
  }
  redraw_sequence();
}

void add_frame(void) {
  // The new frame repeats the last one, so there must be one already: with 3 frames the count
  // becomes 4 and frames[3] takes the sprite of frames[2].
  if (SEQUENCE *s = shown(); s && s->frame_count > 0) {
    set_frames(*s, s->frame_count + 1);
    s->frames[s->frame_count - 1] = s->frames[s->frame_count - 2];
  }
  wait_mouse_release();
  redraw_sequence();
}

void delete_frame(void) {
  // Takes away the last frame, whichever one is shown, and stops at one so that add_frame still
  // has a frame to repeat.
  if (SEQUENCE *s = shown(); s && s->frame_count >= 2) set_frames(*s, s->frame_count - 1);
  redraw_sequence();
}

void edit_frame(void) {
  SEQUENCE *s = shown();
  if (!s || s->frame_count <= 0) return;
  // edit_frame indexes the array before any redraw, so it clamps for itself.
  current_frame = std::clamp(current_frame, 0, s->frame_count - 1);
  SPRITE *old = s->frames[current_frame];
  SPRITE *chosen;
  // The choice "-" yields null and is ignored; a frame is replaced, not emptied.
  if (choose_sprite(old ? old->name : nullptr, &chosen) && chosen) s->frames[current_frame] = chosen;
  redraw_sequence();
}

void prev_frame(void) {
  gui_input.rest(50);
  current_frame--;
  redraw_sequence();
}

void next_frame(void) {
  gui_input.rest(50);
  current_frame++;
  redraw_sequence();
}

void goto_frame(void) {
  SEQUENCE *s = shown();
  if (!s || s->frame_count <= 0) return;
  // The user counts from 1: the answer 3 selects index 2.
  current_frame = input_number(-1, -1, 1, s->frame_count, current_frame + 1) - 1;
  redraw_sequence();
}

void add_sequence(void) {
  int slot = -1;
  // The first unnamed slot is taken, so the place of a deleted sequence is used again and the
  // other numbers stay as they are.
  for (int i = 0; i < sequence_capacity() && slot < 0; i++)
    if (!sequence_table[i].name) slot = i;
  if (slot < 0) {
    alert(-1, -1, "Cannot create a new sequence.", "Increase the value of MAX_SEQUENCES in MARVOLIN.INI");
    return;
  }
  SEQUENCE &s = sequence_table[slot];
  char name[32];
  snprintf(name, sizeof name, "SEQUENCE_%d", slot);
  // Deleting frees only the name, so a reused slot may still own its old frame array. It must be
  // freed before the reset below forgets the pointer.
  if (s.frames) M_free(s.frames);
  s = SEQUENCE{};
  s.name = new_text(32, name);
  // Comes after the reset, so that set_frames finds no old array to copy or free.
  set_frames(s, 1);
  s.frames[0] = sprite_table ? &sprite_table[0] : nullptr;
  // The count is one past the highest slot used, not a tally: filling slot 12 at a count of 10
  // makes it 13, while refilling slot 4 leaves it alone.
  if (slot >= sequence_count) sequence_count = slot + 1;
  current_sequence = slot;
  redraw_sequence();
  // Works on current_sequence, which therefore has to be set first.
  name_sequence();
}

void pick_sequence(void) {
  std::vector<const char *> names;
  for (int i = 0; i < sequence_capacity(); i++)
    if (sequence_table[i].name) names.push_back(sequence_table[i].name);
  const char *preset = shown() ? shown()->name : "";
  std::string chosen = pick_name("Choose an animation sequence:", names, false, preset);
  // A cancel falls back to the preset, so the search below finds the current sequence again. With
  // no sequence shown the preset is empty, and the alert at the end can appear.
  if (chosen.empty()) chosen = preset;
  for (int i = 0; i < sequence_capacity(); i++)
    if (sequence_table[i].name && stricmp(sequence_table[i].name, chosen.c_str()) == 0) {
      current_sequence = i;
      redraw_sequence();
      return;
    }
  alert(-1, -1, "Oh Bugger!", nullptr);
}

void delete_sequence(void) {
  // Entry 0 is kept, which is why the selection can fall back to it after a deletion.
  if (current_sequence == 0) {
    alert(-1, -1, "This sequence is special and cannot be deleted.",
          "You can still change it to something else though..");
    return;
  }
  SEQUENCE *s = shown();
  if (!s) return;
  std::string user = user_of(s);
  if (!user.empty()) {
    // A tile that shows it would be written naming a sequence that is gone.
    const char *detail = user.find("character") != std::string::npos ? "Please modify the character first"
                         : user.find("tile") != std::string::npos    ? "Please modify the tile first"
                                                                     : "Please modify the other sequence first";
    alert(-1, -1, user.c_str(), detail);
    return;
  }
  if (!confirm(-1, -1, "Really delete this animation sequence?", s->name)) return;
  // Losing its name frees the slot. The frame array stays with it until add_sequence takes the
  // slot again.
  drop_text(&s->name);
  current_sequence = 0;
  redraw_sequence();
}

void name_sequence(void) {
  SEQUENCE *s = shown();
  if (!s) return;
  char name[32];
  if (ask_new_name("Enter the new description of the animation", s->name, name, sizeof name)) {
    // The file names a sequence by its name: its users must find it again.
    std::string user = user_of(s);
    // The word test applies only to a sequence in use; one that nobody refers to may take a name
    // that resource_word refuses. The reason doubles as the format for the alert's second line.
    const char *reason = !user.empty() && !resource_word(name) ? "It cannot be called '%s' there" : nullptr;
    for (int i = 0; i < sequence_capacity() && !reason; i++) {
      SEQUENCE *other = &sequence_table[i];
      if (other == s || !other->name || stricmp(other->name, name) != 0) continue;
      // A shared name is refused when either of the two sequences has a user; two unused ones may
      // share it. Taking over the other's user also gives the alert its first line.
      if (user.empty()) user = user_of(other);
      if (!user.empty()) reason = "Another sequence is called '%s'";
    }
    if (reason) {
      char detail[160];
      snprintf(detail, sizeof detail, reason, name);
      alert(-1, -1, user.c_str(), detail);
    } else {
      store_text(&s->name, name, 32);
      // Tiles hold a copy of the name besides the pointer, and that copy has to follow the rename.
      for (int i = 0; i < tile_count && tile_table; i++)
        if (tile_table[i].name && tile_table[i].form == s) snprintf(tile_table[i].seqname, TILE_NAME_SIZE, "%s", name);
    }
  }
  redraw_sequence();
}

// Returns 0 on a cancel with chosen left untouched, else 1, with null for "-".
int choose_sequence(const char *current, SEQUENCE **chosen) {
  return choose_named("Choose an animation:", sequence_table, sequence_capacity(), current, chosen);
}
