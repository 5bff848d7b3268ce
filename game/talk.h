// Conversations: pages of a conversation file shown one after another, with
// numbered links chosen by the number keys, and the tags that act on the way.
#pragma once
#include <string>
#include <vector>

#include "kernel/textfile.h"

struct BITMAP;
struct OBJECT;

#define TALK_MAX_LINKS 10
#define TALK_TEXT_MAX 255   // longest link text or target kept
#define TALK_MAX_JUMPS 256  // jumps in one display before a goto cycle is cut

struct TALK_LINK {
  std::string target, text, alt_target, alt_text;
};

// What ParsePageTags met.
enum { PARSED_OTHER = 0, PARSED_PAGE = 1, PARSED_ENDPAGE = 2 };

// The one running conversation.
struct TALK_STATE {
  int running;
  TEXTFILE file;
  std::string file_name;
  int line_number;        // index of the line being handled, for reports
  OBJECT *npc;
  std::string objname;
  std::string page;       // the current page
  std::string page_found; // name given by the last page tag met
  std::string nextpage;
  std::string escpage;    // a page, "disabled" or empty
  std::string exit_vrm;
  std::string pending_link;
  std::string pic_dir;
  TALK_LINK links[TALK_MAX_LINKS];
  int link_count;
  int text_r, text_g, text_b;
  int link_r, link_g, link_b;
  int link_x;
  int y;
  int scanning;
  int jump;
  int nextpage_set;       // nextpage was given on this display
  std::vector<std::string> shown;  // the lines drawn on this display: text, then "label text" per link
};

extern TALK_STATE talk;

// Runs a VRM by number for the pages; null: nothing runs (no script library yet).
extern void (*talk_call_vrm)(int number);
// Reads one key's scancode for the conversation; null: wait_key_scancode.
extern int (*talk_wait_key)(void);

// first_page null or empty: "start". The character is current_object.
void RunConversation(const char *file, const char *first_page);
int ParsePageTags(const char *line);
// The member chosen, or none.
OBJECT *choose_member_dialog(void);

// The index of the page tag line naming the page, or -1. With act set the
// link colour and offset tags on the lines passed on the way take effect.
int talk_find_page(const char *name, int act);
// The picture directory for a conversation file name.
std::string talk_picture_dir(const char *file);
