// Scry lexer: characters across lines, lexemes by longest match in the
// lexeme table, string and character literals, one saved position.
#include <cstring>

#include "sccomp.h"

namespace scc {

// Turns a script's text into numbered lines and hands them out as characters, lexemes and tokens.
// readToken builds on readLexeme, which builds on skipBlanks and getChar; they move the one
// position held in the Source, and each new lexeme overwrites the last one in its lex field. A
// line end reaches the readers as character 0 and the end of input as 26. readToken saves the
// position before it reads, so restorePosition can step back over one token and no further.
// readLine and literalEnd work on the raw text of the lines instead.
const char* const kKeywords[35] = {
    "if", "else", "for", "while", "switch", "case", "return", "do", "typedef", "struct", "union", "enum",
    "register", "const", "sizeof", "break", "default", "unsigned", "signed", "static", "this", "class",
    "public", "private", "protected", "operator", "new", "delete", "import", "export", "secured",
    "inherit", "__vcpu", "typeof", "script"};
// Entry i pairs with entry i of kTypeSizes, so both tables must change together: "short" at index
// 6 has size 2.
const char* const kTypeNames[9] = {"int", "long", "char", "fixed", "float", "double", "short", "register", "void"};
const int kTypeSizes[9] = {4, 8, 1, 4, 4, 8, 2, 4, 0};

// The multi-character entries of the lexeme table (single characters are
// lexemes by themselves anyway).
static const char* const kLexemes[] = {"..", "\\\\", "<<=", ">>=", "##", "\\'", "\\\"", "->", "||", "&&",
                                       "//", "/*", "*/", "+=", "-=", "/=", "*=", "%=", ">>", "<<",
                                       "==", "!=", "<=", ">=", "++", "--", "[]", "::"};

constexpr size_t kMaxWord = 127;

// The underscore (95) is left out because it is a word character.
bool isPunct(int c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
         (c >= 123 && c <= 126);
}
// 0 counts as blank because getChar returns it at a line end.
static bool isBlank(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }
bool isWordChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// These never start a longer lexeme, so a quote stands alone and readToken can go straight on to
// readLiteral.
static bool alwaysSingle(int c) { return c == '"' || c == '\'' || c == '(' || c == ')' || c == ';' || c >= 128; }

static bool inTable(const std::string& t) {
  for (const char* e : kLexemes)
    if (t == e) return true;
  return false;
}

bool lexIs(const Source& s, const char* text) { return s.lex == text; }

void sourceFromText(Source& s, std::string_view text, int name) {
  s.lines.clear();
  s.info.clear();
  size_t i = 0;
  int number = 1;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\n' && text[j] != '\r') j++;
    s.lines.emplace_back(text.substr(i, j - i));
    s.info.push_back({name, number++, 0});
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') j++;
    i = j + 1;
  }
  // a NUL inside a line ends it, as it would in a C string
  for (auto& l : s.lines) {
    size_t z = l.find('\0');
    if (z != std::string::npos) l.resize(z);
  }
  s.lines.emplace_back(" /**/ ");
  s.info.push_back({name, number, 0});
  s.line = s.col = 0;
  s.breaks = -1;
}

// Yields 0 once per line by letting col go one past the line's length, and moves to the next line
// only on the call after that.
int getChar(Source& s) {
  while (true) {
    if (s.line >= s.lines.size()) return 26;
    const std::string& l = s.lines[s.line];
    if (s.col < l.size()) return (unsigned char)l[s.col++];
    if (s.col == l.size()) {
      s.col++;
      return 0;
    }
    s.line++;
    s.col = 0;
    if (s.breaks >= 0) s.breaks++;
  }
}

void ungetChar(Source& s) {
  if (s.line >= s.lines.size()) {
    // stepping back from the end of input: to the end of the last line
    if (s.lines.empty()) return;
    s.line = s.lines.size() - 1;
    s.col = s.lines[s.line].size() + 1;
    return;
  }
  if (s.col > 0) {
    s.col--;
  } else if (s.line > 0) {
    // One past the previous line's length is the spot where getChar stood after returning that
    // line's 0.
    s.line--;
    s.col = s.lines[s.line].size() + 1;
    if (s.breaks > 0) s.breaks--;
  }
}

int skipBlanks(Source& s) {
  // -1 marks a fresh source, whose first token counts as standing after one line break; getChar
  // then adds one for each line crossed.
  s.breaks = s.breaks == -1 ? 1 : 0;
  s.blanks = 0;
  while (true) {
    int c = getChar(s);
    if (c == 26) return 0;
    if (!isBlank(c)) {
      ungetChar(s);
      return 1;
    }
    s.blanks++;
  }
}

