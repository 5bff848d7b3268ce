// The expanded keyword table against the keyword list written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pe/pe_keywords.h"

namespace {

// Every keyword in table order with its number of rows and the opcodes of
// its rows in order of first use, written out apart from the compact source
// so that a slip in either shows.
struct Expected {
  const char *keyword;
  int rows;
  std::vector<int> opcodes;
};

// The order is checked along with the contents, so a new keyword needs its entry at the same place
// as in the table, and the totals in the first test change with it. The row count includes every
// combination of operand letters: print has 7 rows, of which some use opcode 2 and the rest 3.
// Aliases such as cls and clear have rows of their own with the same opcode.
const Expected expected_keywords[] = {
    {"ret", 1, {0}}, {"return", 1, {0}}, {"finish", 1, {0}}, {"callvrm", 4, {1}},
    {"call_vrm", 4, {1}}, {"print", 7, {2, 3}}, {"printx", 8, {4}}, {"printcr", 1, {5}},
    {"newline", 1, {5}}, {"cls", 1, {6}}, {"clear", 1, {6}}, {"clearline", 1, {6}},
    {"call", 7, {7}}, {"function", 1, {0}}, {"end", 1, {0}}, {"local", 1, {0}},
    {"endlocal", 1, {0}}, {"const", 1, {0}}, {"constant", 1, {0}}, {"integer", 2, {0}},
    {"int", 2, {0}}, {"integer_array", 1, {0}}, {"int_array", 1, {0}}, {"string", 1, {0}},
    {"string_array", 1, {0}}, {"object", 1, {0}}, {"object_array", 1, {0}}, {"tile", 1, {0}},
    {"let", 39, {8, 9}}, {"add", 12, {10}}, {"p_let", 12, {8}}, {"label", 1, {0}},
    {"goto", 1, {11}}, {"if", 30, {16, 17, 12, 14, 15, 13}},
    {"and", 31, {16, 17, 12, 14, 15, 13}}, {"or", 31, {16, 17, 12, 14, 15, 13}},
    {"if_exist", 4, {16}}, {"if_exists", 4, {16}}, {"if_not_exist", 4, {17}},
    {"if_not_exists", 4, {17}}, {"else", 1, {0}}, {"endif", 1, {0}}, {"for", 36, {18}},
    {"next", 2, {0}}, {"do", 1, {0}}, {"while", 25, {93, 92}}, {"continue", 1, {11}},
    {"break", 1, {94}}, {"search_inside", 3, {19}}, {"list_after", 3, {20}},
    {"create", 9, {24, 25}}, {"destroy", 3, {26}}, {"set_darkness", 2, {27}},
    {"play_music", 1, {21}}, {"play_sound", 1, {22}}, {"object_sound", 9, {23}},
    {"set_flag", 9, {32}}, {"get_flag", 6, {33}}, {"reset_flag", 3, {40}},
    {"if_flag", 4, {28, 30}}, {"if_not_flag", 4, {29, 31}}, {"move_object", 27, {41}},
    {"transfer_object", 27, {42}}, {"show_object", 27, {43}}, {"gotoxy", 9, {44}},
    {"printxy", 6, {46, 45}}, {"textcolour", 1, {47}}, {"textcolor", 1, {47}},
    {"text_colour", 1, {47}}, {"text_color", 1, {47}}, {"set_sequence", 15, {48, 49}},
    {"lightning", 1, {50}}, {"bestname", 3, {51}}, {"best_name", 3, {51}},
    {"get_object", 27, {52}}, {"get_tile", 9, {55}}, {"get_solid_object", 27, {53}},
    {"get_first_object", 27, {54}}, {"get_object_below", 9, {56}}, {"change", 12, {57, 58}},
    {"replace", 12, {59, 60}}, {"set_direction", 9, {61}}, {"redraw_text", 1, {63}},
    {"redraw_map", 1, {62}}, {"move_from_pocket", 36, {66}}, {"force_from_pocket", 36, {67}},
    {"move_to_pocket", 4, {64}}, {"transfer_to_pocket", 4, {65}}, {"spill", 16, {68, 69}},
    {"fade_out", 1, {70}}, {"fade_in", 1, {71}}, {"move_to_top", 2, {72}},
    {"move_to_bottom", 2, {73}}, {"move_to_floor", 2, {73}}, {"check_hurt", 2, {75}},
    {"if_line_of_sight", 4, {74}}, {"if_solid", 9, {76}}, {"set_pflag", 6, {34}},
    {"get_pflag", 4, {35}}, {"set_user_flag", 6, {36}}, {"get_user_flag", 4, {37}},
    {"get_local", 8, {39}}, {"set_local", 12, {38}}, {"get_weight", 4, {77}},
    {"get_bulk", 4, {78}}, {"if_in_pocket", 3, {80}}, {"if_not_in_pocket", 3, {81}},
    {"resync_everything", 1, {82}}, {"resume_schedule", 3, {83}}, {"talk_to", 6, {84, 85}},
    {"random", 48, {86}}, {"if_confirm", 2, {87}}, {"if_getYN", 2, {87}},
    {"if_not_confirm", 2, {88}}, {"if_not_getYN", 2, {88}}, {"restart", 1, {89}},
    {"restart_game", 1, {89}}, {"scroll_tile", 45, {90, 91}}, {"scroll_tile_number", 27, {90}},
    {"get_input", 1, {95}}, {"get_key", 1, {95}}, {"getkey", 1, {95}}, {"get_VRMname", 2, {96}},
    {"get_funcname", 2, {97}}, {"start_action", 39, {98, 99, 100, 101}},
    {"do_action", 24, {98, 99, 100}}, {"start_activity", 42, {98, 99, 100, 101}},
    {"do_activity", 12, {98, 100}}, {"stop_action", 3, {102}}, {"stop_activity", 3, {102}},
    {"resume_action", 3, {103}}, {"resume_activity", 3, {103}}, {"last_action", 3, {103}},
    {"last_activity", 3, {103}}, {"find_container", 18, {104}}, {"find_pocket", 18, {104}},
    {"set_leader", 27, {105}}, {"set_member", 9, {106}}, {"set_player", 9, {106}},
    {"add_member", 3, {107}}, {"del_member", 3, {108}}, {"move_towards", 9, {109}},
    {"move_towards4", 9, {110}}, {"wait", 4, {112}}, {"wait_for_animation", 3, {111}},
    {"if_onscreen", 3, {113}}, {"if_not_onscreen", 3, {114}}, {"input", 3, {79}},
    {"take", 36, {115}}, {"move", 72, {116}}, {"count", 27, {117}}, {"copy_schedule", 9, {118}},
    {"for_all_onscreen", 1, {119}}, {"check_time", 1, {120}}, {"find_nearest", 18, {121}},
    {"find_tag", 24, {122}}, {"light_tag", 16, {123}}, {"printaddr", 5, {124}}, {"BUG", 1, {125}},
    {"dump_vm", 1, {253}}, {"move_party_to", 3, {127}}, {"move_party_from", 48, {128}},
    {"status", 1, {126}}, {"no_operation", 1, {254}}, {"fixup_locals", 1, {255}},
};

// A keyword's rows as the table has them: letters and opcodes in order.
struct Rows {
  // Stays -1 when the keyword is unknown; both lists are then empty.
  int first = -1;
  std::vector<std::string> letters;
  std::vector<int> opcodes;
};

// Finds the first row by name and copies the rows from there to the end of the keyword's run.
// Opcodes are kept one per row with repeats, unlike the list in Expected. The lookup also changes
// pe_current_row, so a test that depends on that variable must set it after calling this.
Rows rows_of(const char *keyword) {
  Rows r;
  r.first = pe_first_row(keyword);
  if (r.first < 0) return r;
  // The last row is inclusive, so a keyword with a single row still goes round once.
  for (int i = r.first; i <= pe_keyword_last_row(r.first); i++) {
    r.letters.push_back(pe_keywords[i].letters);
    r.opcodes.push_back(pe_keywords[i].opcode);
  }
  return r;
}

}  // namespace

