// Conversations: the tag reader and token substitution as tables, and whole
// conversations run on a memory swap screen with keys fed through the hook.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/talk.h"
#include "game/talkpage.h"
#include "game/talktokens.h"
#include "kernel/console.h"
#include "kernel/flags.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "tests/support/tempdir.h"

namespace {

// One row of the tag reader table: the line as written and the parts expected from it. The after
// field is whatever follows the closing bracket, which lets several tags share one line.
struct TagCase {
  const char *line;
  TALK_TAG tag;
  const char *value;
  bool equals;
  const char *after;
};

TEST(TalkPage, TagLinesInEveryWrittenForm) {
  // The pairs of near-equal rows matter most: [page=start] and [page start] give the same tag and
  // value and differ only in has_equals. Tag names match in either case while values keep theirs,
  // a carriage return stays in after, and a tag without its closing bracket still yields its
  // value.
  const TagCase cases[] = {
      {"[page=\"start\"]", TAG_PAGE, "start", true, ""},
      {"[page=start]", TAG_PAGE, "start", true, ""},
      {"[page start]", TAG_PAGE, "start", false, ""},
      {"[PAGE=\"Two Words\"]\r", TAG_PAGE, "Two Words", true, "\r"},
      {"[endpage]", TAG_ENDPAGE, "", false, ""},
      {"[link=\"Yes, please\"]", TAG_LINK, "Yes, please", true, ""},
      {"[LinkTo=\"shop\"]", TAG_LINKTO, "shop", true, ""},
      {"[altlinkto=\"again\"]", TAG_ALT_LINKTO, "again", true, ""},
      {"[if \"met\"]Hello again", TAG_IF, "met", false, "Hello again"},
      {"[if met][set other]", TAG_IF, "met", false, "[set other]"},
      {"[link_offset 16]", TAG_LINK_OFFSET, "16", false, ""},
      {"[linkx=24]", TAG_LINK_OFFSET, "24", true, ""},
      {"[links=\"#ff0000\"]", TAG_LINK_COLOUR, "#ff0000", true, ""},
      {"[colour=#00ff00]Green", TAG_COLOUR, "#00ff00", true, "Green"},
      {"[is_in_party?]", TAG_IN_PARTY, "", false, ""},
      {"[on_exit_call_vrm=\"bye\"]", TAG_ON_EXIT_CALL, "bye", true, ""},
      {"[if_not_personal_flag 3]x", TAG_IF_NOT_PFLAG, "3", false, "x"},
      {"[esc=disabled]", TAG_ESCPAGE, "disabled", true, ""},
      {"[frobnicate=1]", TAG_UNKNOWN, "1", true, ""},
      {"[link=\"a\"", TAG_LINK, "a", true, ""},
  };
  // Each check prints the line it was given, so a failure names its row and the remaining rows
  // still run.
  for (const TagCase &c : cases) {
    TAG_LINE t = talk_read_tag(c.line);
    EXPECT_EQ(t.tag, c.tag) << c.line;
    EXPECT_EQ(t.value, c.value) << c.line;
    EXPECT_EQ(t.has_equals, c.equals) << c.line;
    EXPECT_EQ(t.after, c.after) << c.line;
  }
}

TEST(TalkPage, OperandsNumbersColoursAndTimes) {
  // Operands are counted by words after the tag name, from 1. Quotes are stripped, repeated spaces
  // count as one gap, and an operand that is not there comes back empty.
  EXPECT_EQ(talk_operand("[remove 3 gold]", 1), "3");
  EXPECT_EQ(talk_operand("[remove 3 gold]", 2), "gold");
  EXPECT_EQ(talk_operand("[give  2  \"apple\"]", 2), "apple");
  EXPECT_EQ(talk_operand("[take 2]", 2), "");
  EXPECT_EQ(talk_number("42"), 42);
  EXPECT_EQ(talk_number("-7"), -7);
  EXPECT_EQ(talk_number(""), 0);

  // Starting from -1, which no colour part can be, proves that a successful read writes all three.
  // #FF8001 splits into FF, 80 and 01, that is 255, 128 and 1.
  int r = -1, g = -1, b = -1;
  EXPECT_TRUE(talk_colour("#FF8001", r, g, b));
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(talk_colour("FF8001", r, g, b));
  EXPECT_FALSE(talk_colour("", r, g, b));

  // Times are hours and minutes run together, so 900 is nine o'clock. A range needs both ends, and
  // one that would cross midnight, such as 2300-100, is refused.
  struct {
    const char *text;
    bool ok;
    int from, to;
  } times[] = {{"2200-2359", true, 2200, 2359}, {"900 - 1200", true, 900, 1200},
               {"2300-100", false, 0, 0},       {"1200", false, 0, 0},
               {"", false, 0, 0},               {"-5", false, 0, 0}};
  for (auto &c : times) {
    int from = 0, to = 0;
    EXPECT_EQ(talk_time_range(c.text, from, to), c.ok) << c.text;
    // The two ends are compared only for accepted ranges; what a refused one leaves in them is not
    // part of the contract.
    if (c.ok) {
      EXPECT_EQ(from, c.from) << c.text;
      EXPECT_EQ(to, c.to) << c.text;
    }
  }
}

// The file name is replaced by pics/ and backslashes become slashes. A bare file name gives a path
// relative to the current directory.
TEST(TalkPage, PictureDirectoryFollowsTheFile) {
  EXPECT_EQ(talk_picture_dir("talk/bob.txt"), "talk/pics/");
  EXPECT_EQ(talk_picture_dir("a\\b\\bob.txt"), "a/b/pics/");
  EXPECT_EQ(talk_picture_dir("bob.txt"), "pics/");
}

// Objects for the token and conversation tests, and their end with what
// they remember.
void drop(OBJECT *o) {
  // The lists are reached through the object, so they have to go before the object itself does.
  NPC_FreeLists(o);
  LL_Kill(o);
}

// The caller owns the result and must hand it to drop(). Only women get a flag; a man is simply a
// person without IS_FEMALE.
OBJECT *person_named(const char *name, bool is_female) {
  OBJECT *o = OB_Alloc();
  snprintf(o->personalname, OB_NAME_SIZE, "%s", name);
  if (is_female) o->stats->npcflags |= IS_FEMALE;
  return o;
}

// female picks Ann rather than Bob as the player being spoken to, and censor is copied to the
// global censorware before the row runs.
struct TokenCase {
  const char *line;
  bool female;
  bool censor;
  const char *expected;
};

TEST(TalkTokens, ReplacementsAndPunctuation) {
  OBJECT *bob = person_named("Bob", false);
  OBJECT *ann = person_named("Ann", true);
  OBJECT *npc = person_named("Gren", false);
  // The expected spaces are deliberate. A token that ends the line is followed by one space, and a
  // full stop, question mark or exclamation mark after a token by two, unless a closing quote
  // comes next. An unknown token cuts off the rest of the line, so "Keep this $NOSUCH and not
  // this" ends after "this ".
  const TokenCase cases[] = {
      {"Good day, $SIR", false, false, "Good day, Sir "},
      {"Good day, $SIR", true, false, "Good day, Madam "},
      {"Hello $MR Smith", false, false, "Hello Mr. Smith"},
      {"Hello $MR Smith", true, false, "Hello Miss Smith"},
      {"$He is here, $he said", true, false, "She is here, she said"},
      {"My $LORD and $MILORD and $MASTER", true, false, "My Lady and Milady and mistress "},
      {"Thanks, $PLAYER.", false, false, "Thanks, Bob.  "},
      {"Thanks, $PLAYER. Bye", false, false, "Thanks, Bob.  Bye"},
      {"Is it $PLAYER?", true, false, "Is it Ann?  "},
      {"That is $PLAYER's horse", false, false, "That is Bob's horse"},
      {"Go, $PLAYER, go", false, false, "Go, Bob, go"},
      {"\"Hello $PLAYER.\"", false, false, "\"Hello Bob.\""},
      {"\"Hello $PLAYER\"", false, false, "\"Hello Bob\""},
      {"I am $CHARNAME", false, false, "I am Gren "},
      {"You $Bugger!", false, false, "You Bugger!  "},
      {"You $Bugger!", false, true, "You B*****!  "},
      {"$shit happens", false, true, "s*** happens"},
      {"Keep this $NOSUCH and not this", false, false, "Keep this "},
      {"Cut $", false, false, "Cut "},
      {"A $X!", false, false, "A "},
      {"No tokens at all", false, false, "No tokens at all"},
  };
  for (const TokenCase &c : cases) {
    censorware = c.censor;
    TALK_TOKENS who{c.female ? ann : bob, npc, "Gren"};
    EXPECT_EQ(talk_substitute(c.line, who), c.expected) << c.line;
  }
  // The setting is global, so it is put back for the tests that run after this one.
  censorware = 0;
  drop(bob);
  drop(ann);
  drop(npc);
}

TEST(TalkTokens, DecodeAndReplacementsThatHoldDollars) {
  // The two alphabets hold the same characters, so every word can be written.
  for (const char *p = talk_decode_from; *p; p++)
    EXPECT_NE(strchr(talk_decode_to, *p), nullptr) << *p;
  std::string plain = "Meet me at dawn";
  // This encodes by running the decoder's table backwards: a letter found at some index of
  // talk_decode_to is written as the character at that index of talk_decode_from. Spaces are left
  // alone because $DECODE works on a single word.
  std::string coded;
  for (char c : plain) {
    const char *at = strchr(talk_decode_to, c);
    coded += at && c != ' ' ? talk_decode_from[at - talk_decode_to] : c;
  }
  // Neither a player nor a partner is needed for $DECODE and $OBJNAME, so both pointers may be
  // null here.
  TALK_TOKENS who{nullptr, nullptr, "NoName"};
  // The first four coded characters are "Meet"; the plain word after them must come through
  // undecoded.
  EXPECT_EQ(talk_substitute("Says: $DECODE " + coded.substr(0, 4) + " rest", who),
            "Says: Meet rest");

  // A player whose name is itself a token shows that replacement text is not scanned again.
  OBJECT *odd = person_named("$PLAYER", false);
  TALK_TOKENS self{odd, nullptr, "NoName"};
  EXPECT_EQ(talk_substitute("I am $PLAYER now", self), "I am $PLAYER now");
  EXPECT_EQ(talk_substitute("Name: $OBJNAME", who), "Name: NoName ");
  drop(odd);
}

// --- Whole conversations -------------------------------------------------

struct Snapshot {
  // These are copies taken while the conversation waits for a key, since talk itself changes as
  // soon as the next page is read.
  std::string page;
  std::vector<std::string> shown;
  int link_r, link_g, link_b;
};

// Keys still to be pressed, taken from the front.
std::vector<int> keys_left;
std::vector<Snapshot> snapshots;
// Optional extra action for a test, run at each wait while the conversation is still in progress.
void (*on_key)() = nullptr;
// Counts the waits that came after the scripted keys ran out, so that a conversation which never
// ends is noticed.
int idle_keys = 0;

// Stands in for the keyboard through talk_wait_key. Each wait adds exactly one snapshot, so the
// number of snapshots is the number of times a key was asked for.
int scripted_key() {
  // The snapshot comes first, before on_key or the key can alter what the player would be seeing.
  snapshots.push_back({talk.page, talk.shown, talk.link_r, talk.link_g, talk.link_b});
  if (on_key) on_key();
  if (keys_left.empty()) {
    // Out of keys: leave whatever the page says about ESC.
    if (++idle_keys > 20) ADD_FAILURE() << "the conversation does not end";
    // Without this, a page with ESC disabled, or one that sends ESC to another page, could keep
    // the conversation going.
    talk.escpage.clear();
    // The first idle wait counts 1 and sends ESC, the second sends 0, and so on in turn.
    return idle_keys % 2 ? KEY_ESC : KEY_0;
  }
  int key = keys_left.front();
  keys_left.erase(keys_left.begin());
  return key;
}

// The suite sets up the library, the swap screen and the console once. Each test gets its own two
// people, flags, working directory and key script, and the globals the conversation reads are
// pointed at them.
class Conversation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No display is opened: the conversation draws into an ordinary 8-bit memory bitmap that takes
    // the place of the swap screen.
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    set_color_depth(8);
    swapscreen = create_bitmap_ex(8, 640, 480);
    CON_Create(0, 0, 80, CON_MAX_LINES);
    party_alloc_tables();
  }
  static void TearDownTestSuite() {
    CON_Destroy();
    // Bitmaps belong to the library, so this one is destroyed before allegro_exit().
    destroy_bitmap(swapscreen);
    swapscreen = nullptr;
    allegro_exit();
  }

  // The order of these two members matters: cwd is built from dir.path, and on destruction cwd
  // goes first, before the directory it refers to.
  TempDir dir;
  ScopedCwd cwd{dir.path};
  OBJECT *hero = nullptr;
  OBJECT *npc = nullptr;

  void SetUp() override {
    Init_tFlags();
    hero = person_named("Bob", false);
    npc = person_named("Gren", false);
    player = hero;
    current_object = npc;
    // From here on every key the conversation asks for comes from the script, so no test waits for
    // real input.
    talk_wait_key = scripted_key;
    keys_left.clear();
    snapshots.clear();
    on_key = nullptr;
    idle_keys = 0;
    CON_Clear();
  }
  void TearDown() override {
    // The globals are cleared before the objects are dropped, so none of them is left pointing at
    // a dead person. The party is emptied for the same reason, as a test may have filled it.
    talk_wait_key = nullptr;
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    player = nullptr;
    current_object = nullptr;
    drop(hero);
    drop(npc);
    Clear_tFlags();
  }

  // Writes the text as bob.txt in the temporary directory and talks through it; a null first means
  // the page named start. Snapshots are not cleared here, so a test that calls run() several times
  // sees them add up.
  void run(const std::string &text, std::vector<int> keys, const char *first = nullptr) {
    dir.write("bob.txt", text);
    keys_left = std::move(keys);
    RunConversation("bob.txt", first);
  }

  // Collects the problem reports from the console, without their prefix and the blanks that pad
  // the line.
  static std::vector<std::string> bugs() {
    std::vector<std::string> out;
    for (const CONSOLE_LINE &l : console.lines) {
      std::string s = l.text;
      // The length is the last non-blank index less 4: for "BUG: ab  " that index is 6, which
      // gives 2 characters from position 5, "ab".
      if (s.rfind("BUG: ", 0) == 0) out.push_back(s.substr(5, s.find_last_not_of(' ') - 4));
    }
    return out;
  }
  // The whole text must match, so the expected strings in the tests fix the wording, file name and
  // line number of each report.
  static bool reported(const std::string &text) {
    for (const std::string &b : bugs())
      if (b == text) return true;
    return false;
  }
};

