// The registration of the script API and CallVRM: the list in its order and
// kinds, instances made once and kept, the entry point's arguments, invalid
// numbers, runtime errors, a script calling itself, unresolved imports, the
// PE globals' export and the bounded formatting of script format strings.
#include <cstring>
#include <set>
#include <string>

#include "game/game.h"
#include "pe/pe_compiler.h"
#include "tests/vrm/vrm_fixture.h"

namespace {

// Every registration in its order: 6 library routines, 112 engine
// functions, 26 variables.
const char *const EXPECTED[] = {
    "strcmp", "stricmp", "strcpy", "malloc", "free", "realloc",
    "waitfor", "print", "clear", "printxy", "get_number", "Bug", "best_name", "printf", "Bug", "textcolour",
    "textcolor", "move_towards_8", "create_object", "change_object", "replace_object", "remove_object",
    "delete_pending", "set_object_direction", "set_object_sequence", "set_object_behaviour", "add_goal",
    "end_goal", "wipe_goals", "kill_goals", "show_object", "get_tile", "is_tile_solid", "is_tile_water",
    "get_object", "get_solid_object", "get_first_object", "get_object_below", "move_to_pocket",
    "transfer_to_pocket", "move_from_pocket", "force_from_pocket", "move_to_top", "move_to_floor",
    "weigh_object", "get_bulk", "is_solid", "spill_contents", "spill_contents_at", "move_object",
    "transfer_object", "in_pocket", "set_flag", "get_flag", "default_flag", "take_quantity", "move_quantity",
    "add_quantity", "count_objects", "find_object_with_tag", "find_container", "search_container",
    "find_nearest", "set_pflag", "get_pflag", "set_user_flag", "get_user_flag", "set_local", "get_local",
    "move_forward", "move_backward", "turn_l", "turn_r", "wait_for_animation", "move_towards",
    "move_towards_4", "move_thick", "character_onscreen", "object_onscreen", "count_active_objects",
    "resume_schedule", "resync_everything", "find_objects_with_tag", "call_vrm", "call_vrm_number",
    "get_vrm_name", "play_song", "play_sound", "object_sound", "stop_song", "start_song", "object_is_called",
    "redraw", "get_input", "rnd", "restart", "set_darkness", "line_of_sight", "talk_to", "check_hurt",
    "redraw_map", "get_yn", "lightning", "scroll_tile", "scroll_tile_number", "fade_out", "fade_in",
    "check_time", "check_object", "callvm", "callvmnum", "add_to_party", "remove_from_party", "choose_member",
    "choose_leader", "move_party_to_object", "move_party_from_object", "set_light",
    "syspocket", "show_roof", "player", "victim", "current_tile", "current_object", "person", "storage",
    "party", "partyname", "new_x", "new_y", "key", "game_minute", "game_hour", "game_day", "game_month",
    "game_year", "day_of_week", "days_passed", "Fader", "SoundFixed", "mapx", "mapy", "mapx2", "mapy2"};

// Yields 0 for a name that scExternals does not hold, so a failed lookup compares unequal to any
// real address.
intptr_t registered(const char *name) {
  scSymbol *s = scdictFind(scdictFirst(scExternals), name);
  return s ? s->address : 0;
}

// Runs through the whole list without stopping at a hit, so the last entry of a repeated name
// wins: for "Bug" that is index 14, not 11.
void *address_of(const char *name) {
  void *found = nullptr;
  for (int i = 0; i < vrm_registration_count; i++)
    if (strcmp(vrm_registrations[i].name, name) == 0) found = vrm_registrations[i].address;
  return found;
}

TEST_F(VrmWorld, TheRegistrationList) {
  constexpr int count = sizeof EXPECTED / sizeof EXPECTED[0];
  // Both counts are asserted, not just expected, because the loop below reads the two arrays with
  // the same index and would run past the end of the shorter one.
  ASSERT_EQ(count, 144);
  ASSERT_EQ(vrm_registration_count, count);
  std::set<std::string> distinct;
  for (int i = 0; i < count; i++) {
    const VRM_REGISTRATION &r = vrm_registrations[i];
    EXPECT_STREQ(r.name, EXPECTED[i]) << i;
    // The kind follows from the position alone: 0 to 5 are library routines, 6 to 117 functions
    // and 118 to 143 variables. A new registration shifts these bounds.
    EXPECT_EQ(r.kind, i < 6 ? VRM_LIBRARY : i < 118 ? VRM_FUNCTION : VRM_VARIABLE) << r.name;
    EXPECT_NE(r.address, nullptr) << r.name;
    distinct.insert(r.name);
    // Each name holds the address of its last registration.
    EXPECT_EQ(registered(r.name), reinterpret_cast<intptr_t>(address_of(r.name))) << r.name;
  }
  // One less than the 144 entries, because "Bug" stands in the list twice.
  EXPECT_EQ(distinct.size(), 143u);
  // Counts different routine addresses among the first 118 entries. The first "Bug" at index 11 is
  // left out, which leaves 117, and three pairs of names share a routine (print and printf,
  // textcolour and textcolor, move_towards_8 and move_towards), which gives 114.
  std::set<void *> routines;
  for (int i = 0; i < 118; i++)
    if (strcmp(vrm_registrations[i].name, "Bug") != 0 || i != 11) routines.insert(vrm_registrations[i].address);
  EXPECT_EQ(routines.size(), 114u);
  // The second "Bug" is the one that counts, and it must be vrm_bug.
  EXPECT_EQ(address_of("Bug"), reinterpret_cast<void *>(vrm_bug));
  EXPECT_EQ(address_of("printf"), address_of("print"));
  EXPECT_EQ(address_of("textcolor"), address_of("textcolour"));
  EXPECT_EQ(address_of("move_towards"), address_of("move_towards_8"));
  // Scripts read `storage` as a pointer to the engine's block.
  EXPECT_EQ(*static_cast<int **>(address_of("storage")), storage);
  // The two outputs are searched as one text, so it does not matter which of them received the
  // line.
  std::string text = log() + objworld::output;
  EXPECT_NE(text.find("Preinitialise VRMs:\n  VRM Subsystem is: Scry 0.94a-QVD\n"), std::string::npos) << text;
}

TEST_F(VrmWorld, AnUnresolvedImportIsNamed) {
  // Compiled directly, without PRELUDE and add_vrm, so the unknown routine is the one import. The
  // image is not in `vrms` either, so stop() will not free it and the test does.
  scScript image = scCompile_Text(
      "import int no_such_routine(int);\nint vrm_entrypoint() { return no_such_routine(1); }\nexport vrm_entrypoint;\n");
  ASSERT_NE(image, nullptr) << scError_Message;
  // Clears what compiling may have left, so that the message read below belongs to
  // scCreate_Instance.
  scerrReset();
  // Compiling accepts an import that nobody provides; the name is looked up when the instance is
  // made, and failure there gives null.
  EXPECT_EQ(scCreate_Instance(image, ""), nullptr);
  EXPECT_NE(std::string(scError_Message).find("Unresolved reference to `no_such_routine'"), std::string::npos)
      << scError_Message;
  free(image);
}

TEST_F(VrmWorld, AnInstanceIsMadeOnceAndKept) {
  // The script's global lives in its instance. A second call that made a new instance would count
  // from the start and return 1 again instead of 2.
  int n = add_vrm("counter", "int calls;\nint vrm_entrypoint() { calls++; return calls; }\nexport vrm_entrypoint;\n");
  EXPECT_EQ(CallVRM(n), 1);
  void *instance = vrms[n].instance;
  EXPECT_EQ(CallVRM(n), 2);
  EXPECT_EQ(vrms[n].instance, instance);
  // This is the engine's own count in the VRMFUNC entry, separate from the script's variable of
  // the same name.
  EXPECT_EQ(vrms[n].calls, 2);
  // After the outermost call has returned, no script may be left marked as running or calling.
  EXPECT_EQ(current_vrm, nullptr);
  EXPECT_EQ(calling_vrm, nullptr);
}

TEST_F(VrmWorld, TheEntryPointsArgumentsAreZero) {
  // The weights tell the arguments apart: with zeros the result is 0 * 10 + 0 + 7 = 7, while a
  // stray 1 in a would give 17 and in b 8.
  int two = add_vrm("two", "int vrm_entrypoint(int a, int b) { return a * 10 + b + 7; }\nexport vrm_entrypoint;\n");
  // An entry point without parameters must work through the same call.
  int none = add_vrm("none", "int vrm_entrypoint() { return 9; }\nexport vrm_entrypoint;\n");
  EXPECT_EQ(CallVRM(two), 7);
  EXPECT_EQ(CallVRM(none), 9);
}

TEST_F(VrmWorld, InvalidNumbersAreReported) {
  add_entry("caller", "call_vrm_number(5); call_vrm_number(-1); return 3;");
  // With one script added vrm_count is 1, so this is the first number past the end. No script is
  // running, hence "Engine" in the message.
  EXPECT_EQ(CallVRM(vrm_count), 0);
  // The script reaches its return after two bad calls, so an invalid number does not end the
  // caller.
  EXPECT_EQ(CallVRM(0), 3);
  std::string text = log();
  EXPECT_NE(text.find("BUG: Invalid VRM number 1 called from Engine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BUG: Invalid VRM number 5 called from VRM caller\n"), std::string::npos) << text;
  // -1 reports twice: itself and through CallVRM.
  EXPECT_NE(text.find("BUG: Invalid VRM number called in function caller\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BUG: Invalid VRM number -1 called from VRM caller\n"), std::string::npos) << text;
  // Just the valid call is counted.
  EXPECT_EQ(vrms[0].calls, 1);
}

TEST_F(VrmWorld, ARuntimeErrorIsReportedAndTheGameGoesOn) {
  // The script compiles and exports a function, but not vrm_entrypoint, so the failure comes when
  // CallVRM tries to run it.
  int n = add_vrm("noentry", "int other() { return 1; }\nexport other;\n");
  // Called twice to show that the first failure leaves the engine able to make the call again,
  // with 0 as the result both times.
  EXPECT_EQ(CallVRM(n), 0);
  EXPECT_EQ(CallVRM(n), 0);
  std::string text = log();
  EXPECT_NE(text.find("BUG: Scry processing error #"), std::string::npos) << text;
  EXPECT_NE(text.find(" calling noentry\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BUG: Error: "), std::string::npos) << text;
  // The instance outlives the failed run; stop() frees it with the others.
  EXPECT_NE(vrms[n].instance, nullptr);
}

TEST_F(VrmWorld, AScriptCallingItselfIsRefused) {
  // Number 0. Its inner call is refused and yields 0, so it returns 40 + 0.
  add_entry("selfish", "int inner; inner = call_vrm(\"selfish\"); return 40 + inner;");
  add_entry("outer", "return call_vrm(\"selfish\") + 100;");
  // Number 1 calls selfish, whose call to itself is refused: 40 comes back and 100 is added. The
  // refusal stops neither of the two scripts.
  EXPECT_EQ(CallVRM(1), 140);
  std::string text = log();
  EXPECT_NE(text.find("Instance already running!"), std::string::npos) << text;
  EXPECT_NE(text.find("calling selfish\n"), std::string::npos) << text;
  EXPECT_EQ(current_vrm, nullptr);
  // The instance is still usable.
  EXPECT_EQ(CallVRM(0), 40);
}

TEST_F(VrmWorld, PeGlobalsAreExportedUnlessTheEngineHasTheName) {
  // Static because the symbol table keeps the addresses themselves, and nothing in this test takes
  // them out again before it returns.
  static int pe_cell = 31, other = 5;
  ExportVRMSymbol("pe_cell", &pe_cell);
  // The engine has registered "player" already, so this export must leave that address alone;
  // `other` is never reached by the name.
  ExportVRMSymbol("player", &other);
  EXPECT_EQ(registered("pe_cell"), reinterpret_cast<intptr_t>(&pe_cell));
  EXPECT_EQ(registered("player"), reinterpret_cast<intptr_t>(&player));
  // The script reads the C++ variable through its exported address, so it sees 31 without any
  // copying step here.
  int n = add_vrm("reader", "import int pe_cell;\nint vrm_entrypoint() { return pe_cell; }\nexport vrm_entrypoint;\n");
  EXPECT_EQ(CallVRM(n), 31);
}

TEST_F(VrmWorld, FormatStringsFromScripts) {
  // Each case gets a fresh world, so console text and bug lines do not leak between them. A
  // directive with no value stays as written, "%n" included, while "%%" still becomes "%".
  run_cases({
      {"values", "print(\"%d apples and %s|\", 3, \"pears\"); printf(\"%x!\", 255); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_NE(console_text().find("3 apples and pears"), std::string::npos) << console_text(); }},
      {"directives without values", "print(\"%s %d %n %%\"); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_NE(console_text().find("%s %d %n %"), std::string::npos) << console_text(); }},
      {"null print", "print((char *)0); return 1;", 1, "Attemped to print NULL message"},
      {"null bug", "Bug((char *)0); return 1;", 1, "Attemped to Bug-print NULL message"},
      {"bug", "Bug(\"door %d stuck\\n\", 7); return 1;", 1, "door 7 stuck"},
      {"a wait of no time", "waitfor(-5); waitfor(0); return 2;", 2, nullptr},
  });
}

TEST(VrmFormat, IsBoundedAndReadsOnlyThePassedWords) {
  char out[VRM_PRINT_SIZE];
  // Script arguments arrive as 32-bit words. The count passed along with them is the limit: with
  // three words the fourth "%d" has nothing to take and stays in the text.
  const int32_t words[] = {42, 0, 7};
  struct Case {
    const char *format;
    int count;
    const char *expected;
  } cases[] = {
      {"n=%d", 1, "n=42"},
      {"%d %d %d %d", 3, "42 0 7 %d"},
      {"%s", 2, "(null)"},  // the first word is taken as the text: 42 is no text, so 0
      {"%05d|%-3d|", 2, "00042|0  |"},
      {"%n%q", 3, "%n%q"},
      {"100%%", 0, "100%"},
  };
  for (const Case &c : cases) {
    // Needs a word of its own, since words[0] is 42 and "%s" would take that as the address of a
    // text. The count in the table is not used for this case.
    if (strcmp(c.format, "%s") == 0) {
      const int32_t null_word[] = {0};
      vrm_format(out, sizeof out, c.format, null_word, 1);
    } else {
      vrm_format(out, sizeof out, c.format, words, c.count);
    }
    EXPECT_STREQ(out, c.expected) << c.format;
  }
  // A "*" takes a word: width 42 for the value 0.
  vrm_format(out, sizeof out, "[%*d]", words, 2);
  // Two words are consumed, first the width 42 and then the value 0, which makes 41 spaces and one
  // digit.
  EXPECT_EQ(std::string(out), "[" + std::string(41, ' ') + "0]");
  // A field wider than the buffer is cut so that the text and its final zero just fit.
  vrm_format(out, sizeof out, "%5000d", words, 1);
  EXPECT_EQ(strlen(out), sizeof out - 1);
  // The width and the precision do not fit in 32 bits, so this also covers overflow while the
  // digits are read.
  vrm_format(out, sizeof out, "%99999999999d|%.99999999999d", words, 2);
  EXPECT_EQ(strlen(out), sizeof out - 1);
  // The bound is the size passed in, not a fixed one, so the smaller buffer must be cut at its own
  // end.
  char small[VRM_PRINTXY_SIZE];
  vrm_format(small, sizeof small, "%300d", words, 1);
  EXPECT_EQ(strlen(small), sizeof small - 1);
}

}  // namespace
