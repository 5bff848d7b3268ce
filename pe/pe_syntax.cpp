// Lexical rules of PE sources and the matching of statements against the
// keyword table. A statement is a keyword and operand words; a row fits
// when it has one letter per word and every word is of its letter's kind.
#include "pe/pe_syntax.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_error.h"
#include "pe/pe_keywords.h"
#include "pe/pe_symbols.h"

// Cleans source lines, splits statements into words and chooses the keyword row that a statement
// fits. pe_select_row tries a keyword's rows in table order; pe_match_row splits the operands and
// letter_fits tests each word, mostly by looking it up in the symbol table. A refusal means that
// the next row is tried, while stop ends the compile at once, with pe_line_index as the place.
// When no row fits, the tests are repeated in find_fatal for an exact message if the keyword has
// one row, and otherwise the candidates are logged. Which names fit depends on current_file and
// current_function, so both must be set before a statement is matched.
TEXTFILE pe_text = {};
int pe_line_number = 0;
int pe_line_index = 0;
// Carries over from one call of pe_statement_line to the next, so a source that ends inside a
// comment leaves it set.
int pe_block_comment = 0;

// Control characters count as blanks. Zero does not, so scans for blanks halt at the terminator,
// and the unsigned type keeps bytes above 127 from looking negative.
static bool is_blank(unsigned char c) { return c >= 1 && c <= 32; }

// Several callers have no return after this call, so compiler_error must not come back.
[[noreturn]] static void stop(const char *message, const char *detail) {
  compiler_error(pe_line_index, message, detail);
}

// --- Lines ---------------------------------------------------------------

static void purify_line(char *line) {
  // Works in place, which is possible because the text only gets shorter. A tab, "set  x", a blank
  // and a line end become "set  x": the ends are trimmed, but inner runs of blanks stay.
  line[strcspn(line, "\r\n")] = '\0';
  for (char *p = line; *p; p++)
    if (is_blank(static_cast<unsigned char>(*p))) *p = ' ';
  size_t len = strlen(line);
  while (len > 0 && line[len - 1] == ' ') len--;
  size_t lead = 0;
  while (lead < len && line[lead] == ' ') lead++;
  // Source and target overlap when there are leading blanks, so memcpy would not do.
  memmove(line, line + lead, len - lead);
  line[len - lead] = '\0';
}

void pe_purify(TEXTFILE *tf) {
  if (!tf) return;
  for (int i = 0; i < tf->lines; i++)
    if (tf->line[i]) purify_line(tf->line[i]);
}

int pe_statement_line(char *line) {
  char *hash = strchr(line, '#');
  if (hash) *hash = '\0';

  bool words = false;
  for (const char *p = line; *p && !words; p++) words = !is_blank(static_cast<unsigned char>(*p));
  if (!words) return 0;

  if (pe_block_comment) {
    if (strstr(line, "*/")) pe_block_comment = 0;
    return 0;
  }
  if (strstr(line, "/*")) {
    pe_block_comment = 1;  // even when the same line closes it again
    return 0;
  }
  return 1;
}

// Only the parity counts: no quotes or two are balanced, one or three are not.
int pe_quotes_balanced(const char *line) {
  int quotes = 0;
  for (const char *p = line; *p; p++)
    if (*p == '"') quotes++;
  return quotes % 2 == 0;
}

// Swaps each blank between quotes for a marker that split_words does not treat as a blank, so a
// quoted text stays one word. The operands x "a b" give two words instead of three. The length is
// unchanged, and pe_restore_blanks undoes it for display.
void pe_protect_quoted_blanks(char *text) {
  bool inside = false;
  for (char *p = text; *p; p++) {
    if (*p == '"')
      inside = !inside;
    else if (inside && is_blank(static_cast<unsigned char>(*p)))
      *p = PE_QUOTED_BLANK;
  }
}

void pe_restore_blanks(char *text) {
  strblankout(text, static_cast<unsigned char>(PE_QUOTED_BLANK));
}

// --- Words ---------------------------------------------------------------

// The words of a text, each its own copy.
static std::vector<std::string> split_words(const char *text) {
  std::vector<std::string> words;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
  while (*p) {
    while (*p && is_blank(*p)) p++;
    const unsigned char *start = p;
    while (*p && !is_blank(*p)) p++;
    // Trailing blanks lead here with nothing collected; the test keeps them from adding an empty
    // word. A null text gives no words at all.
    if (p > start) words.emplace_back(reinterpret_cast<const char *>(start), p - start);
  }
  return words;
}