const char *const TWO_PAGES =
    "[page=\"start\"]\n"
    "Hello, $PLAYER.\n"
    "[link=\"Yes\"]\n"
    "[linkto=\"yes\"]\n"
    "[link=\"Leave\"]\n"
    "[linkto=\"exit\"]\n"
    "[endpage]\n"
    "[page=\"yes\"]\n"
    "[set \"agreed\"]\n"
    "Good.\n"
    "[link=\"Bye\"]\n"
    "[linkto=\"exit\"]\n"
    "[endpage]\n";

TEST_F(Conversation, ALinkChosenByNumberIsReadAndShown) {
  // Colour 7 is a marker: finding it in the middle of the screen afterwards shows that the
  // background was restored.
  clear_to_color(swapscreen, 7);
  run(TWO_PAGES, {KEY_1, KEY_1});
  // This one must stop the test on failure, because the lines below index into the snapshots.
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].page, "start");
  EXPECT_EQ(snapshots[0].shown, (std::vector<std::string>{"Hello, Bob.  ", "1 Yes", "2 Leave"}));
  EXPECT_EQ(snapshots[1].page, "yes");
  EXPECT_EQ(snapshots[1].shown, (std::vector<std::string>{"Good.", "1 Bye"}));
  EXPECT_TRUE(NPC_HasRead(npc, "yes"));
  EXPECT_EQ(Get_tFlag("agreed"), 1) << "a flag set by a page outlives the conversation";
  EXPECT_EQ(getpixel(swapscreen, 320, 240), 7) << "the screen under the talk comes back";
  EXPECT_EQ(talk.running, 0);
  EXPECT_TRUE(bugs().empty());
}

