// The conversation run loop and the tags of its pages.
#include "game/talk.h"

#include <allegro.h>

#include <cstdarg>
#include <cstring>

#include "game/media.h"
#include "game/talkpage.h"
#include "game/talktokens.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/datafile.h"
#include "kernel/flags.h"
#include "kernel/loaders.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

// Runs one conversation at a time from a file of tagged pages. RunConversation sets up the shared
// `talk` state, saves the screen and calls show_page until that gives -1 instead of a line index.
// show_page draws plain lines and sends tag lines through ParsePageTags to act, which changes
// flags, objects or the links and next page held in `talk`. It then draws the links, waits for a
// key and finds the next page with goto_page. talk_find_page uses the same parser in a scanning
// mode that does not reach act.
TALK_STATE talk;
void (*talk_call_vrm)(int number) = nullptr;
int (*talk_wait_key)(void) = nullptr;

namespace {

const char *file_name() { return talk.file_name.c_str(); }
const char *page_name() { return talk.page.c_str(); }

std::string cut(const std::string &text) { return text.substr(0, TALK_TEXT_MAX); }

bool is_exit(const std::string &page) { return stricmp(page.c_str(), "exit") == 0; }

int wait_scancode() { return talk_wait_key ? talk_wait_key() : wait_key_scancode(); }

// Both flags are written as a pair, so the lines after the tag can branch on its result with [if
// true] or [if false].
void outcome(bool success) {
  Set_tFlag("true", success ? 1 : 0);
  Set_tFlag("false", success ? 0 : 1);
}

void draw_text(int x, int y, const std::string &text, int r, int g, int b) {
  if (swapscreen) textout_ex(swapscreen, font, text.c_str(), x, y, makecol(r, g, b), -1);
}

// What the page shows is also kept in the boot log, so a run can be read back.
void record_shown(std::string text) {
  ilog_quiet("Conversation shows: %s\n", text.c_str());
  talk.shown.push_back(std::move(text));
}

// The position moves before drawing: reset_display sets y to 128, so the first line lands at 136
// and the next at 144. An empty line still takes its 8 pixels.
void show_text_line(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  talk.y += 8;
  draw_text(0, talk.y, text, talk.text_r, talk.text_g, talk.text_b);
  record_shown(std::move(text));
}

// Tags about the character talked to are skipped when there is none.
bool need_npc(const TAG_LINE &t) {
  if (talk.npc && talk.npc->stats) return true;
  CON_Bug("Conversation: [%s] with no one to talk to in %s:%d\n", t.word.c_str(), file_name(),
          talk.line_number);
  return false;
}

bool need_player(const TAG_LINE &t) {
  if (player && player->stats) return true;
  CON_Bug("Conversation: [%s] with no player in %s:%d\n", t.word.c_str(), file_name(),
          talk.line_number);
  return false;
}

void colour_report() {
  CON_Bug("Colour is not specified properly in %s:%d\n", file_name(), talk.line_number);
}

// Draws a picture of the picture directory; a missing one shows its name.
void draw_picture(const std::string &name, bool backing) {
  std::string full = talk.pic_dir + name;
  char found[LOADFILE_MAX];
  BITMAP *picture = nullptr;
  if (full.size() < LOADFILE_MAX && loadfile(full.c_str(), found)) picture = load_image(found);
  if (!swapscreen) {
    if (picture) destroy_bitmap(picture);
    return;
  }
  if (backing) clear_bitmap(swapscreen);
  if (!picture) {
    draw_text(8, 8, full, 255, 0, 0);
    CON_Bug("Could not load image file '%s' in %s\n", full.c_str(), file_name());
    return;
  }
  if (backing) {
    blit(picture, swapscreen, 0, 0, 0, 0, picture->w, picture->h);
  } else {
    draw_sprite(swapscreen, picture, (swapscreen->w - picture->w) / 2, 0);
    // Text starts below a tall picture: one 200 high sets y to 216, so the next line is drawn at
    // 224. At 128 or less y stays where it was.
    if (picture->h > 128) talk.y = picture->h + 16;
  }
  destroy_bitmap(picture);
}

bool in_party(OBJECT *o) {
  if (!party || !o) return false;
  for (int i = 0; i < MAX_PARTY; i++)
    if (party[i] == o) return true;
  return false;
}

bool carrying(OBJECT *holder, const std::string &kind) {
  for (OBJECT *o = holder->pocket; o; o = o->next)
    if ((o->flags & IS_ON) && o->name && stricmp(o->name, kind.c_str()) == 0) return true;
  return false;
}

void call_vrm_named(const std::string &name, OBJECT *npc) {
  int number = findVRM(name.c_str());
  if (number <= 0) return;
  person = npc;
  if (talk_call_vrm) talk_call_vrm(number);
}

// Clears what belongs to one display of a page. Colours, link offset, escpage and exit_vrm are
// left out, so these carry over from page to page until another tag changes them.
void reset_display() {
  talk.y = 128;
  talk.pending_link.clear();
  talk.nextpage.clear();
  talk.nextpage_set = 0;
  talk.link_count = 0;
  for (TALK_LINK &l : talk.links) l = TALK_LINK{};
  talk.shown.clear();
  talk.jump = 0;
}

// The tag's own work for a tag line outside scanning. Sets `shows` to the text
// after the "]" when a condition holds.
void act(const TAG_LINE &t, const std::string &line, bool &holds) {
  holds = false;
  const std::string &v = t.value;
  // Count and kind are the second and third words of the line: [remove 3 gold] gives 3 and "gold",
  // the bracket being trimmed by talk_operand. A count that is not a number comes out as 0.
  auto count_kind = [&](int &count, std::string &kind) {
    count = talk_number(talk_operand(line, 1));
    kind = talk_operand(line, 2);
  };
  int count;
  std::string kind;
  switch (t.tag) {
    case TAG_BACKING: draw_picture(v, true); break;
    case TAG_IMAGE: draw_picture(v, false); break;
    case TAG_NEXTPAGE:
      // The first nextpage tag on a display wins, so one behind a condition can choose the way and
      // a plain one further down serves as the default.
      if (!talk.nextpage_set) {
        talk.nextpage = cut(v);
        talk.nextpage_set = 1;
      }
      break;
    case TAG_GOTO:
      // This lookup passes act 0 and so leaves link colour and offset alone; goto_page later
      // repeats the search with act 1. The move itself waits: `jump` tells show_page to leave the
      // page once this line is handled.
      if (is_exit(v) || talk_find_page(v.c_str(), 0) >= 0) {
        talk.nextpage = cut(v);
        talk.jump = 1;
      } else {
        CON_Bug("Page not found for [goto=\"%s\"] in %s:%d\n", v.c_str(), file_name(),
                talk.line_number);
      }
      break;
    case TAG_LINK: talk.pending_link = cut(v); break;
    case TAG_LINKTO:
      if (talk.link_count >= TALK_MAX_LINKS) {
        CON_Bug("Too many links in page '%s' in %s:%d\n", page_name(), file_name(),
                talk.line_number);
        break;
      }
      // The link text comes from the last [link] tag and is used up here, so a second linkto
      // without its own [link] gets an empty text.
      talk.links[talk.link_count++] = TALK_LINK{cut(v), talk.pending_link, "", ""};
      talk.pending_link.clear();
      break;
    case TAG_ALT_LINK:
      if (!talk.link_count)
        CON_Bug("AltLink before LinkTo in page '%s' in %s:%d\n", page_name(), file_name(),
                talk.line_number);
      else
        talk.links[talk.link_count - 1].alt_text = cut(v);
      break;
    case TAG_ALT_LINKTO:
      if (!talk.link_count)
        CON_Bug("AltLinkTo before LinkTo in page '%s' in %s:%d\n", page_name(), file_name(),
                talk.line_number);
      else
        talk.links[talk.link_count - 1].alt_target = cut(v);
      break;
    // Drops the link just added when its target has been read, and the next link takes over its
    // number. It looks at the last link alone, so it has to follow its linkto.
    case TAG_ONCE:
      if (!talk.link_count)
        CON_Bug("[once] before [link_to] in %s:%d, should come last\n", file_name(),
                talk.line_number);
      else if (NPC_HasRead(talk.npc, talk.links[talk.link_count - 1].target.c_str()))
        talk.links[--talk.link_count] = TALK_LINK{};
      break;
    case TAG_IF: holds = Get_tFlag(v.c_str()) != 0; break;
    case TAG_IF_NOT: holds = Get_tFlag(v.c_str()) == 0; break;
    case TAG_IF_LOCAL:
    case TAG_IF_NOT_LOCAL:
      // Comparing the test with the tag lets one case serve both forms. With the flag set,
      // if_local gives true == true and holds, while if_not_local gives true == false and does
      // not. Without a character neither form holds.
      if (need_npc(t))
        holds = (NPC_get_lFlag(talk.npc, v.c_str(), player) != 0) == (t.tag == TAG_IF_LOCAL);
      break;
    case TAG_CALL: call_vrm_named(v, talk.npc); break;
    case TAG_SET: Set_tFlag(v.c_str(), 1); break;
    case TAG_CLEAR: Set_tFlag(v.c_str(), 0); break;
    case TAG_SET_LOCAL:
    case TAG_CLEAR_LOCAL:
      if (need_npc(t)) NPC_set_lFlag(talk.npc, v.c_str(), player, t.tag == TAG_SET_LOCAL);
      break;
    case TAG_COLOUR: {
      int r, g, b;
      if (!t.has_close || !talk_colour(v, r, g, b)) {
        colour_report();
        break;
      }
      talk.text_r = r, talk.text_g = g, talk.text_b = b;
      // The new colour stays for later lines. Text behind the bracket is shown in it at once,
      // while a bare tag followed by a line end adds no blank line.
      std::string text = t.after;
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      if (!text.empty()) show_text_line(text);
      break;
    }
    case TAG_REMOVE:
      count_kind(count, kind);
      if (need_player(t)) outcome(take_quantity(player, kind.c_str(), count));
      break;
    case TAG_CREATE:
      count_kind(count, kind);
      if (need_player(t)) create_in_container(player, kind.c_str(), count);
      break;
    case TAG_SET_PFLAG:
    case TAG_CLEAR_PFLAG:
      if (need_npc(t)) SetPersonalFlag(talk.npc, talk_number(v), t.tag == TAG_SET_PFLAG);
      break;
    case TAG_IF_PFLAG:
    case TAG_IF_NOT_PFLAG:
      if (need_npc(t))
        holds = (GetPersonalFlag(talk.npc, talk_number(v)) != 0) == (t.tag == TAG_IF_PFLAG);
      break;
    case TAG_IN_PARTY:
      if (need_npc(t)) outcome(in_party(talk.npc));
      break;
    case TAG_ON_EXIT_CALL: talk.exit_vrm = v; break;
    case TAG_AM_CARRYING:
      kind = talk_operand(line, 1);
      if (need_player(t)) outcome(carrying(player, kind));
      break;
    case TAG_ARE_THERE:
      count_kind(count, kind);
      if (need_player(t)) outcome(count_named(player->pocket, kind.c_str()) >= count);
      break;
    case TAG_TAKE:
      count_kind(count, kind);
      if (need_npc(t) && need_player(t))
        outcome(transfer_quantity(player, talk.npc, kind.c_str(), count));
      break;
    case TAG_GIVE:
      count_kind(count, kind);
      if (need_npc(t) && need_player(t)) {
        // The character's stock is counted before the take, and the player's objects are created
        // after it. A shortage or a failed take therefore gives the player nothing and sets the
        // false flag.
        bool has = count_named(talk.npc->pocket, kind.c_str()) >= count &&
                   take_quantity(talk.npc, kind.c_str(), count);
        if (has) create_in_container(player, kind.c_str(), count);
        outcome(has);
      }
      break;
    case TAG_ADD_KARMA:
      if (need_player(t)) player->stats->karma += talk_number(v);
      break;
    case TAG_SUB_KARMA:
      if (need_player(t)) player->stats->karma -= talk_number(v);
      break;
    case TAG_SET_KARMA:
      // Zero is skipped, and talk_number also gives 0 for text that is not a number, so such a tag
      // leaves karma as it is.
      if (need_player(t) && talk_number(v) != 0) player->stats->karma = talk_number(v);
      break;
    case TAG_ON_SCREEN: outcome(personal_name_on_screen(v.c_str()) != 0); break;
    case TAG_CHOOSE_MEMBER: {
      // `victim` becomes null when no one is chosen. The page then goes on with its next line,
      // while a choice jumps to the page named in the tag.
      OBJECT *chosen = choose_member_dialog();
      victim = chosen;
      if (chosen) {
        talk.nextpage = cut(v);
        talk.jump = 1;
      }
      outcome(chosen != nullptr);
      break;
    }
    case TAG_IF_TIME:
    case TAG_IF_NOT_TIME: {
      int from, to;
      if (!talk_time_range(v, from, to)) {
        CON_Bug(t.tag == TAG_IF_TIME ? "Error in if_time command in %s:%d\n"
                                     : "Error in if_not_time command in %s:%d\n",
                file_name(), talk.line_number);
        break;
      }
      // Hour and minute are joined into one number: 9:05 becomes 905, which lies in 900-1700. Both
      // ends belong to the range. When the range cannot be read, neither form holds.
      int now = game_hour * 100 + game_minute;
      holds = (now >= from && now <= to) == (t.tag == TAG_IF_TIME);
      break;
    }
    case TAG_KNOW_NAME:
      if (need_npc(t)) talk.npc->stats->npcflags |= KNOW_NAME;
      break;
    case TAG_IF_KNOW_NAME:
    case TAG_IF_NOT_KNOW_NAME:
      if (need_npc(t))
        holds = ((talk.npc->stats->npcflags & KNOW_NAME) != 0) == (t.tag == TAG_IF_KNOW_NAME);
      break;
    case TAG_IF_MALE:
    case TAG_IF_FEMALE:
      if (need_player(t))
        holds = ((player->stats->npcflags & IS_FEMALE) != 0) == (t.tag == TAG_IF_FEMALE);
      break;
    case TAG_IF_HERO:
    case TAG_IF_NOT_HERO:
      if (need_player(t))
        holds = ((player->stats->npcflags & IS_HERO) != 0) == (t.tag == TAG_IF_HERO);
      break;
    case TAG_ESCPAGE: talk.escpage = cut(v); break;
    default:
      ilog_quiet("Parse error in file '%s':\n>>%s\n", file_name(), line.c_str());
      break;
  }
}

int wait_for_member_key() {
  for (;;) {
    int key = wait_scancode();
    if (key == KEY_0) return 0;
    if (key >= KEY_1 && key <= KEY_9) return key - KEY_1 + 1;
  }
}

// The line index to show next, or -1 when the conversation ends.
int goto_page(const std::string &name) {
  // -1 stands for a wanted exit as well as a broken link. talk.page changes once the page is
  // found, so after a broken link it still names the page being left.
  if (is_exit(name)) return -1;
  int at = talk_find_page(name.c_str(), 1);
  if (at < 0) {
    CON_Bug("Conversation: broken link.  Could not find page '%s' in file '%s'\n", name.c_str(),
            file_name());
    return -1;
  }
  talk.page = name;
  return at;
}

// Shows the page whose tag is at line `at` (following its jumps), waits for a
// key and gives the line of the page to show next, or -1 at the end.
int show_page(int at) {
  TALK_TOKENS who{player, talk.npc, talk.objname.c_str()};
  reset_display();
  int jumps = 0;
  for (int i = at + 1; i < talk.file.lines; i++) {
    talk.line_number = i;
    const char *raw = talk.file.line[i];
    std::string line = talk_substitute(raw, who);
    // The raw line decides whether this is a tag, so text put in by talk_substitute cannot turn a
    // spoken line into one.
    if (!talk_is_tag_line(raw)) {
      show_text_line(line);
      continue;
    }
    if (ParsePageTags(line.c_str()) == PARSED_ENDPAGE) break;
    if (!talk.jump) continue;
    talk.jump = 0;
    // The count covers the whole display and is not reset by a jump, so two pages that goto each
    // other are cut at jump 257 instead of looping without a key press.
    if (++jumps > TALK_MAX_JUMPS) {
      CON_Bug("Conversation: more than %d jumps from page '%s' in file '%s'; stopped\n",
              TALK_MAX_JUMPS, page_name(), file_name());
      return -1;
    }
    std::string next = talk.nextpage;
    int target = goto_page(next);
    if (target < 0) return -1;
    // `at` moves along with the jump, so a repeated display starts from the page jumped to and not
    // from the one first asked for. Links gathered before the jump are dropped.
    at = target;
    reset_display();
    i = at;
  }

  talk.y += 32;
  for (int n = 0; n < talk.link_count; n++) {
    const TALK_LINK &l = talk.links[n];
    char label[2] = {static_cast<char>(n == 9 ? '0' : '1' + n), 0};
    bool alt = !l.alt_text.empty() && NPC_HasRead(talk.npc, l.target.c_str());
    draw_text(talk.link_x, talk.y, label, talk.link_r, talk.link_g, talk.link_b);
    const std::string &text = alt ? l.alt_text : l.text;
    draw_text(talk.link_x + 16, talk.y, text, talk.link_r, talk.link_g, talk.link_b);
    record_shown(std::string(label) + " " + text);
    talk.y += 8;
  }
  CON_SetColour(talk.text_r, talk.text_g, talk.text_b);

  if (talk.nextpage.empty() && !talk.link_count) {
    const char *error = "Error!  No links on this page.  Press any key to exit..";
    draw_text(16, talk.y, error, 255, 0, 0);
    record_shown(error);
    CON_Bug("No links for page '%s' in file '%s'\n", page_name(), file_name());
    talk.nextpage = "exit";
  }

  Show_Swapscreen();
  clear_keys();
  int key = wait_scancode();
  // Giving back `at` shows the page again from its first line and runs its tags once more. The
  // same happens for a disabled ESC and for a key that has no link.
  if (key == KEY_F10) {
    take_screenshot();
    return at;
  }
  if (key == KEY_ESC) {
    if (talk.escpage.empty()) return -1;
    if (stricmp(talk.escpage.c_str(), "disabled") == 0) return at;
    talk.nextpage = talk.escpage;
  }
  // The next page comes before the links: when one is set, a digit key follows it too.
  if (!talk.nextpage.empty()) {
    std::string next = talk.nextpage;
    return goto_page(next);
  }
  int choice = key == KEY_0 ? 9 : key >= KEY_1 && key <= KEY_9 ? key - KEY_1 : -1;
  if (choice < 0 || choice >= talk.link_count) return at;
  const TALK_LINK l = talk.links[choice];
  // The read mark is fetched before NPC_BeenRead sets it; in the other order alt_target could be
  // taken on the very first visit. The mark goes to the main target even when alt_target is the
  // page shown.
  bool read_before = NPC_HasRead(talk.npc, l.target.c_str());
  NPC_BeenRead(talk.npc, l.target.c_str(), player);
  return goto_page(!l.alt_target.empty() && read_before ? l.alt_target : l.target);
}

}  // namespace