static int count_quotes(const char *word) {
  int n = 0;
  for (; *word; word++)
    if (*word == '"') n++;
  return n;
}

static bool visible_constant(const char *word) {
  return pe_find_symbol(word, 'n', current_function) != nullptr;
}

// The empty word is ruled out first, whatever strisnumber makes of it.
static bool digits_and_signs(const char *word) { return word[0] && strisnumber(word); }

// A constant that belongs to a function other than the one being compiled.
static bool constant_of_another_function(const char *word) {
  // Outside a function, a constant owned by any function counts as belonging to another.
  const std::vector<PESYMBOL *> *named = pe_symbols_named(word);
  if (!named) return false;
  for (PESYMBOL *s : *named)
    if (s->kind == 'n' && s->owner && (!current_function || stricmp(s->owner, current_function) != 0))
      return true;
  return false;
}

// Returns 1 for a number or a visible constant and 0 for another known word, and stops the compile
// for an unknown one. The test for another function's constant must come before
// pe_find_any_symbol, which would find that constant and let it pass as a known word.
int pe_is_number(const char *word) {
  if (visible_constant(word) || digits_and_signs(word)) return 1;
  if (constant_of_another_function(word)) stop("Local constant used outside scope", word);
  if (pe_find_any_symbol(word)) return 0;
  // Quoted texts, structure paths and array elements are not symbols as a whole, so they pass here
  // and are left to the tests of their letters.
  if (count_quotes(word) == 2 || strchr(word, '.') || strchr(word, '[')) return 0;
  stop("Undefined symbol", word);
}

// A symbol of any kind that the function being compiled can see: its own
// first, then a global one.
static PESYMBOL *visible_symbol(const char *name) {
  const std::vector<PESYMBOL *> *named = pe_symbols_named(name);
  if (!named) return nullptr;
  for (int pass = 0; pass < 2; pass++)
    for (PESYMBOL *s : *named) {
      bool own = s->owner && current_function && stricmp(s->owner, current_function) == 0;
      // The first pass takes only the function's own symbols, the second only globals. A symbol of
      // another function meets neither condition.
      bool wanted = pass == 0 ? own : !s->owner;
      if (wanted && pe_symbol_visible(s)) return s;
    }
  return nullptr;
}

// --- Letters -------------------------------------------------------------

static bool one_of(const char *word, std::initializer_list<const char *> texts) {
  for (const char *t : texts)
    if (stricmp(word, t) == 0) return true;
  return false;
}

static bool is_operator(const char *word) {
  return one_of(word, {"+", "-", "/", "*", "=", "==", "!=", "<>", "<", "<=", ">", ">=", "mod"});
}

// The three array letters share this test, which looks only for the brackets. The base name and
// the index are examined in pe_explain_array.
static bool is_element(const char *word) { return strchr(word, '[') && strchr(word, ']'); }

static char member_kind(char letter) { return letter == 'I' ? 'i' : letter == 'O' ? 'o' : 's'; }

const char *pe_letter_name(char letter) {
  switch (letter) {
    case 'n': return "<number>";
    case 'i': return "<variable>";
    case 'o': return "<object>";
    case 't': return "<tile>";
    case 'P': return "<string>";
    case 'f': return "<function>";
    case 's': return "<string>";
    case 'I': return "<object.integer>";
    case 'O': return "<object.object>";
    case 'S': return "<object.string>";
    case 'a': return "<integer_array[member]>";
    case 'b': return "<string_array[member]>";
    case 'c': return "<object_array[member]>";
    case 'p': return "<expression>";
    case 'e': return "==";
    case '=': return "=";
    case 'E': return "!=";
    case '0': return "NULL";
    case 'v': return "<VRM>";
    case 'l': return "<user label>";
    case '?': return "";  // a filler has no name
    default: return "<unknown>";
  }
}