// Checks the totals of the table, and that the opcodes in use are exactly 0 to 128 and 253 to 255.
TEST(KeywordTable, HasItsRowsKeywordsAndOpcodes) {
  EXPECT_EQ(pe_keyword_rows, 1450);
  // One more entry follows the counted rows; its null keyword is what stops a walk that does not
  // use the count.
  EXPECT_EQ(pe_keywords[pe_keyword_rows].keyword, nullptr);

  std::set<std::string> keywords;
  std::set<int> opcodes;
  for (int i = 0; i < pe_keyword_rows; i++) {
    // This has to stop the test, because building a std::string from a null pointer below would be
    // undefined.
    ASSERT_NE(pe_keywords[i].keyword, nullptr) << "row " << i;
    keywords.insert(pe_keywords[i].keyword);
    opcodes.insert(pe_keywords[i].opcode);
  }
  EXPECT_EQ(keywords.size(), 165u);
  // 129 opcodes from 0 to 128 and the three at the top make 132. The set comparison below also
  // shows which one is missing or extra.
  EXPECT_EQ(opcodes.size(), 132u);

  // The three opcodes at the top belong to dump_vm, no_operation and fixup_locals; nothing may use
  // 129 to 252.
  std::set<int> wanted{253, 254, 255};
  for (int op = 0; op <= 128; op++) wanted.insert(op);
  EXPECT_EQ(opcodes, wanted);
}