// Both kinds of slash are accepted: talk\intro.txt gives talk/pics/. A name without a directory,
// or null, gives pics/. The closing slash is needed because draw_picture appends the picture's
// name directly.
std::string talk_picture_dir(const char *file) {
  std::string name = file ? file : "";
  for (char &c : name)
    if (c == '\\') c = '/';
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return "pics/";
  return name.substr(0, slash) + "/pics/";
}

// Names are compared without regard to case and the first match ends the scan. With act set, the
// last link colour and offset given above the page are thus the ones in force when it is shown.
int talk_find_page(const char *name, int act) {
  if (!name || !talk.file.lines) return -1;
  // These three are put back because a goto searches in the middle of showing a page, where
  // reports need the current line and tags need the former scanning mode to act.
  int saved_scanning = talk.scanning;
  int saved_line = talk.line_number;
  std::string saved_found = talk.page_found;
  talk.scanning = act ? 1 : 2;
  int found = -1;
  for (int i = 0; i < talk.file.lines && found < 0; i++) {
    if (!talk_is_tag_line(talk.file.line[i])) continue;
    talk.line_number = i;
    if (ParsePageTags(talk.file.line[i]) == PARSED_PAGE &&
        stricmp(talk.page_found.c_str(), name) == 0)
      found = i;
  }
  talk.scanning = saved_scanning;
  talk.line_number = saved_line;
  talk.page_found = saved_found;
  return found;
}

