// The keyword table, written once in a compact form (one line per group of
// synonyms) and expanded at compile time into one row per signature.
//
// A source line names synonyms that share their rows, then for each opcode
// its signatures ("8: [oO]=[0oOc], a=n; 9: ..."). A bracketed group stands
// for each of its letters, a signature with several groups for every
// combination (the last group varying fastest), and a dash ("—") for the empty
// signature. Row order matters: pass 2 takes the first row that fits.
#include "pe/pe_keywords.h"

#include <array>
#include <cctype>
#include <string>
#include <unordered_map>
#include <cstring>

#include "orvalib/strlib.h"

namespace {

// How the operand count of a line's rows is made.
enum PE_ROWKIND : uint8_t {
  PE_ROW_PLAIN,   // one per letter that emits an operand
  PE_ROW_JUMP,    // the same and the jump operand
  PE_ROW_FOR,     // the same, the state byte and the jump operand
  PE_ROW_NOCODE,  // statements that compile to no statement of their own
  PE_ROW_FIXUP,   // fixup_locals
};

// A keyword line may fill all four places; with fewer, the rest are null and synonyms() stops at
// the first null.
#define PE_MAX_SYNONYMS 4

// The defaults describe an ordinary statement, so such a line gives only its keywords and
// signatures. The letters pointer and the by_name emitter belong together: without the letters,
// by_name is not used.
struct PE_KEYWORD_LINE {
  const char *keywords[PE_MAX_SYNONYMS];
  const char *signatures;
  PE_ROWKIND kind = PE_ROW_PLAIN;
  PE_DECLARE declare = PE_DECLARE_NONE;
  PE_EMIT emit = PE_EMIT_GENERIC;
  // Rows that hold one of these letters name something by a quoted name
  // and use by_name instead of emit.
  const char *by_name_letters = nullptr;
  PE_EMIT by_name = PE_EMIT_NONE;
};

// Each line becomes a block of rows per synonym. Within a block, narrower signatures that should
// win must stand before wider ones, since the first fit is taken. Several keywords may share an
// opcode, as "let" and "p_let" do, but a keyword split over two lines would be found only by its
// first.
constexpr PE_KEYWORD_LINE pe_keyword_source[] = {
    {{"ret", "return", "finish"}, "0: —"},
    {{"callvrm", "call_vrm"}, "1: [iIav]"},
    {{"print"}, "2: [sSP]; 3: [niIa]"},
    {{"printx"}, "4: [iIaoOtsS]"},
    {{"printcr", "newline"}, "5: —"},
    {{"cls", "clear", "clearline"}, "6: —"},
    {{"call"}, "7: [faiIsSc]",
     PE_ROW_PLAIN, PE_DECLARE_NONE, PE_EMIT_GENERIC, "sSc", PE_EMIT_CALL_BY_NAME},
    {{"function"}, "0: l", PE_ROW_NOCODE, PE_DECLARE_FUNCTION, PE_EMIT_NEWFUNC},
    {{"end"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_END, PE_EMIT_ENDFUNC},
    {{"local"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_LOCAL, PE_EMIT_NOTHING},
    {{"endlocal"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_ENDLOCAL, PE_EMIT_NOTHING},
    {{"const", "constant"}, "0: l=n", PE_ROW_NOCODE, PE_DECLARE_CONST, PE_EMIT_NOTHING},
    {{"integer", "int"}, "0: l; 0: l=n", PE_ROW_NOCODE, PE_DECLARE_INTEGER, PE_EMIT_NOTHING},
    {{"integer_array", "int_array"}, "0: a",
     PE_ROW_NOCODE, PE_DECLARE_INTEGER_ARRAY, PE_EMIT_NOTHING},
    {{"string"}, "0: l", PE_ROW_NOCODE, PE_DECLARE_STRING, PE_EMIT_NOTHING},
    {{"string_array"}, "0: b", PE_ROW_NOCODE, PE_DECLARE_STRING_ARRAY, PE_EMIT_NOTHING},
    {{"object"}, "0: o", PE_ROW_NOCODE, PE_DECLARE_OBJECT, PE_EMIT_NOTHING},
    {{"object_array"}, "0: c", PE_ROW_NOCODE, PE_DECLARE_OBJECT_ARRAY, PE_EMIT_NOTHING},
    {{"tile"}, "0: t", PE_ROW_NOCODE, PE_DECLARE_TILE, PE_EMIT_NOTHING},
    {{"let"},
     "8: [oO]=[0oOc], [iI]=[niI], a=n, c=[oOc], P=[PS], S=P, t=[t0]; "
     "9: i=[iI]pn, i=[niI]pi, i=[niI]pI, I=[iI]pn, I=[niI]pi, I=[niI]pI"},
    {{"add"}, "10: [iIa]p[niIa]"},
    {{"p_let"}, "8: [iI]=[oOc], [oOc]=[iI]"},
    {{"label"}, "0: l", PE_ROW_NOCODE, PE_DECLARE_LABEL, PE_EMIT_LABEL},
    {{"goto"}, "11: l", PE_ROW_JUMP, PE_DECLARE_NONE, PE_EMIT_GOTO},
    {{"if"}, "16: [iI]; 17: [iI]; 12: [iI]p[niI]; 14: [oOc]e[oOc]; 15: [oOc]E[oOc]; 13: [oO]??s",
     PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"and"}, "16: [iI]; 17: [iI]; 12: [iI]p[niI]; 14: [oOc]e[oOc]; 15: [oOc]E[oOc]; 13: [oOc]??s",
     PE_ROW_JUMP, PE_DECLARE_AND, PE_EMIT_AND},
    {{"or"}, "16: [iI]; 17: [iI]; 12: [iI]p[niI]; 14: [oOc]e[oOc]; 15: [oOc]E[oOc]; 13: [oOc]??s",
     PE_ROW_JUMP, PE_DECLARE_OR, PE_EMIT_OR},
    {{"if_exist", "if_exists"}, "16: [oOtc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_not_exist", "if_not_exists"}, "17: [oOtc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"else"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_ELSE, PE_EMIT_ELSE},
    {{"endif"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_ENDIF, PE_EMIT_ENDIF},
    {{"for"}, "18: [iIa]=[niI]?[niIa]", PE_ROW_FOR, PE_DECLARE_FOR, PE_EMIT_FOR},
    {{"next"}, "0: —; 0: ?", PE_ROW_NOCODE, PE_DECLARE_NEXT, PE_EMIT_NEXT},
    {{"do"}, "0: —", PE_ROW_NOCODE, PE_DECLARE_DO, PE_EMIT_DO},
    {{"while"}, "93: [iI]p[niI], [oOc]p[oOc0]; 92: [niIaoOc]",
     PE_ROW_JUMP, PE_DECLARE_WHILE, PE_EMIT_WHILE},
    {{"continue"}, "11: —", PE_ROW_JUMP, PE_DECLARE_NONE, PE_EMIT_CONTINUE},
    {{"break"}, "94: —"},
    {{"search_inside"}, "19: [oOc]?f"},
    {{"list_after"}, "20: [oOc]?f"},
    {{"create"}, "24: [oOc]=s; 25: [oOc]=[SP]",
     PE_ROW_PLAIN, PE_DECLARE_NONE, PE_EMIT_GENERIC, "s", PE_EMIT_TEMPLATE_BY_NAME},
    {{"destroy"}, "26: [oOc]"},
    {{"set_darkness"}, "27: [iI]"},
    {{"play_music"}, "21: s"},
    {{"play_sound"}, "22: s"},
    {{"object_sound"}, "23: [sSP][oOc]"},
    {{"set_flag"}, "32: [oOc]n=[niI]"},
    {{"get_flag"}, "33: [iI]=[oOc]n"},
    {{"reset_flag"}, "40: [oOc]n"},
    {{"if_flag"}, "28: [oOc]n; 30: tn", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_not_flag"}, "29: [oOc]n; 31: tn", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"move_object"}, "41: [oOc]?[niI][niI]"},
    {{"transfer_object"}, "42: [oOc]?[niI][niI]"},
    {{"show_object"}, "43: [oOc][niI][niI]"},
    {{"gotoxy"}, "44: [niI][niI]"},
    {{"printxy"}, "46: [sSP]; 45: [niI]"},
    {{"textcolour", "textcolor", "text_colour", "text_color"}, "47: nnn"},
    {{"set_sequence"}, "48: [oOc][siI]; 49: [oOc][SP]",
     PE_ROW_PLAIN, PE_DECLARE_NONE, PE_EMIT_GENERIC, "s", PE_EMIT_SEQUENCE_BY_NAME},
    {{"lightning"}, "50: n"},
    {{"bestname", "best_name"}, "51: [oOc]P"},
    {{"get_object"}, "52: [oOc]?[niI][niI]"},
    {{"get_tile"}, "55: t?[niI][niI]"},
    {{"get_solid_object"}, "53: [oOc]?[niI][niI]"},
    {{"get_first_object"}, "54: [oOc]?[niI][niI]"},
    {{"get_object_below"}, "56: [oOc]=[oOc]"},
    {{"change"}, "57: [oOc]=[siI]; 58: [oOc]=S",
     PE_ROW_PLAIN, PE_DECLARE_NONE, PE_EMIT_GENERIC, "s", PE_EMIT_TEMPLATE_BY_NAME},
    {{"replace"}, "59: [oOc]=[siI]; 60: [oOc]=S",
     PE_ROW_PLAIN, PE_DECLARE_NONE, PE_EMIT_GENERIC, "s", PE_EMIT_TEMPLATE_BY_NAME},
    {{"set_direction"}, "61: [oOc]?[niI]"},
    {{"redraw_text"}, "63: —"},
    {{"redraw_map"}, "62: —"},
    {{"move_from_pocket"}, "66: [oO]?[oO]?[niI][niI]"},
    {{"force_from_pocket"}, "67: [oO]?[oO]?[niI][niI]"},
    {{"move_to_pocket"}, "64: [oO]?[oO]"},
    {{"transfer_to_pocket"}, "65: [oO]?[oO]"},
    {{"spill"}, "68: [oO]; 69: o[ni]n, o[niI]i, o[iI]I, O[ni]n, O[niI]i, O[iI]I"},
    {{"fade_out"}, "70: —"},
    {{"fade_in"}, "71: —"},
    {{"move_to_top"}, "72: [oO]"},
    {{"move_to_bottom", "move_to_floor"}, "73: [oO]"},
    {{"check_hurt"}, "75: [oO]"},
    {{"if_line_of_sight"}, "74: [oO][oO]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_solid"}, "76: [niI][niI]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"set_pflag"}, "34: [oO]n=[niI]"},
    {{"get_pflag"}, "35: [iI]=[oO]n"},
    {{"set_user_flag"}, "36: [sS]=[niI]"},
    {{"get_user_flag"}, "37: [iI]=[sS]"},
    {{"get_local"}, "39: [iI]=[oO][sS]"},
    {{"set_local"}, "38: [oO][sS]=[niI]"},
    {{"get_weight"}, "77: [iI]=[oO]"},
    {{"get_bulk"}, "78: [iI]=[oO]"},
    {{"if_in_pocket"}, "80: [oOc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_not_in_pocket"}, "81: [oOc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"resync_everything"}, "82: —"},
    {{"resume_schedule"}, "83: [oOc]"},
    {{"talk_to"}, "84: [sS]; 85: [sS][sS]"},
    {{"random"}, "86: [iIa]?[niIa][niIa]"},
    {{"if_confirm", "if_getYN"}, "87: [sS]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_not_confirm", "if_not_getYN"}, "88: [sS]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"restart", "restart_game"}, "89: —"},
    {{"scroll_tile"}, "90: [niI][niI][niI]; 91: [sS][niI][niI]"},
    {{"scroll_tile_number"}, "90: [niI][niI][niI]"},
    {{"get_input", "get_key", "getkey"}, "95: —"},
    {{"get_VRMname"}, "96: P=[iI]"},
    {{"get_funcname"}, "97: P=[iI]"},
    {{"start_action"}, "98: [oOc]?[fiI]; 99: [oOc]?[sS]; 100: [oOc]?f?[oO]; 101: [oOc]?[sS]?[oOc]"},
    {{"do_action"}, "98: [oOc]?[fiI]; 99: [oOc]?[sS]; 100: [oOc]?f?[oOc]"},
    {{"start_activity"},
     "98: [oOc]?[fiI]; "
     "99: [oOc]?[sS]; "
     "100: [oOc]?f?[oOc]; "
     "101: [oOc]?[sS]?[oOc]"},
    {{"do_activity"}, "98: [oOc]?f; 100: [oOc]?f?[oOc]"},
    {{"stop_action", "stop_activity"}, "102: [oOc]"},
    {{"resume_action", "resume_activity", "last_action", "last_activity"}, "103: [oOc]"},
    {{"find_container", "find_pocket"}, "104: [oOc]?[oOc]; 104: [oOc]??[oOc]"},
    {{"set_leader"}, "105: [oOc][fiI][fiI]"},
    {{"set_member", "set_player"}, "106: [oOc][fiI]"},
    {{"add_member"}, "107: [oOc]"},
    {{"del_member"}, "108: [oOc]"},
    {{"move_towards"}, "109: [oOc][oOc]"},
    {{"move_towards4"}, "110: [oOc][oOc]"},
    {{"wait"}, "112: [niIa]"},
    {{"wait_for_animation"}, "111: [oOc]"},
    {{"if_onscreen"}, "113: [oOc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"if_not_onscreen"}, "114: [oOc]", PE_ROW_JUMP, PE_DECLARE_IF, PE_EMIT_IF},
    {{"input"}, "79: [iIa]"},
    {{"take"}, "115: [niIa][sSP]?[oOc]"},
    {{"move"}, "116: [niIa][sS]?[oOc]?[oOc]"},
    {{"count"}, "117: [iIa]=[sSP]?[oOc]"},
    {{"copy_schedule"}, "118: [oOc]?[oOc]"},
    {{"for_all_onscreen"}, "119: f"},
    {{"check_time"}, "120: —"},
    {{"find_nearest"}, "121: [oOc]=[sS]?[oOc]"},
    {{"find_tag"}, "122: [oOc]=[sS][niIa]"},
    {{"light_tag"}, "123: [niIa]=[niIa]"},
    {{"printaddr"}, "124: [iIoOc]"},
    {{"BUG"}, "125: n"},
    {{"dump_vm"}, "253: —"},
    {{"move_party_to"}, "127: [oOc]"},
    {{"move_party_from"}, "128: [oOc]?[niIa][niIa]"},
    {{"status"}, "126: n"},
    {{"no_operation"}, "254: —"},
    {{"fixup_locals"}, "255: —", PE_ROW_FIXUP, PE_DECLARE_NONE, PE_EMIT_NONE},
};

// A character outside this set ends a signature, so a new letter must be added here before the
// table can use it; otherwise the expansion stops the build.
constexpr const char PE_LETTERS[] = "niotPfsIOSabcpe=E0vl?";
// The dash is several bytes long in UTF-8, so it is matched as a string and not as a character.
constexpr const char PE_DASH[] = "\u2014";  // the empty signature

// Not constexpr: reaching it while the table is expanded stops the build.
void pe_source_fault(const char *) {}

// The terminator itself never matches, because the loop ends on it.
constexpr bool has_char(const char *text, char c) {
  for (; *text; text++)
    if (*text == c) return true;
  return false;
}

constexpr bool is_letter(char c) { return c != '\0' && has_char(PE_LETTERS, c); }

// A text shorter than the prefix is refused at its terminator, so nothing is read past its end.
constexpr bool starts_with(const char *text, const char *prefix) {
  for (; *prefix; text++, prefix++)
    if (*text != *prefix) return false;
  return true;
}

constexpr const char *skip_spaces(const char *p) {
  while (*p == ' ') p++;
  return p;
}

// One position of a signature: the letters it may take.
struct Choice {
  // Points into the signature text, at the first letter of a group or at the single letter. It is
  // not terminated after the group; only count bounds it.
  const char *letters;
  int count;
};

// One signature before its groups are expanded. Zero positions is valid and stands for a statement
// without operands.
struct Signature {
  int opcode;
  int positions;
  Choice choice[PE_MAX_LETTERS];
};

// Reads the signature at p into sig; returns the text after it.
constexpr const char *read_signature(const char *p, Signature &sig) {
  // The caller reuses one Signature, so the old positions are dropped first; the opcode is left as
  // the caller set it.
  sig.positions = 0;
  p = skip_spaces(p);
  // The sizeof counts the terminator, hence the 1 taken off to step just past the dash.
  if (starts_with(p, PE_DASH)) return p + sizeof(PE_DASH) - 1;
  while (is_letter(*p) || *p == '[') {
    if (sig.positions == PE_MAX_LETTERS) pe_source_fault("signature too long");
    Choice &c = sig.choice[sig.positions++];
    if (*p == '[') {
      c.letters = ++p;
      c.count = 0;
      while (is_letter(*p)) p++, c.count++;
      // Both an empty group and a character that is no letter end up here, since the loop above
      // halts at the first non-letter.
      if (*p != ']' || c.count == 0) pe_source_fault("bad letter group");
      p++;
    } else {
      c.letters = p++;
      c.count = 1;
    }
  }
  // A missing signature must be written as a dash, so that a forgotten one is not taken for a
  // statement without operands.
  if (sig.positions == 0) pe_source_fault("empty signature");
  return p;
}

// Calls f(sig) for every signature of a line, in order.
template <class F>
constexpr void each_signature(const char *p, F f) {
  // One Signature serves the whole line, so f must use it during the call and not keep the
  // reference.
  Signature sig{};
  for (;;) {
    p = skip_spaces(p);
    if (*p < '0' || *p > '9') pe_source_fault("opcode expected");
    sig.opcode = 0;
    while (*p >= '0' && *p <= '9') sig.opcode = sig.opcode * 10 + (*p++ - '0');
    if (*p++ != ':') pe_source_fault("':' expected");
    // A comma keeps the opcode and a semicolon brings a new one: "2: [sSP]; 3: [niIa]" calls f
    // once with opcode 2 and once with 3, while "a=n, c=[oOc]" after "8:" calls it twice with 8.
    for (;;) {
      p = skip_spaces(read_signature(p, sig));
      f(sig);
      if (*p != ',') break;
      p++;
    }
    if (*p == '\0') return;
    if (*p++ != ';') pe_source_fault("';' expected");
  }
}

// The product of the group sizes: "[iI]p[niI]" gives 2 * 1 * 3 = 6. A dash has no positions and
// gives 1, so it still makes a row.
constexpr int combinations(const Signature &sig) {
  int n = 1;
  for (int i = 0; i < sig.positions; i++) n *= sig.choice[i].count;
  return n;
}

constexpr int synonyms(const PE_KEYWORD_LINE &line) {
  int n = 0;
  while (n < PE_MAX_SYNONYMS && line.keywords[n]) n++;
  return n;
}

// Counts with the same parser that expand() uses, so the array size and the rows written agree.
// For "callvrm" and "call_vrm" with "[iIav]" it adds 4 * 2 = 8.
constexpr int count_rows() {
  int rows = 0;
  for (const PE_KEYWORD_LINE &line : pe_keyword_source) {
    int per_keyword = 0;
    each_signature(line.signatures,
                   [&](const Signature &sig) { per_keyword += combinations(sig); });
    rows += per_keyword * synonyms(line);
  }
  return rows;
}

// The size has to be known before expand() can name its return type, which is why the source is
// walked twice.
constexpr int PE_ROWS = count_rows();

// Counts what a statement's opcode is followed by. The row "ipn" of IF has three operand letters
// and the jump, so 4; "i=n?n" of FOR has three, the state byte and the jump, so 5; "l" of GOTO has
// only the jump, so 1.
constexpr int operand_count(PE_ROWKIND kind, const char *letters) {
  if (kind == PE_ROW_NOCODE) return 0;
  if (kind == PE_ROW_FIXUP) return 255;
  int n = 0;
  // The five letters listed emit no operand of their own, but the operator letter p does count.
  for (const char *p = letters; *p; p++)
    if (!has_char("eE=?l", *p)) n++;
  if (kind == PE_ROW_JUMP) n += 1;
  if (kind == PE_ROW_FOR) n += 2;
  return n;
}

// One line can mix both emitters: for "create", the row "o=s" contains s and gets
// PE_EMIT_TEMPLATE_BY_NAME, while "o=S" stays with the generic one.
constexpr PE_EMIT row_emit(const PE_KEYWORD_LINE &line, const char *letters) {
  if (line.by_name_letters)
    for (const char *p = letters; *p; p++)
      if (has_char(line.by_name_letters, *p)) return line.by_name;
  return line.emit;
}

// The nesting sets the row order: line, synonym, signature, combination. All rows of one keyword
// are therefore adjacent, which pe_keyword_last_row relies on.
constexpr std::array<PEKEYWORD, PE_ROWS + 1> expand() {
  std::array<PEKEYWORD, PE_ROWS + 1> table{};
  int row = 0;
  for (const PE_KEYWORD_LINE &line : pe_keyword_source) {
    for (int k = 0; k < synonyms(line); k++) {
      each_signature(line.signatures, [&](const Signature &sig) {
        int total = combinations(sig);
        for (int n = 0; n < total; n++) {
          // A write past the array is not a constant expression, so a wrong count would stop the
          // build rather than damage memory.
          PEKEYWORD &r = table[row++];
          // Every row of a synonym gets the same pointer, not just equal text; pe_keyword_last_row
          // compares these pointers.
          r.keyword = line.keywords[k];
          r.opcode = sig.opcode;
          // The combination's digits, the last position the fastest.
          int rest = n;
          // For "[iI]p[niI]" and n = 4, the last position takes 4 % 3 = 1, "i", and leaves 1; "p"
          // has a single choice and leaves 1; the first takes 1 % 2 = 1, "I". The row is "Ipi".
          for (int i = sig.positions - 1; i >= 0; i--) {
            r.letters[i] = sig.choice[i].letters[rest % sig.choice[i].count];
            rest /= sig.choice[i].count;
          }
          // The letters become a C string here, and row_emit and operand_count below read them up
          // to this terminator.
          r.letters[sig.positions] = '\0';
          r.emit = row_emit(line, r.letters);
          r.declare = line.declare;
          r.operand_count = operand_count(line.kind, r.letters);
        }
      });
    }
  }
  // Loops over the table stop at this null keyword, and it lets pe_keyword_last_row look one row
  // past the last real one.
  table[row] = PEKEYWORD{};  // the end row: null keyword
  return table;
}

constexpr std::array<PEKEYWORD, PE_ROWS + 1> pe_keyword_table = expand();

// Any edit that adds or drops a row must change this number too, so a letter lost by accident
// stops the build.
static_assert(PE_ROWS == 1450, "the keyword table has 1450 rows");

}  // namespace

const PEKEYWORD *const pe_keywords = pe_keyword_table.data();
const int pe_keyword_rows = PE_ROWS;

// The row of the statement at hand, read by the emitters in pe_control.cpp for its letters. It is
// -1 until a keyword has been found, so they must not run before that.
int pe_current_row = -1;

// First rows by lower-case keyword, built on first use.
static const std::unordered_map<std::string, int> &first_rows(void) {
  // A function-local static is built once, on the first call, and later lookups share it.
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> rows;
    for (int i = 0; pe_keywords[i].keyword; i++) {
      std::string key = pe_keywords[i].keyword;
      // The cast matters: tolower is undefined for negative values, which a plain char above 127
      // can have.
      for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // emplace keeps the entry that is there already, so the lowest row of a keyword wins.
      rows.emplace(key, i);
    }
    return rows;
  }();
  return index;
}

// Finds a keyword in any case, so "bug" finds "BUG". A null or unknown keyword gives -1 and leaves
// pe_current_row as it was.
int pe_first_row(const char *keyword) {
  if (!keyword) return -1;
  std::string key = keyword;
  for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const auto &rows = first_rows();
  auto at = rows.find(key);
  if (at == rows.end()) return -1;
  // The lookup also selects the row, a side effect that callers who only want the index must allow
  // for.
  pe_current_row = at->second;
  return at->second;
}

// Gives the end of the block that holds the row, inclusive. For "print", with 3 and 4
// combinations, that is the first row plus 6. A row outside the table gives -1.
int pe_keyword_last_row(int first) {
  if (first < 0 || first >= pe_keyword_rows) return -1;
  // The rows of one keyword share its text.
  int last = first;
  while (pe_keywords[last + 1].keyword == pe_keywords[first].keyword) last++;
  return last;
}

// Describes an opcode by the first row that has it: the operand count in byte 0 and the keyword
// from byte 1 on. For opcode 8 that is "let" with a count of 2, though other rows share the
// opcode. The result is in a temporary buffer, so use it soon.
const char *pe_opcode_row(int opcode) {
  char *text = strtemp();
  for (int i = 0; pe_keywords[i].keyword; i++)
    if (pe_keywords[i].opcode == opcode) {
      // The count is stored as one char, so a value of 255 must be read back as unsigned. A count
      // of 0 makes the whole text look empty, so the name has to be read from text + 1.
      text[0] = static_cast<char>(pe_keywords[i].operand_count);
      strcpy(text + 1, pe_keywords[i].keyword);
      return text;
    }
  // An unknown opcode gets a count of 0 and a readable name, so callers never receive null for it.
  text[0] = 0;
  strcpy(text + 1, "Invalid Opcode");
  return text;
}
