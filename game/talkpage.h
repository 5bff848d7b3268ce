// Reading the lines of a conversation page file: which tag a tag line holds,
// its value and operands, and the colour, number and time-range notations.
#pragma once
#include <string>
#include <string_view>

enum TALK_TAG {
  TAG_UNKNOWN,
  TAG_PAGE, TAG_ENDPAGE, TAG_LINK_COLOUR, TAG_LINK_OFFSET, TAG_BACKING, TAG_IMAGE,
  TAG_NEXTPAGE, TAG_GOTO, TAG_LINK, TAG_LINKTO, TAG_ALT_LINK, TAG_ALT_LINKTO, TAG_ONCE,
  TAG_IF, TAG_IF_NOT, TAG_IF_LOCAL, TAG_IF_NOT_LOCAL, TAG_CALL, TAG_SET, TAG_CLEAR,
  TAG_SET_LOCAL, TAG_CLEAR_LOCAL, TAG_COLOUR, TAG_REMOVE, TAG_CREATE, TAG_SET_PFLAG,
  TAG_CLEAR_PFLAG, TAG_IF_PFLAG, TAG_IF_NOT_PFLAG, TAG_IN_PARTY, TAG_ON_EXIT_CALL,
  TAG_AM_CARRYING, TAG_ARE_THERE, TAG_TAKE, TAG_GIVE, TAG_ADD_KARMA, TAG_SUB_KARMA,
  TAG_SET_KARMA, TAG_ON_SCREEN, TAG_CHOOSE_MEMBER, TAG_IF_TIME, TAG_IF_NOT_TIME,
  TAG_KNOW_NAME, TAG_IF_KNOW_NAME, TAG_IF_NOT_KNOW_NAME, TAG_IF_MALE, TAG_IF_FEMALE,
  TAG_IF_HERO, TAG_IF_NOT_HERO, TAG_ESCPAGE,
};

// One tag line taken apart. Every "[", double quote, "]", line feed and
// carriage return counts as a blank; the tag word ends at a blank or just
// after an "=". The value is what follows the tag word up to the line's
// first "]" (the rest of the line when there is none), without outer blanks.
struct TAG_LINE {
  std::string word;   // the tag as written, "=" included
  TALK_TAG tag;
  std::string value;
  bool has_equals;    // the tag word ends in "="
  bool has_close;     // the raw line holds a "]"
  std::string after;  // the raw text after the first "]"
};

inline bool talk_is_tag_line(std::string_view line) { return !line.empty() && line[0] == '['; }

TALK_TAG talk_tag_of(std::string_view word);
TAG_LINE talk_read_tag(std::string_view line);

// Word n (1 = the one after the tag) of the raw line, split at blanks, with
// the brackets and quotes around it taken off; empty when missing.
std::string talk_operand(std::string_view line, int n);

// A decimal integer, 0 when there is none; surplus text is ignored.
int talk_number(std::string_view text);

// "#rrggbb" (up to six hex digits) at the start of the value; false without "#".
bool talk_colour(std::string_view value, int &red, int &green, int &blue);

// "from-to": false when fewer than two numbers are given or to is below from.
bool talk_time_range(std::string_view value, int &from, int &to);