// Walks the table once beside the expected list. The row index moves only while the keyword
// matches, so each keyword must start just where the one before it ended, and rows of one keyword
// split into two runs show up as a mismatch.
TEST(KeywordTable, EachKeywordHasOneRunOfItsRowsInReferenceOrder) {
  int row = 0;
  for (const Expected &e : expected_keywords) {
    // Reaching the null entry early stops the test here, with the first keyword that has no rows
    // in the message.
    ASSERT_NE(pe_keywords[row].keyword, nullptr) << "table ends before " << e.keyword;
    EXPECT_STREQ(pe_keywords[row].keyword, e.keyword) << "row " << row;
    int count = 0;
    std::vector<int> opcodes;
    // If the keyword does not match, the loop does not run and the row stays put. An entry that is
    // only in the expected list therefore fails alone, and the next one can match again.
    while (pe_keywords[row].keyword && strcmp(pe_keywords[row].keyword, e.keyword) == 0) {
      int op = pe_keywords[row].opcode;
      // Each opcode is kept at its first use, not sorted, because the order is compared too: if
      // starts with 16 and 17 and only then uses 12.
      if (opcodes.empty() || std::find(opcodes.begin(), opcodes.end(), op) == opcodes.end())
        opcodes.push_back(op);
      row++;
      count++;
    }
    EXPECT_EQ(count, e.rows) << e.keyword;
    EXPECT_EQ(opcodes, e.opcodes) << e.keyword;
  }
  // Catches rows left over after the last expected keyword.
  EXPECT_EQ(row, pe_keyword_rows);
}

