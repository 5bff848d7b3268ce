// Handlers of the statements that print on the console and at pixel
// positions, set the text colour, redraw the screen, ask the player for a
// number, a key or a yes/no answer, play sounds, start conversations, and
// the debugging prints and reports.
#include <allegro.h>

#include <cstdint>
#include <cstdio>

#include "kernel/console.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/scriptvars.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

static const char *const THIS_FILE = "pe/pe_vm/pe_ops_text.cpp";

namespace {

void console_text(const char *text) { CON_Printf("%s", text); }

}  // namespace

int print_x = 0, print_y = 0;
int bug_mode = 0;
void (*pe_print_text)(const char *text) = console_text;
void (*pe_print_newline)(void) = CON_Scroll;

int (*hook_pe_input_number)(int initial) = nullptr;
int (*hook_pe_confirm)(const char *question) = nullptr;
int (*hook_pe_wait_key)(void) = nullptr;
void (*hook_pe_talk_to)(const char *file, const char *page) = nullptr;
void (*hook_pe_play_music)(const char *name) = nullptr;
void (*hook_pe_play_sound)(const char *name) = nullptr;
void (*hook_pe_object_sound)(const char *name, OBJECT *object) = nullptr;
void (*hook_pe_fade_out)(void) = nullptr;
void (*hook_pe_fade_in)(void) = nullptr;

namespace {

// The colour that the open BUG 1 stretch found; CON_Bug uses the console's
// one saved-colour slot itself, so the slot alone would give back red.
int framed_colour = 0;
bool framed = false;

bool log_copies(void) { return bug_mode || debugvm; }

// Prints the text (script data: never a format) with its log copy.
void print_plain(const char *text) {
  if (pe_print_text) pe_print_text(text);
  if (log_copies()) ilog_quiet("%s", text);
}

void print_hex(const char *format, uint32_t value) __attribute__((format(printf, 1, 0)));
void print_hex(const char *format, uint32_t value) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  print_plain(text);
}

void take_jump(int32_t offset) { current_vm->ip = current_vm->code + offset; }

void op_print_text(void) {
  const char *text = GET_STRING();
  if (!text && vm_stop) return;
  print_plain(text ? text : "<null>");
}

void op_print_number(void) {
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  char text[16];
  snprintf(text, sizeof text, "%d", pe_read32(number));
  print_plain(text);
}

// A string literal has no 32-bit value of its own: the address of its text
// in the code copy stands for it.
void op_printx(void) {
  if (*current_vm->ip == PE_LITERAL) {
    const char *text = GET_STRING();
    PE_OPS_FETCHED(text);
    print_hex("%08x", static_cast<uint32_t>(pe_address(text)));
    return;
  }
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  print_hex("%08x", static_cast<uint32_t>(pe_read32(value)));
}

void op_printcr(void) {
  if (pe_print_newline) pe_print_newline();
  if (log_copies()) ilog_quiet("\n");
}

void op_cls(void) { CON_Clear(); }

void op_play_music(void) {
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  if (hook_pe_play_music) hook_pe_play_music(name);
}

void op_play_sound(void) {
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  if (hook_pe_play_sound) hook_pe_play_sound(name);
}

void op_object_sound(void) {
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  if (hook_pe_object_sound) hook_pe_object_sound(name, object_in(object));
}

void op_gotoxy(void) {
  int32_t *x = GET_INT();
  PE_OPS_FETCHED(x);
  int32_t *y = GET_INT();
  PE_OPS_FETCHED(y);
  print_x = pe_read32(x);
  print_y = pe_read32(y);
}

void print_at_pen(const char *text) {
  CON_PrintXY(print_x, print_y, text);
  // The pen wraps as the VM's 32-bit sums do.
  print_x = static_cast<int>(static_cast<uint32_t>(print_x) + static_cast<uint32_t>(text_length(font, text)));
}

void op_printxy_number(void) {
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  char text[16];
  snprintf(text, sizeof text, "%d", pe_read32(number));
  print_at_pen(text);
}

void op_printxy_text(void) {
  const char *text = GET_STRING();
  PE_OPS_FETCHED(text);
  print_at_pen(text);
}

void op_textcolour(void) {
  int32_t *red = GET_INT();
  PE_OPS_FETCHED(red);
  int32_t *green = GET_INT();
  PE_OPS_FETCHED(green);
  int32_t *blue = GET_INT();
  PE_OPS_FETCHED(blue);
  CON_SetColour(pe_read32(red), pe_read32(green), pe_read32(blue));
}