int ParsePageTags(const char *line) {
  if (!line) return PARSED_OTHER;
  std::string current = line;
  // Conditions chain: a condition that holds hands on the text after its "]".
  for (;;) {
    TAG_LINE t = talk_read_tag(current);
    switch (t.tag) {
      case TAG_PAGE: talk.page_found = t.value; return PARSED_PAGE;
      case TAG_ENDPAGE: return PARSED_ENDPAGE;
      case TAG_LINK_COLOUR: {
        if (talk.scanning == 2) return PARSED_OTHER;
        int r, g, b;
        if (!t.has_close || !talk_colour(t.value, r, g, b))
          colour_report();
        else
          talk.link_r = r, talk.link_g = g, talk.link_b = b;
        return PARSED_OTHER;
      }
      case TAG_LINK_OFFSET:
        if (talk.scanning == 2) return PARSED_OTHER;
        if (!t.has_equals)
          CON_Bug("Missing = in %s:%d\n", file_name(), talk.line_number);
        else
          talk.link_x = talk_number(t.value);
        return PARSED_OTHER;
      default: break;
    }
    // While scanning, conditions and actions stop here, so a search neither sets flags nor moves
    // objects. A page tag behind a condition is therefore not found.
    if (talk.scanning) return PARSED_OTHER;
    bool holds = false;
    act(t, current, holds);
    if (!holds) return PARSED_OTHER;
    if (!talk_is_tag_line(t.after)) {
      show_text_line(t.after);
      return PARSED_OTHER;
    }
    // Each round drops one tag, so the chain comes to an end: [if met][if_not paid]Hello tests
    // met, then paid, then shows Hello. An [endpage] behind a condition can end the page early.
    current = t.after;
  }
}

