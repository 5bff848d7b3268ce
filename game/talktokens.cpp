// $-token substitution for conversation lines.
#include "game/talktokens.h"

#include <cstring>

#include "kernel/console.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "orvalib/ilog.h"

// 63 characters each; the second is a shuffle of the first.
const char talk_decode_from[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
const char talk_decode_to[] = "qwertyuiopasdfghjklzxcvbnmMNBVCXZLKJHGFDSAPOIUYTREWQ5038271946_";
// Both arrays hold 63 characters plus the terminator, so an index found in the first is valid in
// the second. A character added to one needs its partner at the same place in the other.
static_assert(sizeof talk_decode_from == 64 && sizeof talk_decode_to == 64);

namespace {

struct CENSORED {
  const char *word;
  const char *starred;
};

// Tokens are compared whole and with case, so the capitalised and lower-case forms each need a
// row. A spelling without a row counts as unknown.
const CENSORED censor_table[] = {
    {"Fuck", "F***"},       {"fuck", "f***"},       {"Shit", "S***"},     {"shit", "s***"},
    {"Crap", "C***"},       {"crap", "c***"},       {"Bugger", "B*****"}, {"bugger", "b*****"},
    {"Bastard", "B******"}, {"bastard", "b******"},
};

struct ADDRESS {
  const char *token;
  const char *male;
  const char *female;
};

const ADDRESS address_table[] = {
    {"SIR", "Sir", "Madam"},       {"He", "He", "She"},       {"he", "he", "she"},
    {"LORD", "Lord", "Lady"},      {"MILORD", "Milord", "Milady"},
    {"MR", "Mr.", "Miss"},         {"MASTER", "master", "mistress"},
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char *personal_name(const OBJECT *o) {
  return o && o->personalname ? o->personalname : "";
}

// A missing object, or one without statistics, gets the male form.
bool female(const OBJECT *o) { return o && o->stats && (o->stats->npcflags & IS_FEMALE); }

// The replacement of a known token; false for a token that is not known.
bool replacement(std::string_view token, const TALK_TOKENS &who, std::string &out) {
  // A missing player is reported, yet the token still counts as known: it becomes empty text and
  // the rest of the line survives.
  if (token == "PLAYER") {
    if (!who.player) CON_Bug("Conversation: $PLAYER without a player\n");
    out = personal_name(who.player);
    return true;
  }
  if (token == "CHARNAME") {
    if (!who.npc) CON_Bug("Conversation: $CHARNAME without a character to talk to\n");
    out = who.npc && who.npc->personalname ? who.npc->personalname : "NoName";
    return true;
  }
  if (token == "OBJNAME") {
    out = who.objname ? who.objname : "NoName";
    return true;
  }
  for (const ADDRESS &a : address_table)
    if (token == a.token) {
      if (!who.player) CON_Bug("Conversation: $%s without a player\n", a.token);
      out = female(who.player) ? a.female : a.male;
      return true;
    }
  for (const CENSORED &c : censor_table)
    if (token == c.word) {
      out = censorware ? c.starred : c.word;
      return true;
    }
  return false;
}

}  // namespace

std::string talk_decode(std::string_view word) {
  std::string out(word);
  for (char &c : out) {
    // strchr also matches the terminator of the alphabet, so a zero character is skipped before
    // the search.
    if (!c) continue;
    if (const char *at = strchr(talk_decode_from, c)) c = talk_decode_to[at - talk_decode_from];
  }
  return out;
}

std::string talk_substitute(std::string_view line, const TALK_TOKENS &who) {
  std::string out;
  out.reserve(line.size() + 32);
  const size_t n = line.size();
  // Only the last quote of the line can end a token; an earlier one stays part of it. Without a
  // quote this is npos, which no index below n equals.
  const size_t last_quote = line.rfind('"');
  size_t at = 0;
  for (;;) {
    size_t dollar = line.find('$', at);
    if (dollar == std::string_view::npos) {
      out.append(line.substr(at));
      return out;
    }
    out.append(line.substr(at, dollar - at));

    size_t start = dollar + 1, end = start;
    while (end < n && !blank(line[end]) && end != last_quote) end++;
    std::string_view token = line.substr(start, end - start);
    ilog_quiet("token = '%.*s'\n", static_cast<int>(token.size()), token.data());

    // The cipher word runs to the next blank, quotes included, and gets no tail: the blank after
    // it is copied by the next pass. Blanks between the token and its word are dropped.
    if (token == "DECODE") {
      size_t word = end;
      while (word < n && blank(line[word])) word++;
      size_t word_end = word;
      while (word_end < n && !blank(line[word_end])) word_end++;
      out += talk_decode(line.substr(word, word_end - word));
      at = word_end;
      continue;
    }

    // The token closes a quotation when only the last quote (and blanks)
    // follows it.
    bool closes_quote = false;
    if (end < n && end == last_quote) {
      closes_quote = true;
      for (size_t k = last_quote + 1; k < n; k++)
        if (!blank(line[k])) closes_quote = false;
    }

    std::string_view name = token;
    std::string tail = " ";
    size_t rest = end;
    // Punctuation stuck to the token moves into the tail. "$PLAYER, wait" gives the name PLAYER
    // and the tail ", ", while "$PLAYER. Wait" gets two blanks after the full stop. A digit also
    // lies below 65 and is split off; a one-character token stays whole.
    if (token.size() >= 2) {
      unsigned char c = static_cast<unsigned char>(token.back());
      if (c == '!' || c == '.' || c == '?') {
        name.remove_suffix(1);
        tail = std::string(1, static_cast<char>(c));
        // In a line ending in $PLAYER." the tail takes over the quote as well, so reading resumes
        // behind it and the quote is not copied twice.
        if (closes_quote) {
          tail += '"';
          rest = last_quote + 1;
        } else {
          tail += "  ";
        }
      } else if (token.ends_with("'s")) {
        name.remove_suffix(2);
        tail = "'s ";
      } else if (c < 65 || c > 127) {
        name.remove_suffix(1);
        tail = std::string(1, static_cast<char>(c)) + " ";
      }
    }
    // The blank that ended the token is the one the tail brings; a closing
    // quote takes the tail's place.
    if (rest == end) {
      // A line end is left in place to be copied later, so the tail's blank comes before it. With
      // a bare $PLAYER before the closing quote the blank is dropped, which keeps the quote tight
      // against the name.
      if (end < n && blank(line[end]) && line[end] != '\r' && line[end] != '\n')
        rest = end + 1;
      else if (closes_quote && tail.back() == ' ')
        tail.pop_back();
    }

    std::string text;
    if (!replacement(name, who, text)) return out;
    out += text;
    out += tail;
    at = rest;
  }
}
