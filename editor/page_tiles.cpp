// The Tiles, Roof and Light pages: tables shown as a strip of pictures, to
// which entries are added and from which they are deleted at the end only,
// so that the numbers by which maps name them stay as they are.
#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/filelist.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/page_parts.h"
#include "editor/pages.h"
#include "kernel/datafile.h"
#include "kernel/loaders.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// Edits three tables, each shown as a strip with its own selected entry and first shown entry. A
// page builds its widgets, ties the strip to its redraw through page_strip and then redraws; the
// actions change the selected entry and redraw again. Tiles count from 0 and take their picture
// from a sequence, while roof tiles and lightmaps count from 1 and own an image. The latter two
// share templates for choosing a file, starting a new entry and deleting the last one. They also
// share file_caption and file_field, so their redraws belong to the page that is open.
int selected_tile_entry = 0, first_shown_tile = 0;
// Starts at 1 because entry 0 of the numbered tables is never filled.
int selected_rooftile_entry = 1, first_shown_rooftile = 1;
int selected_lightmap_entry = 1, first_shown_lightmap = 1;

namespace {

// Roof tiles and lightmaps are numbered from 1 and stop at 255.
constexpr int MOST_NUMBERED = 255;

char name_caption[33], desc_caption[33], seq_caption[33], file_caption[33];
char sdx_caption[5], sdy_caption[5];
int solid_copy, blocks_copy, water_copy, stand_copy;
int name_field, desc_field, seq_field, file_field, sdx_field, sdy_field;
int tile_toggles[3], stand_toggle;

// ---- tiles ----

TILE *selected_tile(void) {
  // Bounded by tile_count, not by the table's size, so slots past the end are never edited.
  if (!tile_table || selected_tile_entry < 0 || selected_tile_entry >= tile_count) return nullptr;
  return tile_table[selected_tile_entry].name ? &tile_table[selected_tile_entry] : nullptr;
}

void tile_picture(int entry, int x, int y) {
  const TILE &t = tile_table[entry];
  // The picture is the first frame of the tile's sequence. Any missing link on the way to the
  // image leaves the place undrawn.
  if (t.form && t.form->frame_count > 0 && t.form->frames && t.form->frames[0] && t.form->frames[0]->image)
    draw_rle_sprite(swapscreen, t.form->frames[0]->image, x, y);
}

const PICTURE_STRIP tile_strip = {&selected_tile_entry, &first_shown_tile, 0, [] { return tile_count; }, 17, tile_picture};

void tile_flag(int32_t bit, int *copy) {
  if (TILE *t = selected_tile()) {
    // The flag itself is flipped and the copy derived from it, so the result does not depend on
    // what the copy held before.
    t->flags ^= bit;
    *copy = (t->flags & bit) ? 1 : 0;
  }
  redraw_tiles();
  wait_mouse_release();
}

// The pointer to member lets one function serve both sdx and sdy.
void tile_scroll_step(int32_t TILE::*step) {
  if (TILE *t = selected_tile()) t->*step = input_number(-1, -1, -31, 31, t->*step);
  redraw_tiles();
}

void show_number(char *caption, int field, int value) {
  snprintf(caption, 5, "%-4d", value);
  set_widget_text(field, caption);
}

// ---- roof tiles and lightmaps ----

int rooftile_end(void) { return rooftile_table ? std::max(rooftile_count, 1) : 1; }
// Never below 1, so that a missing or empty table gives the strip the empty range from 1 to 1.
int lightmap_end(void) { return lightmap_table ? std::max(lightmap_count, 1) : 1; }

ROOFTILE *selected_rooftile(void) {
  // A numbered entry is in use while it has a file; it has no name to test.
  if (!rooftile_table || selected_rooftile_entry < 1 || selected_rooftile_entry >= rooftile_count) return nullptr;
  return rooftile_table[selected_rooftile_entry].file ? &rooftile_table[selected_rooftile_entry] : nullptr;
}

LIGHTMAP *selected_lightmap(void) {
  if (!lightmap_table || selected_lightmap_entry < 1 || selected_lightmap_entry >= lightmap_count) return nullptr;
  return lightmap_table[selected_lightmap_entry].file ? &lightmap_table[selected_lightmap_entry] : nullptr;
}

void roof_picture(int entry, int x, int y) {
  if (RLE_SPRITE *image = rooftile_table[entry].image) draw_rle_sprite(swapscreen, image, x, y);
}

void light_picture(int entry, int x, int y) {
  ilog_quiet("%d/%d[%d]\n", entry - first_shown_lightmap, std::min(lightmap_end() - 1, 16), lightmap_count);
  if (BITMAP *image = lightmap_table[entry].image) draw_sprite(swapscreen, image, x, y);
}

const PICTURE_STRIP roof_strip = {&selected_rooftile_entry, &first_shown_rooftile, 1, rooftile_end, 17, roof_picture};
const PICTURE_STRIP light_strip = {&selected_lightmap_entry, &first_shown_lightmap, 1, lightmap_end, 16, light_picture};

// A table that the file had no section for gets one on its first entry.
template <typename T>
void ensure_numbered(T *&table, int &count) {
  if (!table) table = static_cast<T *>(M_get(MAX_ROOFTILES, sizeof(T)));
  // The count includes the unused entry 0, so the first real entry lands in slot 1.
  if (count < 1) count = 1;
}

// A numbered entry's file chosen anew: stored in lower case, its picture
// loaded again; a picture that cannot be read leaves the entry as it was.
template <typename T>
void choose_numbered_file(T *entry, int number, bool lightmap, void (*reload)(T &, int)) {
  if (!entry) return;
  std::string chosen = pick_file("Choose an image file:", image_files, entry->file);
  if (chosen.empty()) return;
  lower_case(chosen.data());
  // Tested before anything is stored, because the reload drops the old image.
  if (!picture_readable(chosen.c_str(), lightmap)) return;
  // Stored before the reload, which is given only the entry and its number and so needs the new
  // file in place.
  store_text(&entry->file, chosen.c_str(), 256);
  reload(*entry, number);
}

// The file a new numbered entry starts from: the last entry's, or, when the
// table holds none (entry 0 is never filled), one the user chooses; empty
// when cancelled.
template <typename T>
std::string next_numbered_file(const T *table, int count) {
  // A count above 1 means that entry 1 exists: with a count of 5 the last entry is 4.
  if (table && count > 1 && table[count - 1].file) return table[count - 1].file;
  std::string file = pick_file("Choose an image file:", image_files, "");
  // After a cancel the text is empty and stays so; the callers test for that.
  lower_case(file.data());
  return file;
}

// The last numbered entry removed; 0 (with the alert) when it is the only one.
template <typename T>
int delete_numbered(T *table, int &count, void (*drop_image)(T &), const PICTURE_STRIP &strip) {
  // Entry 0 counts too, so a count of 2 means that only entry 1 is left.
  if (!table || count <= 2) {
    alert(-1, -1, "You must have at least one tile.", nullptr);
    return 0;
  }
  // Lowered first, which makes the count the index of the entry to remove: from 5 it drops to 4,
  // and entry 4 is cleared.
  count--;
  drop_image(table[count]);
  drop_text(&table[count].file);
  table[count] = T{};
  // Needs the lowered count, since the strip's end function reads it to find the last entry.
  strip_select_last(strip);
  return 1;
}

// Roof images are RLE sprites and lightmaps are bitmaps, and Allegro frees each kind with its own
// function; hence one helper for each table.
void drop_roof_image(ROOFTILE &r) {
  if (r.image) destroy_rle_sprite(r.image);
  r.image = nullptr;
}

void drop_lightmap_image(LIGHTMAP &l) {
  if (l.image) destroy_bitmap(l.image);
  l.image = nullptr;
}

void file_field_caption(const char *file) {
  pad_caption(file_caption, 32, file ? file : "");
  set_widget_text(file_field, file_caption);
}

// The strip's widgets with the selection and scroll actions of one page.
template <const PICTURE_STRIP &strip, void (*redraw)(void)>
void page_strip(void) {
  // The strip and the redraw are template arguments, so the lambdas need no captures. A click that
  // hits no entry skips the redraw, while a scroll button always redraws.
  strip_widgets([] { if (strip_select(strip)) redraw(); }, [] { strip_scroll(strip, -1), redraw(); },
                [] { strip_scroll(strip, 1), redraw(); }, [] { strip_scroll(strip, -10), redraw(); },
                [] { strip_scroll(strip, 10), redraw(); });
}

void end_buttons(GUI_ACTION add, GUI_ACTION remove) {
  add_push_button(32, 80, " Add tile to end ", add, nullptr, nullptr);
  add_push_button(32, 112, " Delete from end ", remove, nullptr, nullptr);
  // The same actions as the two buttons, so key and button cannot drift apart.
  add_hotkey(KEY_A, add);
  add_hotkey(KEY_D, remove);
}

}  // namespace