TEST_F(Conversation, FirstPageAndKeysThatChooseNothing) {
  // Page names match in either case, and talk.page keeps the spelling it was asked for, hence
  // "YES" below.
  run(TWO_PAGES, {KEY_5, KEY_1}, "YES");
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1].page, "YES") << "key 5 is no link: the same page again";
  // Two snapshots are there already. Keys 5 and A choose nothing and show the page again, so the
  // three waits here bring the total to 5.
  run(TWO_PAGES, {KEY_5, KEY_A, KEY_2});
  ASSERT_EQ(snapshots.size(), 5u) << "link 2 leads to exit";
  EXPECT_EQ(snapshots[4].page, "start");
}

TEST_F(Conversation, OnceAndAltLinkFollowWhatWasRead) {
  const char *file =
      "[page=start]\n"
      "[link=\"Ask\"]\n[linkto=\"news\"]\n[once]\n"
      "[link=\"Shop\"]\n[linkto=\"shop\"]\n[alt_link=\"Shop again\"]\n[alt_linkto=\"shop2\"]\n"
      "[link=\"Bye\"]\n[linkto=exit]\n"
      "[endpage]\n"
      "[page=news]\nNews.\n[nextpage=start]\n[endpage]\n"
      "[page=shop]\nShop.\n[nextpage=start]\n[endpage]\n"
      "[page=shop2]\nShop two.\n[nextpage=start]\n[endpage]\n";
  // Asking once removes the first link, so Shop moves up to key 1; after shop has been read the
  // same key offers Shop again. The space after each answer moves on through nextpage.
  run(file, {KEY_1, KEY_SPACE, KEY_1, KEY_SPACE, KEY_1, KEY_SPACE, KEY_2});
  std::vector<std::string> pages;
  for (auto &s : snapshots) pages.push_back(s.page);
  EXPECT_EQ(pages, (std::vector<std::string>{"start", "news", "start", "shop", "start", "shop2",
                                             "start"}));
  EXPECT_EQ(snapshots[0].shown, (std::vector<std::string>{"1 Ask", "2 Shop", "3 Bye"}));
  EXPECT_EQ(snapshots[2].shown, (std::vector<std::string>{"1 Shop", "2 Bye"}));
  EXPECT_EQ(snapshots[4].shown, (std::vector<std::string>{"1 Shop again", "2 Bye"}));
}