// Spells out all the rows of some keywords in order. In "ipn", "ipi", "ipI", "Ipn" the last letter
// runs through its choices before the first one changes.
TEST(KeywordTable, GroupsExpandIntoEveryCombinationLastGroupFastest) {
  struct Case {
    const char *keyword;
    std::vector<std::string> letters;
    std::vector<int> opcodes;
  };
  // The opcode lists run parallel to the letters, one per row. For if they come to 2 + 2 + 6 + 9 +
  // 9 + 2 = 30 rows, and "i" and "I" appear twice because opcodes 16 and 17 take the same
  // operands. For create, the three rows ending in s come first with 24, and the S and P rows
  // follow with 25.
  const Case cases[] = {
      {"if",
       {"i", "I", "i", "I", "ipn", "ipi", "ipI", "Ipn", "Ipi", "IpI", "oeo", "oeO", "oec", "Oeo",
        "OeO", "Oec", "ceo", "ceO", "cec", "oEo", "oEO", "oEc", "OEo", "OEO", "OEc", "cEo", "cEO",
        "cEc", "o??s", "O??s"},
       {16, 16, 17, 17, 12, 12, 12, 12, 12, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14,
        15, 15, 15, 15, 15, 15, 15, 15, 15, 13, 13}},
      {"spill",
       {"o", "O", "onn", "oin", "oni", "oii", "oIi", "oiI", "oII", "Onn", "Oin", "Oni", "Oii",
        "OIi", "OiI", "OII"},
       {68, 68, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69}},
      {"next", {"", "?"}, {0, 0}},
      {"integer", {"l", "l=n"}, {0, 0}},
      {"call", {"f", "a", "i", "I", "s", "S", "c"}, {7, 7, 7, 7, 7, 7, 7}},
      {"print", {"s", "S", "P", "n", "i", "I", "a"}, {2, 2, 2, 3, 3, 3, 3}},
      {"talk_to", {"s", "S", "ss", "sS", "Ss", "SS"}, {84, 84, 85, 85, 85, 85}},
      {"create", {"o=s", "O=s", "c=s", "o=S", "o=P", "O=S", "O=P", "c=S", "c=P"},
       {24, 24, 24, 25, 25, 25, 25, 25, 25}},
  };
  for (const Case &c : cases) {
    // An unknown keyword gives empty lists here, so it fails the comparison rather than reading
    // outside the table.
    Rows r = rows_of(c.keyword);
    EXPECT_EQ(r.letters, c.letters) << c.keyword;
    EXPECT_EQ(r.opcodes, c.opcodes) << c.keyword;
  }

  // The 18 rows are two blocks of nine, 3 choices times 3, one block with a single question mark
  // and one with two. Only the first and last row of each block are compared.
  Rows fc = rows_of("find_container");
  // The size must hold before the fixed indexes below are used, so a wrong one ends the test.
  ASSERT_EQ(fc.letters.size(), 18u);
  EXPECT_EQ(fc.letters[0], "o?o");
  EXPECT_EQ(fc.letters[8], "c?c");
  EXPECT_EQ(fc.letters[9], "o??o");
  EXPECT_EQ(fc.letters[17], "c??c");
}

// The count is not the length of the letters. In "i=ipn" the two i, the p and the n count and the
// equals sign does not, which gives 4. Question marks and the e of a comparison are not counted
// either.
TEST(KeywordTable, OperandCountsCountEmittedOperandsJumpsAndForState) {
  struct Case {
    const char *keyword;
    const char *letters;
    int count;
  };
  // A conditional adds one for its jump: if with "oeo" has two objects and a jump, so 3. A for
  // adds two: "i=n?n" has three operands and gives 5. Declarations such as function and integer
  // have 0 whatever their letters, and fixup_locals has 255.
  const Case cases[] = {
      {"ret", "", 0},          {"callvrm", "v", 1},        {"let", "i=ipn", 4},
      {"let", "o=0", 2},       {"goto", "l", 1},           {"continue", "", 1},
      {"if", "i", 2},          {"if", "oeo", 3},           {"if", "o??s", 3},
      {"and", "OEc", 3},       {"while", "ipn", 4},        {"while", "n", 2},
      {"if_solid", "nn", 3},   {"for", "i=n?n", 5},        {"for", "a=I?a", 5},
      {"function", "l", 0},    {"integer", "l=n", 0},      {"int_array", "a", 0},
      {"label", "l", 0},       {"else", "", 0},            {"next", "?", 0},
      {"do", "", 0},           {"local", "", 0},           {"fixup_locals", "", 255},
      {"move_object", "o?nn", 3}, {"move", "ns?o?o", 4},   {"break", "", 0},
      {"textcolour", "nnn", 3}, {"set_flag", "on=n", 3},   {"dump_vm", "", 0},
  };
  for (const Case &c : cases) {
    int first = pe_first_row(c.keyword);
    ASSERT_GE(first, 0) << c.keyword;
    // The search does not stop at a match, so the last row with these letters is the one checked.
    // For if with "i" that is the second of two such rows; both need the same count.
    int found = -1;
    for (int i = first; i <= pe_keyword_last_row(first); i++)
      if (strcmp(pe_keywords[i].letters, c.letters) == 0) found = i;
    // Letters that no row has end the test here, before -1 could be used as an index.
    ASSERT_GE(found, 0) << c.keyword << " " << c.letters;
    EXPECT_EQ(pe_keywords[found].operand_count, c.count) << c.keyword << " " << c.letters;
  }
}

