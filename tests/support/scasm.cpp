// The test assembler for Scry images (see scasm.h).
#include "tests/support/scasm.h"

#include <cstring>
#include <sstream>

namespace {

// One instruction: its number fills the low bits of the instruction word, and operands decides
// whether it is packed as a single byte (0) or gets a word of its own (1 or 2).
struct OpInfo {
  const char *name;
  int number, operands;
  // An immediate operand of this instruction is a 64-bit double and takes two words instead of
  // one.
  bool double_immediate;
};

// Looked up by exact, case-sensitive name. code_pass tests the numbers 9, 13, 32, 33 and 61
// directly, so renumbering those entries means changing it too. Numbers must stay below 64,
// because in a two-operand word bit 6 is already a flag.
const OpInfo ops[] = {
    {"PUSH", 1, 1, false},    {"PUSHADR", 2, 1, false}, {"DPUSH", 3, 1, true},    {"POP", 4, 1, false},
    {"NEG", 5, 1, false},     {"DNEG", 6, 1, true},     {"NOT", 7, 1, false},     {"OPTIONS", 8, 1, false},
    {"JMP", 9, 1, false},     {"CALL", 10, 1, false},   {"MOV", 11, 2, false},    {"XCHG", 12, 2, false},
    {"CALLEX", 13, 2, false}, {"COPY", 14, 2, false},   {"ADD", 15, 2, false},    {"SUB", 16, 2, false},
    {"MUL", 17, 2, false},    {"DIV", 18, 2, false},    {"CMPE", 19, 2, false},   {"CMPG", 20, 2, false},
    {"CMPL", 21, 2, false},   {"CMPNG", 22, 2, false},  {"CMPNL", 23, 2, false},  {"MOD", 24, 2, false},
    {"AND", 25, 2, false},    {"OR", 26, 2, false},     {"XOR", 27, 2, false},    {"ANDL", 28, 2, false},
    {"ORL", 29, 2, false},    {"SHL", 30, 2, false},    {"SHR", 31, 2, false},    {"JTRUE", 32, 2, false},
    {"JFALSE", 33, 2, false}, {"DADD", 34, 2, true},    {"DSUB", 35, 2, true},    {"DMUL", 36, 2, true},
    {"DDIV", 37, 2, true},    {"DCMPE", 38, 2, true},   {"DCMPG", 39, 2, true},   {"DCMPL", 40, 2, true},
    {"DCMPNG", 41, 2, true},  {"DCMPNL", 42, 2, true},  {"FIXMUL", 43, 2, false}, {"FIXDIV", 44, 2, false},
    {"CMOV", 45, 2, false},   {"WMOV", 46, 2, false},   {"DMOV", 47, 2, true},    {"IDBL", 48, 2, false},
    {"DINT", 49, 2, false},   {"FDBL", 50, 2, false},   {"DFLT", 51, 2, false},   {"DFIX", 52, 2, true},
    {"FIXDBL", 53, 2, false}, {"FORK", 54, 2, false},   {"RET", 55, 0, false},    {"WAIT", 56, 0, false},
    {"CLI", 57, 0, false},    {"STI", 58, 0, false},    {"ENTER", 59, 0, false},  {"LEAVE", 60, 0, false},
    {"NOP", 61, 0, false},    {"NAO", 0, 1, false},
};

// Registers that have a name instead of the rN form. These names win over labels in an operand, so
// a label called "data" or "count" cannot be reached by a jump.
const struct {
  const char *name;
  int number;
} special_registers[] = {{"code", 240}, {"data", 241}, {"const", 242}, {"stack", 243}, {"ip", 244},
                         {"sp", 245},   {"fp", 246},   {"count", 247}, {"entry", 248}, {"cli", 249},
                         {"options", 251}};

// Byte offsets of the words in the 72-byte header, for .header and .set; run writes the same
// fields by their numeric offsets.
const struct {
  const char *name;
  int offset;
} header_fields[] = {{"magic1", 0},  {"magic2", 4},   {"version", 8},  {"size", 12},    {"chunks", 16},
                     {"exports", 20}, {"code", 24},    {"disp", 28},    {"consts", 32},  {"inits", 36},
                     {"codelen", 40}, {"datasize", 44}, {"constlen", 48}, {"stacksize", 52}, {"imports", 56},
                     {"initcode", 60}, {"exitcode", 64}, {"eoh", 68}};

void put(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Overwrites four bytes in place, low byte first. There is no bounds check: the caller makes sure
// that at + 4 lies within the buffer.
void set(std::vector<unsigned char> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_name(std::vector<unsigned char> &b, const std::string &s) {
  for (char c : s) b.push_back(static_cast<unsigned char>(c));
  // The do-while writes at least one zero, so the name is terminated even when its length is a
  // multiple of 4: "abc" takes 4 bytes and "abcd" takes 8. The padding follows the size of the
  // whole buffer, so it matches slot_of's arithmetic when the name starts on a multiple of 4.
  do b.push_back(0);
  while (b.size() % 4);
}

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(a, e - a + 1);
}

std::string unquote(const std::string &s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// One parsed operand. With reg set, regno goes into the instruction word and no word follows;
// otherwise word follows the instruction, and word2 after it for a double. A label that is not
// empty replaces word once the labels are known.
struct Operand {
  bool memory = false, reg = false, dbl = false;
  int seg = 0, regno = 0;
  uint32_t word = 0, word2 = 0;
  std::string label;  // a code label to resolve
};

// State of a single assembly. run sorts the source into directives and code lines, directive fills
// the fields here, code_pass turns the code into bytes and labels, and run then lays out the
// image. Nothing is reset between texts, so an object serves for one run.
struct Assembler {
  ScAsm out;
  std::string title = "Untitled", author = "Anonymous";
  bool with_title = true, with_author = true;
  std::vector<std::vector<unsigned char>> extra_chunks;
  uint32_t stack = 4000, data = 0, disp = 0, version = 94;
  // An export with an empty label is written with value; with a label, the value comes from the
  // code offset or number that the label names.
  struct Export {
    std::string name, label;
    uint32_t value;
    int32_t args;
  };
  std::vector<Export> exports;
  std::vector<std::pair<std::string, int32_t>> imports;
  std::vector<unsigned char> inits, consts;
  // Maps a constant's name to its offset from the start of consts, not from the start of the
  // image.
  std::map<std::string, uint32_t> const_names;
  std::string init_label, exit_label;
  // Pairs of byte offset and word, applied after the image is laid out. The overrides come first
  // and must lie inside the image, while the sets may extend it.
  std::vector<std::pair<int, uint32_t>> header_overrides, sets;
  // -1 means that the image keeps its full length.
  long truncate = -1;
  std::vector<std::string> code_lines;
  int line_number = 0;

  // Keeps the first error, since later ones are often its consequences. The result is false so
  // that a caller can report and leave in one statement.
  bool fail(const std::string &what) {
    if (out.error.empty()) out.error = "line " + std::to_string(line_number) + ": " + what;
    return false;
  }

  // Offset of an import's slot from the start of the import table, found by walking the entries as
  // run writes them: padded name, slot word, argument word. With imports "abc" and "print", the
  // slots are at 4 and at 4 + 8 + 8 = 20. An unknown name records an error and yields 0, so a
  // caller that goes on is stopped by the error check in run.
  uint32_t slot_of(const std::string &name) {
    uint32_t off = 0;
    for (auto &[n, a] : imports) {
      off += static_cast<uint32_t>((n.size() + 4) & ~size_t(3));
      if (n == name) return off;
      off += 8;
    }
    fail("no import " + name);
    return 0;
  }

  // Reads "$name" as an import slot, "&name" as a constant's offset, and the rest as a C-style
  // number: decimal, 0x hexadecimal or 0 octal. The value is cut to 32 bits, so -1 becomes
  // 0xFFFFFFFF. A false result for malformed text records no error, which lets operand try the
  // text as a label.
  bool number(const std::string &s, uint32_t *v) {
    if (s.empty()) return false;
    if (s[0] == '$') return *v = slot_of(s.substr(1)), true;
    if (s[0] == '&') {
      auto c = const_names.find(s.substr(1));
      if (c == const_names.end()) return false;
      return *v = c->second, true;
    }
    char *end;
    long long x = strtoll(s.c_str(), &end, 0);
    // Leftover characters mean that the text is not a number.
    if (*end) return false;
    *v = static_cast<uint32_t>(x);
    return true;
  }

  int register_number(const std::string &s) {
    // The r must be followed by a digit, so a word such as "ret" is not taken for a register.
    if (s.size() > 1 && s[0] == 'r' && isdigit(static_cast<unsigned char>(s[1]))) return atoi(s.c_str() + 1);
    for (auto &sr : special_registers)
      if (s == sr.name) return sr.number;
    return -1;
  }

  // Sets o to the register that s names; false when it names none.
  bool register_operand(const std::string &s, Operand *o) {
    int r = register_number(s);
    if (r < 0) return false;
    o->reg = true;
    o->regno = r;
    return true;
  }

  // Tries the forms in a fixed order: bracketed memory, register, floating-point immediate,
  // integer, and last a label. Whatever fits no earlier form counts as a label, so a misspelt name
  // is reported when the labels are resolved and not here.
  bool operand(const std::string &text, bool double_imm, Operand *o) {
    std::string s = trim(text);
    if (s.empty()) return fail("missing operand");
    if (s.front() == '[') {
      if (s.back() != ']') return fail("bad memory operand " + s);
      std::string in = s.substr(1, s.size() - 2);
      o->memory = true;
      std::string base = in;
      // A letter and a colon choose the segment. Without them seg stays 0, the same value that
      // "i:" gives.
      if (in.size() > 2 && in[1] == ':') {
        switch (in[0]) {
          case 'c': o->seg = 1; break;
          case 'd': o->seg = 2; break;
          case 'f': o->seg = 3; break;
          case 'i': o->seg = 0; break;
          default: return fail("bad segment " + s);
        }
        base = in.substr(2);
        // In the import segment a bare name works like "$name": "[i:print]" gives the slot of
        // print. A register base skips this and is handled below.
        if (in[0] == 'i' && register_number(base) < 0) {
          uint32_t v;
          if (number(base, &v))
            o->word = v;
          else
            o->word = slot_of(base);
          return true;
        }
      }
      if (register_operand(base, o)) return true;
      if (!number(base, &o->word)) return fail("bad base " + base);
      return true;
    }
    if (register_operand(s, o)) return true;
    bool looks_double = s.find('.') != std::string::npos || s.find("e") != std::string::npos;
    if (double_imm || (looks_double && isdigit(static_cast<unsigned char>(s.back())) && s.find("0x") == std::string::npos)) {
      if (double_imm) {
        // With a double instruction, "2" and "2.0" give the same words. The low half goes first:
        // 1.5 is 0x3FF8000000000000, so word is 0 and word2 is 0x3FF80000.
        double d = strtod(s.c_str(), nullptr);
        uint64_t bits;
        memcpy(&bits, &d, 8);
        o->word = static_cast<uint32_t>(bits);
        o->word2 = static_cast<uint32_t>(bits >> 32);
        o->dbl = true;
        return true;
      }
      float f = strtof(s.c_str(), nullptr);
      // The instruction carries the float's bit pattern, not its value as an integer: 1.5 is
      // stored as 0x3FC00000.
      memcpy(&o->word, &f, 4);
      return true;
    }
    if (number(s, &o->word)) return true;
    o->label = s;
    return true;
  }

  // Commas inside brackets do not separate. A blank last part is dropped, so an instruction
  // without operands gives an empty list, which the count check in code_pass then rejects.
  static std::vector<std::string> split_operands(const std::string &s) {
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    for (char c : s) {
      if (c == '[') depth++;
      if (c == ']') depth--;
      if (c == ',' && depth == 0) {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!trim(cur).empty()) parts.push_back(cur);
    return parts;
  }

  // One pass over the code; with `emit` false only the labels are found.
  bool code_pass(bool emit, std::vector<unsigned char> &code) {
    // Both passes generate the code from scratch. A label operand takes one word in either pass,
    // with 0 as its value in the first, so the offsets found then still hold in the second. The
    // pass without emit must run first.
    code.clear();
    int packed = 0;  // zero-operand bytes in the open word
    auto close_word = [&]() {
      // Fills an open word with NOP (61), so that the next item starts on a multiple of 4. After a
      // lone RET the word is 55 61 61 61; with packed at 0 nothing is added.
      while (packed && packed < 4) {
        code.push_back(61);
        packed++;
      }
      packed = 0;
    };
    for (size_t k = 0; k < code_lines.size(); k++) {
      std::string line = code_lines[k];
      line_number = 0;
      if (line.back() == ':') {
        // Closing the word first makes a label an aligned offset; without it the label could point
        // into a group of packed instructions.
        close_word();
        if (!emit) out.labels[line.substr(0, line.size() - 1)] = static_cast<uint32_t>(code.size());
        continue;
      }
      std::istringstream words(line);
      std::string mnemonic;
      words >> mnemonic;
      std::string rest;
      std::getline(words, rest);
      if (mnemonic == ".word" || mnemonic == "MARK") {
        close_word();
        // MARK takes no operand and emits this fixed word, while .word replaces it with its own
        // number.
        uint32_t v = 0x12345600u;
        if (mnemonic == ".word" && !number(trim(rest), &v)) return fail("bad word " + rest);
        put(code, v);
        continue;
      }
      const OpInfo *info = nullptr;
      for (auto &o : ops)
        if (mnemonic == o.name) info = &o;
      if (!info) return fail("unknown instruction " + mnemonic);
      if (info->operands == 0) {
        // Up to four instructions without operands share a word, one byte each; at the fourth the
        // word is full and a new one begins.
        code.push_back(static_cast<unsigned char>(info->number));
        if (++packed == 4) packed = 0;
        continue;
      }
      close_word();
      auto parts = split_operands(rest);
      if (static_cast<int>(parts.size()) != info->operands) return fail("operand count of " + mnemonic);
      Operand o[2];
      for (int i = 0; i < info->operands; i++) {
        // The first operand of CALLEX (13) may be a bare import name, which becomes the import's
        // slot offset as an immediate. Text with "[" or "$", a register or a leading digit goes
        // through operand as usual.
        if (info->number == 13 && i == 0 && parts[0].find_first_of("[$") == std::string::npos &&
            register_number(trim(parts[0])) < 0 && !isdigit(static_cast<unsigned char>(trim(parts[0])[0]))) {
          o[0].word = slot_of(trim(parts[0]));
          continue;
        }
        if (!operand(parts[i], info->double_immediate, &o[i])) return false;
      }
      size_t at = code.size();
      uint32_t head;
      if (info->operands == 1) {
        // With one operand, bit 8 marks memory, bit 9 a register, the segment starts at bit 10 and
        // the register number at bit 16. PUSH r3 is 1 + 0x200 + (3 << 16) = 0x00030201.
        head = static_cast<uint32_t>(info->number) | (o[0].memory ? 0x100u : 0) | (o[0].reg ? 0x200u : 0) |
               (o[0].memory ? static_cast<uint32_t>(o[0].seg) << 10 : 0) |
               (o[0].reg ? static_cast<uint32_t>(o[0].regno) << 16 : 0);
      } else {
        // With two operands, the first uses bits 6, 8, 9 and 16 on, and the second bits 7, 12, 13
        // and 24 on. MOV r1,[d:r2] has memory and register set for the second operand with segment
        // 2, which gives 0x0201518B.
        head = static_cast<uint32_t>(info->number) | (o[0].memory ? 0x40u : 0) | (o[1].memory ? 0x80u : 0) |
               (o[0].reg ? 0x100u : 0) | (o[0].memory ? static_cast<uint32_t>(o[0].seg) << 9 : 0) |
               (o[1].reg ? 0x1000u : 0) | (o[1].memory ? static_cast<uint32_t>(o[1].seg) << 13 : 0) |
               (o[0].reg ? static_cast<uint32_t>(o[0].regno) << 16 : 0) |
               (o[1].reg ? static_cast<uint32_t>(o[1].regno) << 24 : 0);
      }
      put(code, head);
      size_t words_after = 0;
      for (int i = 0; i < info->operands; i++)
        if (!o[i].reg) words_after += o[i].dbl ? 2 : 1;
      // Offset just past the instruction and its operand words, the point from which jumps are
      // measured. It has to be known before the operand words are written.
      size_t end = at + 4 + 4 * words_after;
      bool relative = info->number == 9 || info->number == 32 || info->number == 33;
      for (int i = 0; i < info->operands; i++) {
        if (o[i].reg) continue;
        uint32_t v = o[i].word;
        if (!o[i].label.empty()) {
          if (emit) {
            auto l = out.labels.find(o[i].label);
            if (l == out.labels.end()) return fail("no label " + o[i].label);
            // For JMP, JTRUE and JFALSE the last operand is a distance: a jump that ends at 16
            // with its label at 4 stores 4 - 16 = -12, or 0xFFFFFFF4. A label elsewhere is stored
            // as its offset from the start of the code.
            v = relative && i == info->operands - 1 ? l->second - static_cast<uint32_t>(end) : l->second;
          }
        }
        put(code, v);
        if (o[i].dbl) put(code, o[i].word2);
      }
    }
    close_word();
    return true;
  }

  // Handles one directive line and stores its effect in the fields; the image itself is not
  // touched until run lays it out. False means that an error has been recorded.
  bool directive(const std::string &line) {
    std::istringstream in(line);
    std::string d;
    in >> d;
    std::string rest;
    std::getline(in, rest);
    rest = trim(rest);
    std::istringstream args(rest);
    // Takes the next word from args, so calls must follow the order of the directive's operands. A
    // missing word arrives as empty text and fails.
    auto num = [&](uint32_t *v) {
      std::string w;
      args >> w;
      return number(w, v) || fail("bad number " + w);
    };
    if (d == ".title") title = unquote(rest);
    else if (d == ".author") author = unquote(rest);
    else if (d == ".notitle") with_title = false;
    else if (d == ".noauthor") with_author = false;
    else if (d == ".chunk") {
      std::string tag;
      uint32_t len;
      args >> tag;
      if (!num(&len)) return false;
      std::vector<unsigned char> c(tag.begin(), tag.end());
      // A tag is cut or padded with blanks to four characters.
      c.resize(4, ' ');
      // The length is written as stated in the source, whatever number of bytes follows it.
      put(c, len);
      std::string b;
      while (args >> b) c.push_back(static_cast<unsigned char>(strtoul(b.c_str(), nullptr, 0)));
      extra_chunks.push_back(c);
    } else if (d == ".stack") return num(&stack);
    else if (d == ".data") return num(&data);
    else if (d == ".disp") return num(&disp);
    else if (d == ".version") return num(&version);
    else if (d == ".export") {
      std::string name, label, a;
      args >> name >> label >> a;
      // A missing argument count reads as 0, because strtol finds no digits in an empty string.
      exports.push_back({name, label, 0, static_cast<int32_t>(strtol(a.c_str(), nullptr, 0))});
    } else if (d == ".exportvar") {
      std::string name;
      uint32_t v;
      args >> name;
      if (!num(&v)) return false;
      // The empty label makes run write v itself, and the argument count -1 sets a variable apart
      // from a function.
      exports.push_back({name, "", v, -1});
    } else if (d == ".import") {
      std::string name, a;
      args >> name >> a;
      imports.push_back({name, a.empty() ? 0 : static_cast<int32_t>(strtol(a.c_str(), nullptr, 0))});
    } else if (d == ".init") {
      std::string kind;
      uint32_t off, v, n;
      args >> kind;
      if (!num(&off)) return false;
      // Each kind of record, raw included, starts with its destination offset. The word after it
      // is a byte count for data and one of four values from 0xFFFFFFFC to 0xFFFFFFFF for the
      // pointer and copy kinds.
      put(inits, off);
      if (kind == "data") {
        std::vector<unsigned char> bytes;
        std::string b;
        while (args >> b) bytes.push_back(static_cast<unsigned char>(strtoul(b.c_str(), nullptr, 0)));
        put(inits, static_cast<uint32_t>(bytes.size()));
        inits.insert(inits.end(), bytes.begin(), bytes.end());
      } else if (kind == "dptr" || kind == "cptr") {
        if (!num(&v)) return false;
        put(inits, kind == "dptr" ? 0xFFFFFFFFu : 0xFFFFFFFEu);
        put(inits, v);
      } else if (kind == "dcopy" || kind == "icopy") {
        if (kind == "icopy") {
          std::string name;
          args >> name;
          // The source of an icopy is named by import and stored as its slot offset; the source of
          // a dcopy is a plain number.
          v = slot_of(name);
        } else if (!num(&v)) {
          return false;
        }
        if (!num(&n)) return false;
        put(inits, kind == "dcopy" ? 0xFFFFFFFDu : 0xFFFFFFFCu);
        put(inits, v);
        put(inits, n);
      } else if (kind == "raw") {
        std::string w;
        while (args >> w) {
          uint32_t x;
          if (!number(w, &x)) return fail("bad word " + w);
          put(inits, x);
        }
      } else {
        return fail("bad init kind " + kind);
      }
    } else if (d == ".const" || d == ".constword") {
      std::string name;
      args >> name;
      // Taken before the bytes are appended, so it is where the constant starts. Defining a name
      // again moves it to the later constant.
      const_names[name] = static_cast<uint32_t>(consts.size());
      std::string value;
      std::getline(args, value);
      value = trim(value);
      if (d == ".const") {
        for (char c : unquote(value)) consts.push_back(static_cast<unsigned char>(c));
        // The text gets a terminating zero and then zeros up to a multiple of 4, which keeps the
        // next constant aligned.
        consts.push_back(0);
        while (consts.size() % 4) consts.push_back(0);
      } else {
        uint32_t v;
        if (!number(value, &v)) return fail("bad word " + value);
        put(consts, v);
      }
    } else if (d == ".initcode") init_label = rest;
    else if (d == ".exitcode") exit_label = rest;
    else if (d == ".header" || d == ".set") {
      std::string field;
      uint32_t v;
      args >> field;
      int at = -1;
      for (auto &h : header_fields)
        if (field == h.name) at = h.offset;
      uint32_t raw;
      // A field that is not a header name may be a number, which is then used directly as the byte
      // offset in the image.
      if (at < 0 && number(field, &raw)) at = static_cast<int>(raw);
      if (at < 0 || !num(&v)) return fail("bad field " + field);
      (d == ".header" ? header_overrides : sets).push_back({at, v});
    } else if (d == ".truncate") {
      uint32_t v;
      if (!num(&v)) return false;
      truncate = v;
    } else {
      return fail("unknown directive " + d);
    }
    return true;
  }

  // Reads the whole text before acting on it, so code may use imports and constants that are
  // declared further down. On an error it returns early, and out.error says why.
  ScAsm run(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> directives;
    while (std::getline(lines, line)) {
      line_number++;
      size_t semi = line.find(';');
      // A semicolon starts a comment unless a quote stands before it. Without a quote find returns
      // npos, which is greater than every position, so the comment is cut. A line with an earlier
      // quote is kept whole.
      if (semi != std::string::npos && line.find('"') > semi) line = line.substr(0, semi);
      line = trim(line);
      if (line.empty()) continue;
      // .word looks like a directive but produces code, so it must stay in sequence with the
      // instructions.
      if (line[0] == '.' && line != ".word" && line.rfind(".word", 0) != 0)
        directives.push_back(line);
      else
        code_lines.push_back(line);
    }
    // Imports and constants first: code and records refer to them.
    for (const auto &d : directives)
      if (d.rfind(".import", 0) == 0 || d.rfind(".const", 0) == 0)
        if (!directive(d)) return out;
    for (const auto &d : directives)
      if (d.rfind(".import", 0) != 0 && d.rfind(".const", 0) != 0)
        if (!directive(d)) return out;
    std::vector<unsigned char> code;
    if (!code_pass(false, code) || !code_pass(true, code)) return out;
    // Catches an unknown import, for which slot_of records an error while the passes carry on.
    if (!out.error.empty()) return out;

    std::vector<unsigned char> &b = out.image;
    // Space for the header, zeroed. Its fields are set as the sections are appended, since each
    // offset is the size of the image at that moment; moving a section means moving its set call
    // with it.
    b.assign(72, 0);
    set(b, 0, 0x79726353u);  // "Scry"
    set(b, 4, 0x55504356u);  // "VCPU"
    set(b, 8, version);
    set(b, 16, 72);
    // Writes a tag, the length and the text. The length counts the terminating zero and the
    // padding: "Untitled" has 8 characters and is stored with length 12.
    auto chunk = [&](const char *tag, const std::string &text) {
      for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(tag[i]));
      std::vector<unsigned char> data;
      put_name(data, text);
      put(b, static_cast<uint32_t>(data.size()));
      b.insert(b.end(), data.begin(), data.end());
    };
    if (with_title) chunk("TITL", title);
    if (with_author) chunk("AUTH", author);
    for (auto &c : extra_chunks) b.insert(b.end(), c.begin(), c.end());
    for (char c : std::string("END!")) b.push_back(static_cast<unsigned char>(c));
    set(b, 20, static_cast<uint32_t>(b.size()));
    for (auto &e : exports) {
      put_name(b, e.name);
      uint32_t v = e.value;
      if (!e.label.empty()) {
        // A label wins over a number of the same spelling; its value is the offset from the start
        // of the code.
        auto l = out.labels.find(e.label);
        if (l == out.labels.end()) {
          uint32_t n;
          if (!number(e.label, &n)) {
            fail("no label " + e.label);
            return out;
          }
          v = n;
        } else {
          v = l->second;
        }
      }
      put(b, v);
      put(b, static_cast<uint32_t>(e.args));
    }
    // A zero word ends the export table, as another does for the imports below.
    put(b, 0);
    set(b, 56, static_cast<uint32_t>(b.size()));
    // slot_of computes offsets from this layout, so a change to the fields here needs the same
    // change there.
    for (auto &[name, args] : imports) {
      put_name(b, name);
      put(b, 0);
      put(b, static_cast<uint32_t>(args));
    }
    put(b, 0);
    set(b, 24, static_cast<uint32_t>(b.size()));
    set(b, 40, static_cast<uint32_t>(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    set(b, 36, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), inits.begin(), inits.end());
    // Two zero words close the init records.
    put(b, 0);
    put(b, 0);
    set(b, 32, static_cast<uint32_t>(b.size()));
    set(b, 48, static_cast<uint32_t>(consts.size()));
    b.insert(b.end(), consts.begin(), consts.end());
    set(b, 12, static_cast<uint32_t>(b.size()));
    set(b, 28, disp);
    set(b, 44, data);
    set(b, 52, stack);
    // Without a label the header field stays 0.
    auto label_or_zero = [&](const std::string &l) {
      if (l.empty()) return 0u;
      auto f = out.labels.find(l);
      return f == out.labels.end() ? 0u : f->second;
    };
    set(b, 60, label_or_zero(init_label));
    set(b, 64, label_or_zero(exit_label));
    memcpy(&b[68], "EOH!", 4);
    // Runs after the computed fields are in place, so an override replaces the real value.
    for (auto &[at, v] : header_overrides) set(b, static_cast<size_t>(at), v);
    for (auto &[at, v] : sets) {
      // A set past the end extends the image with zeros: offset 200 in a 120-byte image makes it
      // 204 bytes. The size field in the header keeps its earlier value.
      if (static_cast<size_t>(at) + 4 > b.size()) b.resize(static_cast<size_t>(at) + 4, 0);
      set(b, static_cast<size_t>(at), v);
    }
    // Comes last, so the cut also applies to bytes that .set added; a length beyond the image
    // changes nothing.
    if (truncate >= 0 && static_cast<size_t>(truncate) < b.size()) b.resize(static_cast<size_t>(truncate));
    return out;
  }
};

}  // namespace

// Uses a fresh Assembler, so no labels or constants carry over between calls. Check error before
// using image, which may be empty or partly built after a failure.
ScAsm scasm(const std::string &text) {
  Assembler a;
  return a.run(text);
}