int readLexeme(Source& s) {
  s.lex.clear();
  if (!skipBlanks(s)) return 0;
  int c = getChar(s);
  s.lexLine = s.line;
  // getChar has already stepped past the character, hence the 1 taken off.
  s.lexCol = s.col - 1;
  if (alwaysSingle(c) || (!isPunct(c) && !isWordChar(c))) {
    s.lex.push_back((char)c);
    return 1;
  }
  if (!isPunct(c)) {
    ungetChar(s);
    while (true) {
      int d = getChar(s);
      // A dot belongs to the word only if the word began with a digit, so 1.5 is one lexeme and
      // a.b is three.
      bool take = isWordChar(d) || (d == '.' && !s.lex.empty() && s.lex[0] >= '0' && s.lex[0] <= '9');
      if (!take) {
        if (d != 26) ungetChar(s);
        break;
      }
      if (s.lex.size() >= kMaxWord) fail(errSYNTAX, "Too long lexema %s", s.lex.c_str());
      s.lex.push_back((char)d);
    }
    return 1;
  }
  // Up to two more characters are read ahead and the longest table match wins: "<<=" is taken
  // whole, "<<5" falls back to "<<" and "+5" to "+". The line-end 0 is not punctuation, so the
  // read-ahead does not leave the line and breaks needs no correction.
  size_t l = s.line, col = s.col;
  int c2 = getChar(s);
  int c3 = isPunct(c2) ? getChar(s) : -1;
  if (c3 >= 0 && isPunct(c3)) {
    std::string t{(char)c, (char)c2, (char)c3};
    if (inTable(t)) {
      s.lex = t;
      return 1;
    }
  }
  if (isPunct(c2)) {
    std::string t{(char)c, (char)c2};
    if (inTable(t)) {
      s.lex = t;
      setPosition(s, l, col + 1);
      return 1;
    }
  }
  setPosition(s, l, col);
  s.lex.push_back((char)c);
  return 1;
}

// Reads a literal up to its closing quote into the lexeme.
static void readLiteral(Source& s, char quote) {
  while (true) {
    int c = getChar(s);
    if (c == 26) fail(errSYNTAX, "End of file reached inside string definition");
    if (c == 0 || c == 10 || c == 13) {
      s.lex.push_back('\n');
      continue;
    }
    // The character after a backslash is consumed here, so an escaped quote does not close the
    // literal.
    if (c == '\\') {
      int d = getChar(s);
      if (d == 26) fail(errSYNTAX, "End of file reached inside string definition");
      if (s.preprocessing) {
        s.lex.push_back('\\');
        s.lex.push_back(d == 0 ? '\n' : (char)d);
        continue;
      }
      switch (d) {
        case 'n': s.lex.push_back('\n'); break;
        case 'r': s.lex.push_back('\r'); break;
        case 't': s.lex.push_back('\t'); break;
        case '\\': s.lex.push_back('\\'); break;
        case '"': s.lex.push_back('"'); break;
        case '\'': s.lex.push_back('\''); break;
        default:
          s.lex.push_back('\\');
          s.lex.push_back(d == 0 ? '\n' : (char)d);
      }
      continue;
    }
    s.lex.push_back((char)c);
    if (c == quote) return;
  }
}

int readToken(Source& s) {
  s.saved = {s.line, s.col};
  if (!readLexeme(s)) return 0;
  if (s.lex == "\"") {
    readLiteral(s, '"');
  } else if (s.lex == "'") {
    readLiteral(s, '\'');
  } else if (s.lex == "..") {
    // "..." is not in the table, so the third dot is fetched here.
    int c = getChar(s);
    if (c == '.')
      s.lex = "...";
    else if (c != 26)
      ungetChar(s);
  }
  return 1;
}

void setPosition(Source& s, size_t line, size_t col) {
  s.line = line;
  s.col = col;
}

void restorePosition(Source& s) {
  s.line = s.saved.line;
  s.col = s.saved.col;
}

// Expects a quote at `at` and returns the index just past its closing partner, or the text's
// length if there is none. In "a\"b" the backslash at 2 skips the quote at 3, and the result is 6.
size_t literalEnd(const std::string& t, size_t at) {
  char quote = t[at];
  size_t e = at + 1;
  while (e < t.size() && t[e] != quote) {
    if (t[e] == '\\' && e + 1 < t.size()) e++;
    e++;
  }
  return e < t.size() ? e + 1 : e;
}

// Returns the rest of the current line up to "//", copying literals whole so that a "//" or a
// backslash inside them has no effect. With collapse, a run of blanks becomes one space and a
// backslash joins the next line; without it, a backslash adds a newline and ends the text.
std::string readLine(Source& s, bool collapse) {
  std::string out;
  std::vector<size_t> continued;
  if (s.line >= s.lines.size() || s.col > s.lines[s.line].size()) return out;
  while (true) {
    if (s.line >= s.lines.size()) break;
    std::string& l = s.lines[s.line];
    if (s.col >= l.size()) break;
    char c = l[s.col];
    if (c == '\\') {
      // continuation: the next line's text joins this one and is emptied
      s.col = l.size();
      if (!collapse) {
        out.push_back('\n');
        break;
      }
      if (out.empty() || out.back() != ' ') out.push_back(' ');
      if (s.line + 1 >= s.lines.size()) break;
      s.line++;
      s.col = 0;
      continued.push_back(s.line);
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t e = literalEnd(l, s.col);
      out.append(l, s.col, e - s.col);
      s.col = e;
      continue;
    }
    if (c == '/' && s.col + 1 < l.size() && l[s.col + 1] == '/') break;
    if (collapse && (c == ' ' || c == '\t')) {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
      s.col++;
      continue;
    }
    out.push_back(c);
    s.col++;
  }
  // lines joined by a continuation are part of this one now
  for (size_t i : continued) s.lines[i].clear();
  // The position moves to the last emptied line, so reading resumes beyond the joined text.
  if (!continued.empty()) {
    s.line = continued.back();
    s.col = 0;
  }
  return out;
}

}  // namespace scc