// Checks which declare and emit procedure the rows name: first rules that hold over the whole
// table, then chosen rows one by one.
TEST(KeywordTable, RowsNameTheirProcedures) {
  // Only fixup_locals has no emit procedure.
  for (int i = 0; i < pe_keyword_rows; i++)
    EXPECT_EQ(pe_keywords[i].emit == PE_EMIT_NONE,
              strcmp(pe_keywords[i].keyword, "fixup_locals") == 0)
        << pe_keywords[i].keyword;

  // Every keyword that opens an IF shares its two procedures.
  for (int i = 0; i < pe_keyword_rows; i++)
    if (strncmp(pe_keywords[i].keyword, "if", 2) == 0 &&
        (pe_keywords[i].keyword[2] == '\0' || pe_keywords[i].keyword[2] == '_')) {
      // The test on the third character lets in if itself, where the string ends, and names such
      // as if_solid, where an underscore follows. The keywords and and or are not covered, as they
      // have procedures of their own, listed below.
      EXPECT_EQ(pe_keywords[i].declare, PE_DECLARE_IF) << pe_keywords[i].keyword;
      EXPECT_EQ(pe_keywords[i].emit, PE_EMIT_IF) << pe_keywords[i].keyword;
    }

  struct Case {
    const char *keyword;
    const char *letters;
    PE_DECLARE declare;
    PE_EMIT emit;
  };
  // Procedures belong to a row, not to a keyword, so the letters matter. A call with "f" or "a" is
  // generic while "s", "S" and "c" go by name. For create, "c=s" goes by name and "c=S" is
  // generic. Likewise continue has its own emit procedure, but break is generic.
  const Case cases[] = {
      {"call", "f", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"call", "a", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"call", "s", PE_DECLARE_NONE, PE_EMIT_CALL_BY_NAME},
      {"call", "S", PE_DECLARE_NONE, PE_EMIT_CALL_BY_NAME},
      {"call", "c", PE_DECLARE_NONE, PE_EMIT_CALL_BY_NAME},
      {"create", "c=s", PE_DECLARE_NONE, PE_EMIT_TEMPLATE_BY_NAME},
      {"create", "c=S", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"change", "o=s", PE_DECLARE_NONE, PE_EMIT_TEMPLATE_BY_NAME},
      {"change", "o=i", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"replace", "O=s", PE_DECLARE_NONE, PE_EMIT_TEMPLATE_BY_NAME},
      {"set_sequence", "os", PE_DECLARE_NONE, PE_EMIT_SEQUENCE_BY_NAME},
      {"set_sequence", "oI", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"set_sequence", "oS", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"function", "l", PE_DECLARE_FUNCTION, PE_EMIT_NEWFUNC},
      {"end", "", PE_DECLARE_END, PE_EMIT_ENDFUNC},
      {"constant", "l=n", PE_DECLARE_CONST, PE_EMIT_NOTHING},
      {"int", "l", PE_DECLARE_INTEGER, PE_EMIT_NOTHING},
      {"int", "l=n", PE_DECLARE_INTEGER, PE_EMIT_NOTHING},
      {"string_array", "b", PE_DECLARE_STRING_ARRAY, PE_EMIT_NOTHING},
      {"endlocal", "", PE_DECLARE_ENDLOCAL, PE_EMIT_NOTHING},
      {"label", "l", PE_DECLARE_LABEL, PE_EMIT_LABEL},
      {"goto", "l", PE_DECLARE_NONE, PE_EMIT_GOTO},
      {"and", "i", PE_DECLARE_AND, PE_EMIT_AND},
      {"or", "o??s", PE_DECLARE_OR, PE_EMIT_OR},
      {"else", "", PE_DECLARE_ELSE, PE_EMIT_ELSE},
      {"endif", "", PE_DECLARE_ENDIF, PE_EMIT_ENDIF},
      {"for", "i=n?n", PE_DECLARE_FOR, PE_EMIT_FOR},
      {"next", "?", PE_DECLARE_NEXT, PE_EMIT_NEXT},
      {"do", "", PE_DECLARE_DO, PE_EMIT_DO},
      {"while", "opo", PE_DECLARE_WHILE, PE_EMIT_WHILE},
      {"continue", "", PE_DECLARE_NONE, PE_EMIT_CONTINUE},
      {"break", "", PE_DECLARE_NONE, PE_EMIT_GENERIC},
      {"lightning", "n", PE_DECLARE_NONE, PE_EMIT_GENERIC},
  };
  // Looks each row up as in the operand count test, the last match winning, and stops if the
  // keyword or the letters are not in the table.
  for (const Case &c : cases) {
    int first = pe_first_row(c.keyword);
    ASSERT_GE(first, 0) << c.keyword;
    int found = -1;
    for (int i = first; i <= pe_keyword_last_row(first); i++)
      if (strcmp(pe_keywords[i].letters, c.letters) == 0) found = i;
    ASSERT_GE(found, 0) << c.keyword << " " << c.letters;
    EXPECT_EQ(pe_keywords[found].declare, c.declare) << c.keyword << " " << c.letters;
    EXPECT_EQ(pe_keywords[found].emit, c.emit) << c.keyword << " " << c.letters;
  }
}