OBJECT *choose_member_dialog(void) {
  clear_keys();
  talk.y += 32;
  for (int slot = 0; slot < 9 && party; slot++) {
    OBJECT *m = party[slot];
    // An empty slot is not listed but keeps its number, so key 3 stands for party[2] whatever is
    // missing before it. Pressing the key of an empty slot gives null, the same answer as 0.
    if (!m) continue;
    char label[2] = {static_cast<char>('1' + slot), 0};
    const char *name = m->personalname && *m->personalname ? m->personalname
                       : m->name                            ? m->name
                                                            : "";
    draw_text(0, talk.y, label, 0, 0, 160);
    draw_text(16, talk.y, name, 0, 0, 160);
    record_shown(std::string(label) + " " + name);
    talk.y += 8;
  }
  draw_text(0, talk.y, "0", 0, 0, 160);
  draw_text(16, talk.y, "No-one", 0, 0, 160);
  record_shown("0 No-one");
  talk.y += 8;
  CON_SetColour(talk.text_r, talk.text_g, talk.text_b);
  Show_Swapscreen();
  int slot = wait_for_member_key();
  if (!slot || !party) return nullptr;
  return party[slot - 1];
}

void RunConversation(const char *file, const char *first_page) {
  if (talk.running) {
    CON_Bug("Conversation: '%s' refused, '%s' is still running\n", file ? file : "",
            file_name());
    return;
  }
  if (!file || !swapscreen) return;

  OBJECT *npc = current_object;
  // A symlink gives way to its owner, so flags and read marks go to the owner's object, while
  // objname is still taken from current_object.
  if (npc && npc->stats && (npc->stats->npcflags & IS_SYMLINK) && npc->stats->owner)
    npc = npc->stats->owner;
  talk.npc = npc;
  talk.objname = current_object && current_object->personalname ? current_object->personalname
                                                                  : "NoName";
  if (!current_object) talk.objname = "NoName";
  talk.file_name = file;
  talk.text_r = talk.text_g = talk.text_b = 255;
  talk.link_r = 0, talk.link_g = 0, talk.link_b = 160;
  talk.link_x = 0;
  talk.pic_dir = talk_picture_dir(file);
  talk.scanning = 0;

  BITMAP *saved = create_bitmap_ex(bitmap_color_depth(swapscreen), 640, 480);
  if (!saved) return;
  char found[LOADFILE_MAX];
  // The lookup checks that the file exists before the screen is touched. A return here comes
  // before the colour is saved and `running` is set, so the bitmap is what has to be undone.
  if (!loadfile(file, found)) {
    CON_Bug("Conversation: file '%s' not found\n", file);
    destroy_bitmap(saved);
    return;
  }
  CON_SaveColour();
  TF_init(&talk.file);
  TF_load(&talk.file, file);
  talk.running = 1;
  blit(swapscreen, saved, 0, 0, 0, 0, 640, 480);
  clear_bitmap(swapscreen);
  talk.exit_vrm.clear();
  talk.escpage.clear();

  talk.page = first_page && *first_page ? first_page : "start";
  int at = is_exit(talk.page) ? -1 : talk_find_page(talk.page.c_str(), 1);
  while (at >= 0) at = show_page(at);

  clear_keys();
  TF_free(&talk.file);
  blit(saved, swapscreen, 0, 0, 0, 0, 640, 480);
  destroy_bitmap(saved);
  CON_RestoreColour();
  // `running` is cleared before the exit script is called, so that script may open another
  // conversation. Doing so overwrites `talk`, hence the copy of the script's name and the use of
  // the local npc.
  talk.running = 0;
  std::string exit_vrm = talk.exit_vrm;
  if (!exit_vrm.empty()) call_vrm_named(exit_vrm, npc);
}