// Whether the word is of the letter's kind. A structure path that names
// something its tables lack stops the compile here.
static bool letter_fits(char letter, const char *word, const char *letters, const char *operands) {
  switch (letter) {
    case 'n': return visible_constant(word) || digits_and_signs(word);
    // For these three the letter is also the symbol kind, so it is passed on unchanged.
    case 'i':
    case 'o':
    case 't': return pe_find_symbol(word, letter, current_function) != nullptr;
    // 'P' is a string variable, whose symbol has kind 's'; the letter 's' stands for a quoted text
    // instead.
    case 'P': return pe_find_symbol(word, 's', current_function) != nullptr;
    case 'f': return pe_find_symbol(word, 'f', current_function) != nullptr;
    case 's': return strchr(word, '"') != nullptr;
    case 'I':
    case 'O':
    case 'S':
      // A word without a dot is merely refused, so that other rows still get their turn; a word
      // with one has its path checked, and that may end the compile.
      if (!strchr(word, '.')) return false;
      pe_check_struct_path(word, operands);
      return pe_checkstruct_type(word, member_kind(letter)) != 0;
    case 'a':
    case 'b':
    case 'c': return is_element(word);
    case 'p': return is_operator(word);
    case 'e':
    case '=': return one_of(word, {"=", "=="});
    case 'E': return one_of(word, {"!=", "<>"});
    case '0': return one_of(word, {"null", "nil"});
    case 'v': return stricmp(word, "<vrm>") != 0;
    // Both accept any word here, but pe_match_row still runs pe_is_number on an 'l' word, so the
    // label must already be known. Only '?' is exempt from that.
    case 'l':
    case '?': return true;
    default:
      ilog_quiet("Failed on parameter type '%c' from '%s'\n", letter, letters);
      stop("Internal error, unknown parameter type for command", word);
  }
}

// --- Rows ----------------------------------------------------------------

int pe_match_row(const char *operands, int row) {
  std::string text = operands ? operands : "";
  pe_protect_quoted_blanks(text.data());
  std::vector<std::string> words = split_words(text.c_str());
  const char *letters = pe_keywords[row].letters;
  // The count is compared before any word is looked up, so a row of another length cannot stop the
  // compile over an undefined word.
  if (words.size() != strlen(letters)) return 0;

  // Every word must be defined before any is tested, so that an undefined
  // word stops the compile even where a later row would not look at it.
  for (size_t i = 0; i < words.size(); i++)
    if (letters[i] != '?') pe_is_number(words[i].c_str());

  for (size_t i = 0; i < words.size(); i++)
    if (!letter_fits(letters[i], words[i].c_str(), letters, text.c_str())) return 0;
  return 1;
}

static void log_candidates(const char *line, int first, int last) {
  std::string shown = line ? line : "";
  // The line may arrive with its quoted blanks marked; restoring them in a copy logs it readably
  // and leaves the caller's text alone.
  pe_restore_blanks(shown.data());
  ilog_quiet("No match found for '%s'\n", shown.c_str());
  ilog_quiet("Possible candidates:\n");
  for (int r = first; r <= last; r++) {
    ilog_quiet("    %s ", pe_keywords[r].keyword);
    for (const char *p = pe_keywords[r].letters; *p; p++) ilog_quiet("%s ", pe_letter_name(*p));
    ilog_quiet("\n");
  }
}

// Returns only on success. The first fitting row wins, so the order of a keyword's rows in the
// table decides when a statement fits more than one.
int pe_select_row(const char *keyword, const char *line) {
  int first = pe_first_row(keyword);
  if (first < 0) stop("Unknown command", keyword);
  int last = pe_keyword_last_row(first);

  std::string text = line ? line : "";
  pe_protect_quoted_blanks(text.data());
  const char *operands = strrest(text.c_str());

  for (int r = first; r <= last; r++)
    if (pe_match_row(operands, r)) {
      // pe_first_row has made the first row current, so a match further down must replace it
      // before the emit procedures read it.
      pe_current_row = r;
      return r;
    }

  // With a single row the failing word can be named exactly. find_fatal does not return, so the
  // log below is written only for keywords with several rows.
  if (first == last) find_fatal(operands, first);
  log_candidates(line, first, last);
  stop("No match", "Check bootlog.txt or details");
}

// --- Explanations --------------------------------------------------------