// A lookup by name has a side effect: a hit also stores the row in pe_current_row, and a miss must
// leave that variable alone.
TEST(KeywordTable, FirstRowIgnoresCaseAndBecomesCurrent) {
  int row = pe_first_row("if");
  ASSERT_GE(row, 0);
  for (const char *form : {"IF", "If", "iF"}) {
    // Cleared before each spelling, or the value left by the previous lookup would satisfy the
    // check below.
    pe_current_row = -1;
    EXPECT_EQ(pe_first_row(form), row) << form;
    EXPECT_EQ(pe_current_row, row) << form;
  }
  // Only the comparison ignores case; the table keeps its own spelling, so the mixed-case and
  // upper-case names come back as they are written there.
  EXPECT_STREQ(pe_keywords[pe_first_row("GET_vrmNAME")].keyword, "get_VRMname");
  EXPECT_STREQ(pe_keywords[pe_first_row("bug")].keyword, "BUG");

  // An arbitrary row to start from. An unknown word, an empty one and a null pointer must all
  // return -1 and leave it at 7.
  pe_current_row = 7;
  EXPECT_EQ(pe_first_row("frobnicate"), -1);
  EXPECT_EQ(pe_first_row(""), -1);
  EXPECT_EQ(pe_first_row(nullptr), -1);
  EXPECT_EQ(pe_current_row, 7);
}

// The result is a packed text: the first byte is the operand count and the keyword starts at the
// second. When several rows share an opcode, the first one in the table supplies both.
TEST(KeywordTable, OpcodeRowGivesOperandCountAndKeywordOfFirstRow) {
  struct Case {
    int opcode;
    int count;
    const char *keyword;
  };
  // Opcode 8 gives 2 and let, although other rows of let have 4 operands and p_let uses the same
  // opcode; 104 gives find_container, not its alias find_pocket. Numbers outside the used ranges,
  // here 129, 252 and -1, give a count of 0 and a fixed text instead of a null pointer.
  const Case cases[] = {
      {0, 0, "ret"},         {1, 1, "callvrm"},       {8, 2, "let"},
      {11, 1, "goto"},       {16, 2, "if"},           {18, 5, "for"},
      {93, 4, "while"},      {104, 2, "find_container"}, {126, 1, "status"},
      {253, 0, "dump_vm"},   {254, 0, "no_operation"}, {255, 255, "fixup_locals"},
      {129, 0, "Invalid Opcode"}, {252, 0, "Invalid Opcode"}, {-1, 0, "Invalid Opcode"},
  };
  for (const Case &c : cases) {
    const char *text = pe_opcode_row(c.opcode);
    // Without the cast, the 255 of fixup_locals would read as -1 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(text[0]), c.count) << c.opcode;
    // The keyword has to be read from the second byte; with a count of 0 the first byte is a
    // terminator and the text would look empty.
    EXPECT_STREQ(text + 1, c.keyword) << c.opcode;
  }
}