// ---- tiles ----

void tiles_page(void) {
  if (!open_page(7)) return;
  end_buttons(add_tile_entry, delete_tile_entry);
  const FIELD_ROW fields[] = {
      {"Tile:", 224, 104, 320, 96, name_caption, 32, name_tile, &name_field},
      {"Description:", 192, 136, 320, 128, desc_caption, 32, describe_tile, &desc_field},
      {"Animation sequence:", 192, 168, 320, 160, seq_caption, 32, choose_tile_sequence, &seq_field},
      {"Scrolling direction:", 32, 296, 256, 288, sdx_caption, 4, [] { tile_scroll_step(&TILE::sdx); }, &sdx_field},
      {nullptr, 0, 0, 384, 288, sdy_caption, 4, [] { tile_scroll_step(&TILE::sdy); }, &sdy_field},
  };
  add_field_rows(fields, col_white);
  const TOGGLE_ROW toggles[] = {
      {"Is it solid:", 32, 144, 192, [] { tile_flag(TILE_SOLID, &solid_copy); }, &solid_copy, &tile_toggles[0]},
      {"Does it block light:", 32, 208, 224, [] { tile_flag(TILE_BLOCKLIGHT, &blocks_copy); }, &blocks_copy,
       &tile_toggles[1]},
      {"Is it water:", 32, 208, 256, [] { tile_flag(TILE_WATER, &water_copy); }, &water_copy, &tile_toggles[2]},
  };
  add_toggle_rows(toggles);
  // The strip and the fields above must exist before the redraw, which writes to their widgets.
  page_strip<tile_strip, redraw_tiles>();
  redraw_tiles();
}