TEST_F(Conversation, ConditionsOnFlagsTimeAndOutcomes) {
  const char *file =
      "[page=start]\n"
      "[if \"met\"]Again.\n"
      "[if_not met]First time.\n"
      "[if_time 2200-2359]Late.\n"
      "[if_not_time 2200-2359]Early.\n"
      "[if_time 2300-100]Never.\n"
      "[take 2 gold]\n"
      "[if true]Paid.\n"
      "[if false]No money.\n"
      "[if_male][if_not_hero]Chained.\n"
      "[set_local \"told\"]\n"
      "[if_local told]Told.\n"
      "[link=Bye]\n[linkto=exit]\n"
      "[endpage]\n";
  // The clock reads 22:30, which is 2230 and inside 2200-2359.
  game_hour = 22;
  game_minute = 30;
  Set_tFlag("met", 1);
  run(file, {KEY_1});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].shown,
            (std::vector<std::string>{"Again.", "Late.", "No money.", "Chained.", "Told.", "1 Bye"}));
  EXPECT_TRUE(reported("Error in if_time command in bob.txt:5"));
  // A local flag is remembered by the partner about this particular player and outlives the
  // conversation.
  EXPECT_EQ(NPC_get_lFlag(npc, "told", hero), 1);

  // At 9:30 with met cleared, the two opposite conditions must now be the ones that hold.
  game_hour = 9;
  Set_tFlag("met", 0);
  run(file, {KEY_1});
  EXPECT_EQ(snapshots[1].shown[0], "First time.");
  EXPECT_EQ(snapshots[1].shown[1], "Early.");
}