const char *pe_explain_array(const char *word) {
  // Returns null when nothing is wrong with the element, else the reason as text.
  const char *open = strchr(word, '[');
  if (!open) return "Array is missing start bracket '['";
  // The last bracket is taken so that nested elements stay whole: in a[b[2]] the index is b[2],
  // and its name, cut at the next bracket, is b.
  const char *close = strrchr(word, ']');
  if (!close) return "Array is missing end bracket ']'";

  std::string base(word, open - word);
  if (!visible_symbol(base.c_str()))
    return pe_format("Can't find base variable '%s' in array", base.c_str());

  // A closing bracket that stands before the opening one would give a negative length; it is
  // treated as an empty index, which is reported below.
  std::string index = close > open ? std::string(open + 1, close - open - 1) : std::string();
  const char *ix = index.c_str();
  if (visible_constant(ix) || digits_and_signs(ix)) return nullptr;
  // Real numbers have already returned, so something like 3x ends up here. The test for an empty
  // index is needed because strchr also finds the terminator.
  if (ix[0] && strchr("0123456789+-", ix[0]))
    return pe_format("index '%s' in array is not a number", ix);
  // An element of an integer array may itself be the index.
  std::string named = index.substr(0, index.find('['));
  PESYMBOL *s = visible_symbol(named.c_str());
  if (!ix[0] || !s) return pe_format("Can't understand array index '[%s]' in array", ix);
  if (s->kind != 'i' && s->kind != 'o' && s->kind != 'a')
    return pe_format("Array index is unsupported type '%s'\n", ix);
  return nullptr;
}

// What find_fatal says when a word is not of its letter's kind, for the
// letters that need no more than the test itself.
namespace {
struct PE_MISFIT {
  char letter;
  const char *message;
};

constexpr PE_MISFIT pe_misfits[] = {
    {'0', "Missing NULL in expression"},
    {'P', "Undefined string"},
    {'f', "Undefined function"},
    {'i', "Undefined integer variable"},
    {'o', "Undefined object"},
    {'p', "Missing operator (+,-,/,*,<,>,==,!= etc) in expression"},
    {'s', "Not a valid string"},
    {'t', "Undefined tile"},
};
}  // namespace

// Repeats the tests of a refused row word by word, from the left, and stops at the first failure
// with a message of its own. It never returns, which pe_select_row relies on.
void find_fatal(const char *operands, int row) {
  std::string text = operands ? operands : "";
  pe_protect_quoted_blanks(text.data());
  std::vector<std::string> words = split_words(text.c_str());
  const char *letters = pe_keywords[row].letters;
  int count = static_cast<int>(words.size());
  int wanted = static_cast<int>(strlen(letters));
  if (count != wanted)
    stop("Wrong number of parameters", pe_format("Expected %d but found %d\n", wanted, count));

  for (int i = 0; i < count; i++) {
    const char *word = words[i].c_str();
    char letter = letters[i];
    switch (letter) {
      case '=':
        if (strcmp(word, "=") != 0) stop("Missing = in expression", word);
        continue;
      case 'I':
      case 'O':
      case 'S':
        if (!strchr(word, '.')) stop("Missing '.' or silly input", word);
        // This may stop with a message of its own about the path; if it returns, the type of the
        // member is what remains to be checked.
        pe_check_struct_path(word, text.c_str());
        if (!pe_checkstruct_type(word, member_kind(letter))) stop("No match for this member", word);
        continue;
      case 'a':
      case 'b':
      case 'c':
        if (const char *why = pe_explain_array(word)) stop(why, word);
        continue;
      case 'n':
        // Counted from the last parameter, which is 1.
        if (!letter_fits(letter, word, letters, text.c_str()))
          stop(pe_format("Parameter %d should be a number\n", count - i), word);
        continue;
      case 'v':
      case 'l':
      case '?': continue;
    }
    const PE_MISFIT *misfit = nullptr;
    for (const PE_MISFIT &m : pe_misfits)
      if (m.letter == letter) misfit = &m;
    if (!misfit) stop("Internal error in find_fatal, unknown parameter type", word);
    // Using the same test as pe_match_row keeps the message in line with the reason for the
    // refusal.
    if (!letter_fits(letter, word, letters, text.c_str())) stop(misfit->message, word);
  }
  // Reached when no word was refused above; stopping here keeps control from going back to the
  // caller.
  stop("Transient fatal error detected", nullptr);
}
