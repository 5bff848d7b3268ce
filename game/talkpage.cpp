// Tag lines of conversation page files.
#include "game/talkpage.h"

#include <cstdlib>

#include "orvalib/strlib.h"

namespace {

// Splits a tag line of a conversation page into its parts and reads the values inside.
// talk_read_tag cuts the line at its first ], takes the leading word, looks it up with talk_tag_of
// in the table below and keeps the text behind the bracket for the caller. Further functions turn
// a value, or a numbered word of the line, into a count, a colour or a time range. They share no
// changing state, and a colour or time range that fails leaves the caller's results untouched.
struct TAG_NAME {
  const char *name;
  TALK_TAG tag;
};

// A trailing = is part of the word, so a tag that may be written both ways needs two rows. A
// spelling without a row comes out as TAG_UNKNOWN, for instance `colour` without its = or `if=`
// with one. The search runs from the top, so the first of two equal names would win.
const TAG_NAME tag_names[] = {
    {"page", TAG_PAGE}, {"page=", TAG_PAGE}, {"endpage", TAG_ENDPAGE},
    {"link_colour=", TAG_LINK_COLOUR}, {"link_color=", TAG_LINK_COLOUR},
    {"linkcolour=", TAG_LINK_COLOUR}, {"linkcolor=", TAG_LINK_COLOUR}, {"links=", TAG_LINK_COLOUR},
    // Written without "=" they are still known, so that the report can say so.
    {"link_offset=", TAG_LINK_OFFSET}, {"linkoffset=", TAG_LINK_OFFSET},
    {"link_x=", TAG_LINK_OFFSET}, {"linkx=", TAG_LINK_OFFSET},
    {"link_offset", TAG_LINK_OFFSET}, {"linkoffset", TAG_LINK_OFFSET},
    {"link_x", TAG_LINK_OFFSET}, {"linkx", TAG_LINK_OFFSET},
    {"backing", TAG_BACKING}, {"backing=", TAG_BACKING},
    {"image", TAG_IMAGE}, {"image=", TAG_IMAGE},
    {"nextpage", TAG_NEXTPAGE}, {"nextpage=", TAG_NEXTPAGE},
    {"goto", TAG_GOTO}, {"goto=", TAG_GOTO},
    {"link", TAG_LINK}, {"link=", TAG_LINK},
    {"linkto", TAG_LINKTO}, {"linkto=", TAG_LINKTO},
    {"alt_link", TAG_ALT_LINK}, {"alt_link=", TAG_ALT_LINK},
    {"altlink", TAG_ALT_LINK}, {"altlink=", TAG_ALT_LINK},
    {"alt_linkto", TAG_ALT_LINKTO}, {"alt_linkto=", TAG_ALT_LINKTO},
    {"altlinkto", TAG_ALT_LINKTO}, {"altlinkto=", TAG_ALT_LINKTO},
    {"once", TAG_ONCE},
    {"if", TAG_IF}, {"if_not", TAG_IF_NOT},
    {"if_local", TAG_IF_LOCAL}, {"if_not_local", TAG_IF_NOT_LOCAL},
    {"call", TAG_CALL}, {"call=", TAG_CALL}, {"callvrm", TAG_CALL}, {"callvrm=", TAG_CALL},
    {"call_vrm", TAG_CALL}, {"call_vrm=", TAG_CALL},
    {"set", TAG_SET}, {"clr", TAG_CLEAR}, {"clear", TAG_CLEAR},
    {"set_local", TAG_SET_LOCAL}, {"clr_local", TAG_CLEAR_LOCAL}, {"clear_local", TAG_CLEAR_LOCAL},
    {"colour=", TAG_COLOUR}, {"color=", TAG_COLOUR},
    {"remove", TAG_REMOVE}, {"destroy", TAG_REMOVE}, {"create", TAG_CREATE},
    {"set_personal_flag", TAG_SET_PFLAG}, {"set_pflag", TAG_SET_PFLAG},
    {"clear_personal_flag", TAG_CLEAR_PFLAG}, {"clear_pflag", TAG_CLEAR_PFLAG},
    {"clr_personal_flag", TAG_CLEAR_PFLAG}, {"clr_pflag", TAG_CLEAR_PFLAG},
    {"if_pflag", TAG_IF_PFLAG}, {"ifpflag", TAG_IF_PFLAG},
    {"if_personal_flag", TAG_IF_PFLAG}, {"ifpersonalflag", TAG_IF_PFLAG},
    {"if_npflag", TAG_IF_NOT_PFLAG}, {"ifnpflag", TAG_IF_NOT_PFLAG},
    {"if_not_pflag", TAG_IF_NOT_PFLAG}, {"ifnotpflag", TAG_IF_NOT_PFLAG},
    {"if_not_personal_flag", TAG_IF_NOT_PFLAG}, {"ifnotpersonalflag", TAG_IF_NOT_PFLAG},
    {"is_in_party", TAG_IN_PARTY}, {"is_in_party?", TAG_IN_PARTY},
    {"in_party", TAG_IN_PARTY}, {"in_party?", TAG_IN_PARTY},
    {"on_exit_call", TAG_ON_EXIT_CALL}, {"at_exit_call", TAG_ON_EXIT_CALL},
    {"call_at_exit", TAG_ON_EXIT_CALL}, {"call_on_exit", TAG_ON_EXIT_CALL},
    {"at_exit_callvrm", TAG_ON_EXIT_CALL}, {"at_exit_call_vrm", TAG_ON_EXIT_CALL},
    {"on_exit_callvrm", TAG_ON_EXIT_CALL}, {"on_exit_call_vrm", TAG_ON_EXIT_CALL},
    {"on_exit_call=", TAG_ON_EXIT_CALL}, {"at_exit_call=", TAG_ON_EXIT_CALL},
    {"call_at_exit=", TAG_ON_EXIT_CALL}, {"call_on_exit=", TAG_ON_EXIT_CALL},
    {"at_exit_callvrm=", TAG_ON_EXIT_CALL}, {"at_exit_call_vrm=", TAG_ON_EXIT_CALL},
    {"on_exit_callvrm=", TAG_ON_EXIT_CALL}, {"on_exit_call_vrm=", TAG_ON_EXIT_CALL},
    {"am_carrying", TAG_AM_CARRYING}, {"is_carrying", TAG_AM_CARRYING},
    {"is_in_pocket", TAG_AM_CARRYING},
    {"are_there", TAG_ARE_THERE}, {"take", TAG_TAKE}, {"give", TAG_GIVE},
    {"add_karma", TAG_ADD_KARMA}, {"addkarma", TAG_ADD_KARMA},
    {"add_karma=", TAG_ADD_KARMA}, {"addkarma=", TAG_ADD_KARMA},
    {"sub_karma", TAG_SUB_KARMA}, {"subkarma", TAG_SUB_KARMA},
    {"sub_karma=", TAG_SUB_KARMA}, {"subkarma=", TAG_SUB_KARMA},
    {"set_karma", TAG_SET_KARMA}, {"setkarma", TAG_SET_KARMA},
    {"set_karma=", TAG_SET_KARMA}, {"setkarma=", TAG_SET_KARMA},
    {"is_onscreen", TAG_ON_SCREEN}, {"is_on_screen", TAG_ON_SCREEN},
    {"isonscreen", TAG_ON_SCREEN},
    {"choosemember", TAG_CHOOSE_MEMBER}, {"choose_member", TAG_CHOOSE_MEMBER},
    {"chooseparty", TAG_CHOOSE_MEMBER}, {"choose_party", TAG_CHOOSE_MEMBER},
    {"iftime", TAG_IF_TIME}, {"if_time", TAG_IF_TIME},
    {"iftimeis", TAG_IF_TIME}, {"if_time_is", TAG_IF_TIME},
    {"ifntime", TAG_IF_NOT_TIME}, {"if_not_time", TAG_IF_NOT_TIME},
    {"ifntimeis", TAG_IF_NOT_TIME}, {"if_not_time_is", TAG_IF_NOT_TIME},
    {"knowname", TAG_KNOW_NAME}, {"know_name", TAG_KNOW_NAME},
    {"learnname", TAG_KNOW_NAME}, {"learn_name", TAG_KNOW_NAME},
    {"ifknowname", TAG_IF_KNOW_NAME}, {"if_know_name", TAG_IF_KNOW_NAME},
    {"if_knowname", TAG_IF_KNOW_NAME},
    {"ifnknowname", TAG_IF_NOT_KNOW_NAME}, {"if_not_know_name", TAG_IF_NOT_KNOW_NAME},
    {"if_not_knowname", TAG_IF_NOT_KNOW_NAME}, {"if_nknowname", TAG_IF_NOT_KNOW_NAME},
    {"ifplayermale", TAG_IF_MALE}, {"if_player_male", TAG_IF_MALE}, {"if_male", TAG_IF_MALE},
    {"ifplayerfemale", TAG_IF_FEMALE}, {"if_player_female", TAG_IF_FEMALE},
    {"if_female", TAG_IF_FEMALE},
    {"ifplayerhero", TAG_IF_HERO}, {"if_player_hero", TAG_IF_HERO}, {"if_hero", TAG_IF_HERO},
    {"ifnplayerhero", TAG_IF_NOT_HERO}, {"if_not_player_hero", TAG_IF_NOT_HERO},
    {"if_not_hero", TAG_IF_NOT_HERO},
    {"escpage", TAG_ESCPAGE}, {"escpage=", TAG_ESCPAGE}, {"esc", TAG_ESCPAGE}, {"esc=", TAG_ESCPAGE},
};

// Brackets and quotes count as blanks around words and values, which is how they come off in
// [goto="shop"].
bool blanked(char c) {
  return c == '[' || c == '"' || c == ']' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// Whitespace alone: talk_operand splits on it and leaves brackets and quotes to trim.
bool raw_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blanked(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanked(s.back())) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TALK_TAG talk_tag_of(std::string_view word) {
  std::string w(word);
  for (const TAG_NAME &t : tag_names)
    if (stricmp(w.c_str(), t.name) == 0) return t.tag;
  return TAG_UNKNOWN;
}

// For [goto="shop"]Hi the word is goto=, the value is shop and `after` is Hi. The first ] closes
// the tag even inside quotes. Without one the whole line is read as the tag, has_close is false
// and `after` stays empty.
TAG_LINE talk_read_tag(std::string_view line) {
  TAG_LINE t{};
  size_t close = line.find(']');
  t.has_close = close != std::string_view::npos;
  if (t.has_close) t.after = std::string(line.substr(close + 1));
  std::string_view head = t.has_close ? line.substr(0, close) : line;

  size_t i = 0;
  while (i < head.size() && blanked(head[i])) i++;
  size_t start = i;
  while (i < head.size() && !blanked(head[i])) {
    // The = ends the word and stays in it, so a name written right behind it starts the value.
    if (head[i++] == '=') break;
  }
  t.word = std::string(head.substr(start, i - start));
  t.has_equals = !t.word.empty() && t.word.back() == '=';
  t.value = std::string(trim(head.substr(i)));
  t.tag = talk_tag_of(t.word);
  return t;
}

// Word 0 is the tag itself: in [take 3 "gold"] word 1 is 3 and word 2 is gold, without quotes and
// bracket. Quotes do not hold words together. Past the last word the result is empty, which
// talk_number reads as 0.
std::string talk_operand(std::string_view line, int n) {
  size_t i = 0;
  for (int w = 0;; w++) {
    while (i < line.size() && raw_blank(line[i])) i++;
    if (i >= line.size()) return std::string();
    size_t start = i;
    while (i < line.size() && !raw_blank(line[i])) i++;
    if (w == n) return std::string(trim(line.substr(start, i - start)));
  }
}

// Reading stops at the first character that does not belong to the number, so 12abc gives 12. Text
// without a number gives 0, which callers cannot tell from a written 0.
int talk_number(std::string_view text) {
  std::string s(trim(text));
  return static_cast<int>(strtol(s.c_str(), nullptr, 10));
}

// #FF8000 gives 255, 128 and 0. Digits past the sixth are ignored, and reading stops at a
// character that is not hexadecimal. Fewer digits fill from the blue end: #FF gives 0, 0 and 255,
// and a lone # gives black. The result is false when the # is missing.
bool talk_colour(std::string_view value, int &red, int &green, int &blue) {
  value = trim(value);
  if (value.empty() || value[0] != '#') return false;
  unsigned rgb = 0;
  int digits = 0;
  for (size_t i = 1; i < value.size() && digits < 6; i++, digits++) {
    int d = hex_digit(value[i]);
    if (d < 0) break;
    rgb = rgb << 4 | static_cast<unsigned>(d);
  }
  red = static_cast<int>(rgb >> 16 & 0xFF);
  green = static_cast<int>(rgb >> 8 & 0xFF);
  blue = static_cast<int>(rgb & 0xFF);
  return true;
}

bool talk_time_range(std::string_view value, int &from, int &to) {
  std::string s(trim(value));
  const char *p = s.c_str();
  char *end = nullptr;
  long a = strtol(p, &end, 10);
  // strtol leaves `end` at the start when it finds no number.
  if (end == p) return false;
  while (*end == ' ') end++;
  // Times are written as 900-1700; a form such as 9:00-17:00 stops at the colon and is refused.
  if (*end != '-') return false;
  p = end + 1;
  long b = strtol(p, &end, 10);
  // The end may equal the start but not lie before it, so 2200-600 is refused and a range cannot
  // run past midnight.
  if (end == p || b < a) return false;
  from = static_cast<int>(a);
  to = static_cast<int>(b);
  return true;
}