TEST_F(Conversation, EscapeFollowsTheEscapePage) {
  const char *disabled =
      "[page=start]\n[esc=disabled]\n[link=Bye]\n[linkto=exit]\n[endpage]\n";
  // Two refused presses and the final choice make three waits; the totals below carry on from
  // there to 4 and then 6.
  run(disabled, {KEY_ESC, KEY_ESC, KEY_1});
  EXPECT_EQ(snapshots.size(), 3u) << "ESC does nothing";

  const char *none = "[page=start]\n[link=Bye]\n[linkto=exit]\n[endpage]\n";
  run(none, {KEY_ESC});
  EXPECT_EQ(snapshots.size(), 4u) << "ESC ends it";

  const char *to_page =
      "[page=start]\n[escpage=\"sorry\"]\n[link=Bye]\n[linkto=exit]\n[endpage]\n"
      "[page=sorry]\nSorry.\n[link=Bye]\n[linkto=exit]\n[endpage]\n";
  run(to_page, {KEY_ESC, KEY_1});
  ASSERT_EQ(snapshots.size(), 6u);
  EXPECT_EQ(snapshots[5].page, "sorry");
}

TEST_F(Conversation, ScannedLinkColourAndOffsetTakeEffect) {
  // The settings stand in a page that is never shown, so they can take effect only if the file is
  // scanned before the talk starts at start.
  const char *file =
      "[page=first]\n[link_colour=\"#ff0000\"]\n[link_offset=24]\n[endpage]\n"
      "[page=start]\n[link=Bye]\n[linkto=exit]\n[endpage]\n";
  run(file, {KEY_1});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].link_r, 255);
  EXPECT_EQ(snapshots[0].link_b, 0);
  EXPECT_EQ(talk.link_x, 24);
}

