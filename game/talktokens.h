// The $-tokens of conversation text: names, forms of address that follow the
// player's sex, the censor table and the DECODE cipher.
#pragma once
#include <string>
#include <string_view>

struct OBJECT;

// Who the tokens of a line speak of.
struct TALK_TOKENS {
  OBJECT *player;
  OBJECT *npc;          // the character talked to; may be none
  const char *objname;  // personal name of the object talked to, or "NoName"
};

// The line with every token replaced, left to right; the text a replacement
// brings in is never searched again. An unknown token cuts the line at its "$".
std::string talk_substitute(std::string_view line, const TALK_TOKENS &who);

// Each character of the first alphabet becomes the one at the same position
// in the second; every other character stays.
extern const char talk_decode_from[];
extern const char talk_decode_to[];
std::string talk_decode(std::string_view word);