// Without a selected tile the toggles read 0, the steps 0 and the texts blank, so nothing of a
// former selection stays in the fields.
void redraw_tiles(void) {
  TILE *t = selected_tile();
  solid_copy = t && (t->flags & TILE_SOLID) ? 1 : 0;
  blocks_copy = t && (t->flags & TILE_BLOCKLIGHT) ? 1 : 0;
  water_copy = t && (t->flags & TILE_WATER) ? 1 : 0;
  for (int w : tile_toggles) draw_button(w);
  show_number(sdx_caption, sdx_field, t ? t->sdx : 0);
  show_number(sdy_caption, sdy_field, t ? t->sdy : 0);
  pad_caption(name_caption, 32, t ? t->name : "");
  set_widget_text(name_field, name_caption);
  pad_caption(desc_caption, 32, t ? t->desc : "");
  set_widget_text(desc_field, desc_caption);
  // seqname may fill its array without a terminator; the extra zeroed byte ends the text.
  char seqname[TILE_NAME_SIZE + 1] = {};
  if (t) memcpy(seqname, t->seqname, TILE_NAME_SIZE);
  pad_caption(seq_caption, 32, seqname);
  set_widget_text(seq_field, seq_caption);
  strip_draw(tile_strip);
}

void name_tile(void) {
  TILE *t = selected_tile();
  if (!t) return;
  char name[32];
  // An emptied name could not be written: the tile keeps its name.
  if (ask_new_name("Enter the new name of the tile:", t->name, name, sizeof name)) store_text(&t->name, name, 33);
  redraw_tiles();
}

void describe_tile(void) {
  TILE *t = selected_tile();
  if (!t) return;
  // input_text writes into the buffer it is given, so a description that is not the entry's own is
  // first moved into a buffer of 4096 bytes, well above the 1024 passed below.
  if (!t->desc || !resource_owned(t->desc)) store_text(&t->desc, t->desc ? t->desc : "", 4096);
  input_text(-1, -1, "Enter the full description of the tile:", 1024, t->desc);
  redraw_tiles();
}