TEST_F(Conversation, FaultyPagesAreReported) {
  run("[page=start]\nNothing to say.\n[endpage]\n", {KEY_SPACE});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].shown.back(), "Error!  No links on this page.  Press any key to exit..");
  EXPECT_TRUE(reported("No links for page 'start' in file 'bob.txt'"));

  // The console is emptied between cases so that a report from one cannot satisfy the check of the
  // next.
  CON_Clear();
  run("[page=start]\n[link=Go]\n[linkto=nowhere]\n[endpage]\n", {KEY_1});
  EXPECT_TRUE(reported("Conversation: broken link.  Could not find page 'nowhere' in file 'bob.txt'"));

  CON_Clear();
  std::string eleven = "[page=start]\n";
  for (int i = 0; i < 11; i++) eleven += "[link=L" + std::to_string(i) + "]\n[linkto=exit]\n";
  eleven += "[endpage]\n";
  run(eleven, {KEY_0});
  EXPECT_TRUE(reported("Too many links in page 'start' in bob.txt:22"));
  EXPECT_EQ(snapshots.back().shown.size(), 10u);
  EXPECT_EQ(snapshots.back().shown[9], "0 L9");

  CON_Clear();
  // Every faulty tag is on its own line, numbered from 0 at the page tag. None of them stops the
  // page, which still offers its link.
  run("[page=start]\n[goto=\"lost\"]\n[alt_link=x]\n[once]\n[links=ff0000]\n[linkx 3]\n"
      "[colour=#ffffff\n[wibble]\n[link=Bye]\n[linkto=exit]\n[endpage]\n",
      {KEY_1});
  EXPECT_TRUE(reported("Page not found for [goto=\"lost\"] in bob.txt:1"));
  EXPECT_TRUE(reported("AltLink before LinkTo in page 'start' in bob.txt:2"));
  EXPECT_TRUE(reported("[once] before [link_to] in bob.txt:3, should come last"));
  EXPECT_TRUE(reported("Colour is not specified properly in bob.txt:4"));
  EXPECT_TRUE(reported("Missing = in bob.txt:5"));
  EXPECT_TRUE(reported("Colour is not specified properly in bob.txt:6"));
  EXPECT_EQ(snapshots.back().shown, (std::vector<std::string>{"1 Bye"}));
}