void op_redraw_map(void) {
  if (hook_pe_redraw_map) hook_pe_redraw_map();
  Show_Swapscreen();
}

void op_redraw_text(void) {
  CON_Draw();
  Show_Swapscreen();
}

void op_fade_out(void) {
  if (hook_pe_fade_out) hook_pe_fade_out();
}

void op_fade_in(void) {
  if (hook_pe_fade_in) hook_pe_fade_in();
}

void op_input(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  if (hook_pe_input_number) pe_write32(target, hook_pe_input_number(pe_read32(target)));
}

void talk_to(const char *page) {
  const char *file = GET_STRING();
  PE_OPS_FETCHED(file);
  if (!page) {
    page = GET_STRING();
    PE_OPS_FETCHED(page);
  }
  if (hook_pe_talk_to) hook_pe_talk_to(file, page);
}

void op_talk_to_start(void) { talk_to("start"); }
void op_talk_to_page(void) { talk_to(nullptr); }

// Reads the question and the jump; continues when the answer is `yes`.
void confirm(int yes) {
  const char *question = GET_STRING();
  PE_OPS_FETCHED(question);
  int32_t offset = pe_read_jump();
  int answer = hook_pe_confirm ? hook_pe_confirm(question) : 0;
  if ((answer != 0) != (yes != 0)) take_jump(offset);
}

void op_if_confirm(void) { confirm(1); }
void op_if_not_confirm(void) { confirm(0); }

void op_get_key(void) {
  if (hook_pe_wait_key) game_key = hook_pe_wait_key();
}

// The place itself; a place that cannot be had prints as 0.
void op_printaddr(void) {
  int32_t *place = GET_INT();
  if (!place && vm_stop) return;
  print_hex("%-8x", static_cast<uint32_t>(pe_address(place)));
}

void op_bug(void) {
  int32_t *mode = GET_INT();
  PE_OPS_FETCHED(mode);
  bug_mode = pe_read32(mode);
  if (bug_mode == 1) {
    CON_SaveColour();
    framed_colour = console.colour;
    framed = true;
    CON_SetColour(200, 0, 0);
    CON_Bug("Problems in %s\n", last_called_function);
  } else if (bug_mode == 0) {
    // A console line takes the colour of its last text: end the red line
    // before the colour goes back.
    CON_Printf("\n");
    CON_RestoreColour();
    if (framed) console.colour = framed_colour;
    framed = false;
  }
}

void op_status(void) {
  int32_t *request = GET_INT();
  PE_OPS_FETCHED(request);
  switch (int32_t r = pe_read32(request)) {
    case 0: {
      int count = 0;
      for (const ML_NODE *n = ActiveList; n; n = n->next) count++;
      CON_Printf("%d Active objects\n", count);
      break;
    }
    case 1:
      ilog_hook("current = %x\n", static_cast<unsigned>(pe_address(current_object)));
      if (current_object)
        ilog_hook("current = '%s'\n", current_object->name ? current_object->name : "");
      break;
    default:
      CON_Bug("Unknown status request %d\n", r);
      break;
  }
}

}  // namespace

void vm_install_text_handlers(void) {
  vm_dispatch[2] = op_print_text;
  vm_dispatch[3] = op_print_number;
  vm_dispatch[4] = op_printx;
  vm_dispatch[5] = op_printcr;
  vm_dispatch[6] = op_cls;
  vm_dispatch[21] = op_play_music;
  vm_dispatch[22] = op_play_sound;
  vm_dispatch[23] = op_object_sound;
  vm_dispatch[44] = op_gotoxy;
  vm_dispatch[45] = op_printxy_number;
  vm_dispatch[46] = op_printxy_text;
  vm_dispatch[47] = op_textcolour;
  vm_dispatch[62] = op_redraw_map;
  vm_dispatch[63] = op_redraw_text;
  vm_dispatch[70] = op_fade_out;
  vm_dispatch[71] = op_fade_in;
  vm_dispatch[79] = op_input;
  vm_dispatch[84] = op_talk_to_start;
  vm_dispatch[85] = op_talk_to_page;
  vm_dispatch[87] = op_if_confirm;
  vm_dispatch[88] = op_if_not_confirm;
  vm_dispatch[95] = op_get_key;
  vm_dispatch[124] = op_printaddr;
  vm_dispatch[125] = op_bug;
  vm_dispatch[126] = op_status;
}