void choose_tile_sequence(void) {
  TILE *t = selected_tile();
  if (!t) return;
  // Upper case only for the preset: a cancelled choice leaves the tile alone.
  char preset[TILE_NAME_SIZE + 1] = {};
  memcpy(preset, t->seqname, TILE_NAME_SIZE);
  upper_case(preset);
  SEQUENCE *chosen = nullptr;
  // The choice "-" gives null and changes nothing, so a tile cannot lose its sequence here.
  if (choose_sequence(preset[0] ? preset : nullptr, &chosen) && chosen) {
    // The tile keeps its own copy of the name; a cut one would name nothing.
    if (strlen(chosen->name) >= TILE_NAME_SIZE) {
      alert(-1, -1, "This sequence's name is too long for a tile:", chosen->name);
      redraw_tiles();
      return;
    }
    // Only the first frame is measured, the one the strip shows. A size other than 32x32 needs the
    // user's consent.
    const SPRITE *first = chosen->frame_count > 0 && chosen->frames ? chosen->frames[0] : nullptr;
    if (first && (first->w != 32 || first->h != 32) &&
        !confirm(-1, -1, "This object is not 32x32 and may crash the program.", "Are you sure you want to use it?")) {
      redraw_tiles();
      return;
    }
    // seqname, form and slen describe the same sequence and have to change together.
    snprintf(t->seqname, TILE_NAME_SIZE, "%s", chosen->name);
    t->form = chosen;
    t->slen = chosen->frame_count;
    t->sdir = 1;
    t->sptr = 0;
  }
  redraw_tiles();
}

void add_tile_entry(void) {
  if (!tile_table || tile_count >= MAX_TILES) {
    alert(-1, -1, "No more space for tiles allocated.", "Edit the entry for MAX_TILES in 'marvolin.ini'");
    return;
  }
  TILE &t = tile_table[tile_count];
  // Emptied before filling, so that whatever is not copied below starts from its default.
  t = TILE{};
  if (tile_count > 0) {
    // The texts are copied into buffers of the new tile's own, because deleting a tile frees them;
    // the sequence is shared by pointer. Flags and scroll steps are not taken over.
    const TILE &previous = tile_table[tile_count - 1];
    t.name = new_text(33, previous.name);
    t.desc = new_text(4096, previous.desc);
    memcpy(t.seqname, previous.seqname, TILE_NAME_SIZE);
    t.form = previous.form;
    t.slen = previous.slen;
    t.sdir = 1;
  } else {
    // Nothing to copy: a tile of its own that the user names.
    t.name = new_text(33, "NONE");
    t.desc = new_text(4096, "");
  }
  // Raised last, once the entry is complete. The selection stays where it was.
  tile_count++;
  redraw_tiles();
  wait_mouse_release();
}

void delete_tile_entry(void) {
  // Tiles start at 0, so a count of 1 is the last one; the numbered tables stop at 2.
  if (tile_count <= 1) {
    alert(-1, -1, "You must have at least one tile.", nullptr);
    return;
  }
  tile_count--;
  TILE &t = tile_table[tile_count];
  drop_text(&t.name);
  drop_text(&t.desc);
  // Clears form without freeing it, as the sequence belongs to sequence_table.
  t = TILE{};
  strip_select_last(tile_strip);
  redraw_tiles();
  wait_mouse_release();
}

// ---- roof tiles ----

void roof_page(void) {
  if (!open_page(8)) return;
  end_buttons(add_roof_entry, delete_roof_entry);
  add_field_row({"Roof tile image:", 224, 104, 320, 96, file_caption, 32, choose_roof_file, &file_field},
                col_white);
  gui_text(32, 288, "Draw roof when the player stands underneath:", col_white);
  // redraw_roof first sets stand_copy from the entry, so the flip starts from the stored value: a
  // solid of 1 gives a copy of 1, which becomes 0 and is written back.
  stand_toggle = add_toggle(392, 280, " Yes ", [] {
    redraw_roof();
    if (ROOFTILE *r = selected_rooftile()) {
      stand_copy = !stand_copy;
      r->solid = stand_copy;
    }
    wait_mouse_release();
  }, nullptr, nullptr, &stand_copy);
  set_widget_alt_text(stand_toggle, " No  ");
  page_strip<roof_strip, redraw_roof>();
  redraw_roof();
}

void redraw_roof(void) {
  ROOFTILE *r = selected_rooftile();
  // Reduced to 0 or 1, whatever nonzero value solid holds.
  stand_copy = r && r->solid ? 1 : 0;
  draw_button(stand_toggle);
  file_field_caption(r ? r->file : nullptr);
  strip_draw(roof_strip);
}