TEST_F(Conversation, GotoJumpsAndCyclesAreCut) {
  // A jump throws away text already gathered from the page it leaves, so "Skipped?" never shows.
  run("[page=start]\nSkipped?\n[goto=\"two\"]\nNot shown.\n[endpage]\n"
      "[page=two]\nTwo.\n[link=Bye]\n[linkto=exit]\n[endpage]\n",
      {KEY_1});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].page, "two");
  EXPECT_EQ(snapshots[0].shown, (std::vector<std::string>{"Two.", "1 Bye"}));

  // No keys are supplied, as the two pages only jump to each other. The loop has to be broken with
  // a single report and without waiting for a key.
  run("[page=start]\n[goto=a]\n[endpage]\n[page=a]\n[goto=start]\n[endpage]\n", {});
  EXPECT_EQ(snapshots.size(), 1u) << "no page is ever shown";
  EXPECT_EQ(bugs().size(), 1u);
  EXPECT_EQ(talk.running, 0);

  run("[page=start]\n[goto=exit]\n[endpage]\n", {});
  EXPECT_EQ(snapshots.size(), 1u);
}

TEST_F(Conversation, ItemsKarmaAndNames) {
  const char *file =
      "[page=start]\n[add_karma=5]\n[sub_karma 2]\n[set_karma=0]\n[knowname]\n"
      "[set_pflag 4]\n[if_pflag 4]P4.\n[is_in_party?]\n[if false]Alone.\n"
      "I am $CHARNAME, you are $PLAYER\n"
      "[link=Bye]\n[linkto=exit]\n[endpage]\n";
  hero->stats->karma = 10;
  run(file, {KEY_1});
  // 10 + 5 - 2 is 13, and the [set_karma=0] after them is expected to leave that as it is.
  EXPECT_EQ(hero->stats->karma, 13);
  EXPECT_TRUE(npc->stats->npcflags & KNOW_NAME);
  EXPECT_TRUE(GetPersonalFlag(npc, 4));
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].shown,
            (std::vector<std::string>{"P4.", "Alone.", "I am Gren, you are Bob ", "1 Bye"}));
}

TEST_F(Conversation, NoOneToTalkToSkipsItsTags) {
  // Only the global is cleared; npc still holds the object, so TearDown can drop it.
  current_object = nullptr;
  run("[page=start]\n[knowname]\n[set_local x]\nI am $CHARNAME\n[link=Bye]\n[linkto=exit]\n"
      "[endpage]\n",
      {KEY_1});
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].shown[0], "I am NoName ");
  EXPECT_EQ(bugs().size(), 3u);
}