void choose_roof_file(void) {
  // The type is given explicitly because the compiler cannot deduce it from a lambda. The old
  // image is dropped before LoadTile puts a new one in its place.
  choose_numbered_file<ROOFTILE>(selected_rooftile(), selected_rooftile_entry, false, [](ROOFTILE &r, int n) {
    drop_roof_image(r);
    LoadTile(n);
  });
  redraw_roof();
}

void add_roof_entry(void) {
  // The count is one past the last entry, so 256 means that entries 1 to 255 are all taken.
  if (rooftile_table && rooftile_count > MOST_NUMBERED) {
    alert(-1, -1, "There is a maximum of 255 roof tiles.", nullptr);
    return;
  }
  std::string file = next_numbered_file(rooftile_table, rooftile_count);
  // A cancel or an unreadable picture ends here, before a table is made or the count touched.
  if (file.empty() || !picture_readable(file.c_str(), false)) {
    redraw_roof();
    return;
  }
  // Read before the slot is filled: the new tile takes the setting of the last one, or 1 when it
  // is the first.
  int solid = rooftile_table && rooftile_count > 1 ? rooftile_table[rooftile_count - 1].solid : 1;
  ensure_numbered(rooftile_table, rooftile_count);
  int n = rooftile_count;
  ROOFTILE &r = rooftile_table[n];
  r = ROOFTILE{};
  // The file has to be in the entry before LoadTile, which receives only the number.
  r.file = new_text(256, file.c_str());
  r.solid = solid;
  LoadTile(n);
  rooftile_count++;
  redraw_roof();
  wait_mouse_release();
}

void delete_roof_entry(void) {
  if (!delete_numbered(rooftile_table, rooftile_count, drop_roof_image, roof_strip)) return;
  redraw_roof();
  wait_mouse_release();
}

// ---- lightmaps ----

void light_page(void) {
  if (!open_page(9)) return;
  end_buttons(add_lightmap_entry, delete_lightmap_entry);
  // Uses the same caption and field variable as the roof page; opening this page makes them refer
  // to its own widget.
  add_field_row({"Lightmap image:", 224, 104, 320, 96, file_caption, 32, choose_lightmap_file, &file_field},
                col_white);
  page_strip<light_strip, redraw_light>();
  redraw_light();
}

void redraw_light(void) {
  LIGHTMAP *l = selected_lightmap();
  file_field_caption(l ? l->file : nullptr);
  strip_draw(light_strip);
}

void choose_lightmap_file(void) {
  choose_numbered_file<LIGHTMAP>(selected_lightmap(), selected_lightmap_entry, true, [](LIGHTMAP &l, int n) {
    // LoadLightmap stores a new bitmap in the entry, so the old one is freed first.
    drop_lightmap_image(l);
    LoadLightmap(n);
  });
  redraw_light();
}

void add_lightmap_entry(void) {
  // The same limit as for roof tiles: a count of 256 means 255 entries.
  if (lightmap_table && lightmap_count > MOST_NUMBERED) {
    alert(-1, -1, "There is a maximum of 255 lightmap tiles.", nullptr);
    return;
  }
  std::string file = next_numbered_file(lightmap_table, lightmap_count);
  if (file.empty()) {
    redraw_light();
    return;
  }
  // The bitmap read here becomes the entry's image, so the file is not loaded a second time as it
  // is for a roof tile. Reading it before ensure_numbered leaves the table alone on failure.
  BITMAP *image = read_picture_or_alert(file.c_str(), true);
  if (!image) return;
  ensure_numbered(lightmap_table, lightmap_count);
  LIGHTMAP &l = lightmap_table[lightmap_count];
  l.file = new_text(256, file.c_str());
  // The entry owns the bitmap from here on; drop_lightmap_image destroys it.
  l.image = image;
  lightmap_count++;
  redraw_light();
  wait_mouse_release();
}

void delete_lightmap_entry(void) {
  // On a refusal the alert has been shown and nothing has changed, so no redraw is needed.
  if (!delete_numbered(lightmap_table, lightmap_count, drop_lightmap_image, light_strip)) return;
  redraw_light();
  wait_mouse_release();
}