TEST_F(Conversation, ChooseMemberOffersFilledSlotsOnly) {
  OBJECT *ann = person_named("Ann", true);
  // With an empty personal name, the list has to fall back on the object's name.
  OBJECT *cat = person_named("", false);
  cat->name = const_cast<char *>("cat");
  // Slot 1 stays empty. Keys follow the slot and not the position in the list, so slots 0 and 2
  // are offered as 1 and 3.
  party[0] = ann;
  party[2] = cat;
  const char *file =
      "[page=start]\n[choose_member \"chosen\"]\n[if false]Nobody.\n[link=Bye]\n[linkto=exit]\n"
      "[endpage]\n[page=chosen]\nChosen.\n[link=Bye]\n[linkto=exit]\n[endpage]\n";
  // Key 2 picks nobody and the page goes on; space chooses no link, so the page runs again and
  // asks once more; key 1 then takes Ann to the chosen page, where the last key leaves.
  run(file, {KEY_2, KEY_SPACE, KEY_1, KEY_1});
  ASSERT_EQ(snapshots.size(), 4u);
  EXPECT_EQ(snapshots[0].shown, (std::vector<std::string>{"1 Ann", "3 cat", "0 No-one"}));
  EXPECT_EQ(snapshots[1].shown[3], "Nobody.") << "key 2 names an empty slot: no one";
  EXPECT_EQ(snapshots[3].page, "chosen");
  EXPECT_EQ(victim, ann);
  // victim is a global that outlives this test, so it must not keep pointing at Ann once she is
  // dropped.
  victim = nullptr;
  drop(ann);
  // The name is a string literal, not allocated memory, so it is taken away before the object is
  // destroyed.
  cat->name = nullptr;
  drop(cat);
}

TEST_F(Conversation, AConversationInsideOneIsRefused) {
  // The hook removes itself first, so the inner conversation is tried only at the first wait. The
  // outer one must then carry on with its own keys as if nothing had happened.
  on_key = [] {
    on_key = nullptr;
    RunConversation("bob.txt", "yes");
  };
  run(TWO_PAGES, {KEY_1, KEY_1});
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1].page, "yes");
  EXPECT_TRUE(reported("Conversation: 'bob.txt' refused, 'bob.txt' is still running"));
}

}  // namespace

namespace {

// The demo game's own conversation, read from the demo's folder.
TEST_F(Conversation, TheDemoConversationRemembersAFlag) {
  std::filesystem::path plom = std::filesystem::path(KAV_SOURCE_DIR) / "plom";
  // This replaces the temporary directory for the length of the test only; as a local it is undone
  // before the fixture's own cwd.
  ScopedCwd in_demo(plom.string());
  // The demo's text shows the partner's name, so it must be the one in the expected lines.
  snprintf(npc->personalname, OB_NAME_SIZE, "Hobb");
  // Look around as a stranger, ask the name, look around again, leave.
  keys_left = {KEY_2, KEY_1, KEY_1, KEY_1, KEY_1, KEY_3, KEY_SPACE};
  RunConversation("owner.txt", nullptr);
  std::vector<std::string> pages;
  for (auto &s : snapshots) pages.push_back(s.page);
  EXPECT_EQ(pages, (std::vector<std::string>{"start", "look", "start", "name", "look", "start",
                                             "bye"}));
  ASSERT_EQ(snapshots.size(), 7u);
  // The look page is visited twice: it turns the player away at first and gives leave once the
  // name page has been read.
  EXPECT_EQ(snapshots[1].shown[0],
            "\"I do not let strangers poke about. Tell me who you are first.\"");
  EXPECT_EQ(snapshots[3].shown[0],
            "\"They call me Hobb.  This house has been mine for forty years.\"");
  EXPECT_EQ(snapshots[4].shown[0], "\"Go on, Bob, but leave the chest alone.\"");
  EXPECT_EQ(snapshots[5].shown[0], "The owner nods to you again.");
  EXPECT_EQ(snapshots[6].shown[0], "\"Mind the door on your way out, Sir.\"");
  EXPECT_EQ(Get_tFlag("met_owner"), 1);
  EXPECT_TRUE(npc->stats->npcflags & KNOW_NAME);
  EXPECT_TRUE(bugs().empty());
}

}  // namespace
