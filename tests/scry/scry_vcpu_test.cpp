// The VCPU: every instruction family with its result, the native-call
// bridge and dispatchers, and the faults that stop a script.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "tests/scry/scry_fixture.h"

namespace {

// One assembler program and the value its main has to leave in r0. The name becomes part of the
// gtest name, so it has to be unique in the table and made of letters, digits and underscores.
struct IntCase {
  const char *name;
  const char *body;
  int expected;
};

// Creates the image, looks up main and calls it without arguments. EXPECT_TRUE stands here because
// the ASSERT macros need a void function, so a failed creation returns INT_MIN instead. INT_MIN is
// also the right result of some cases; what tells them apart is status_ok, which the early return
// leaves unwritten. Callers therefore start it at 0.
int run_main(ScImage &img, int *status_ok = nullptr) {
  EXPECT_TRUE(img.create()) << scError_Message;
  if (!img.instance) return INT_MIN;
  int r = scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
  if (status_ok) *status_ok = scError_Number == 0;
  return r;
}

// Many cases fold two checks into one number. In unsigned_bit_survives_add_then_div_clears_it the
// first DIV is unsigned and gives 0x7FFFFFFC, the second is signed again and gives -4, and their
// difference wraps to INT_MIN; had the bit stayed set, both would be equal and the result 0. In
// idbl_dfix 7 * 0.5 = 3.5 becomes 3.5 * 65536 = 229376. In loop_sum the counter itself is added,
// 10 + 9 + ... + 1 = 55.
const IntCase int_cases[] = {
    {"mov_add", "MOV r0, 5\nADD r0, 37", 42},
    {"add_wraps", "MOV r0, 0x7fffffff\nADD r0, 1", INT_MIN},
    {"sub_mul", "MOV r0, 7\nSUB r0, 10\nMUL r0, 6", -18},
    {"div_signed", "MOV r0, -7\nDIV r0, 2", -3},
    {"mod_signed", "MOV r0, -7\nMOD r0, 2", -1},
    {"div_int_min_by_minus_one_wraps", "MOV r0, 0x80000000\nDIV r0, -1", INT_MIN},
    {"mod_int_min_by_minus_one_is_zero", "MOV r0, 0x80000000\nMOD r0, -1", 0},
    {"unsigned_bit_survives_add_then_div_clears_it",
     "OPTIONS 1\nMOV r0, -8\nADD r0, 0\nDIV r0, 2\nMOV r1, -8\nDIV r1, 2\nSUB r0, r1", INT_MIN},
    {"unsigned_mod", "OPTIONS 1\nMOV r0, -1\nMOD r0, 10", 5},
    {"cmpg_unsigned", "OPTIONS 1\nMOV r0, -1\nCMPG r0, 1", 1},
    {"cmpg_signed", "MOV r0, -1\nCMPG r0, 1", 0},
    {"cmpl_cmpng_cmpnl", "MOV r0, 3\nCMPL r0, 4\nMOV r1, 4\nCMPNG r1, 4\nADD r0, r1\nMOV r1, 3\nCMPNL r1, 4\nADD r0, r1", 2},
    {"cmpe_keeps_unsigned_bit", "OPTIONS 1\nMOV r0, 5\nCMPE r0, 5\nMOV r1, -1\nCMPL r1, 1\nADD r0, r1", 1},
    {"bits", "MOV r0, 12\nAND r0, 10\nMOV r1, 12\nOR r1, 3\nXOR r1, 1\nSHL r1, 4\nADD r0, r1", 8 + (14 << 4)},
    {"logical", "MOV r0, 2\nANDL r0, 3\nMOV r1, 0\nORL r1, 0\nADD r0, r1\nMOV r2, 0\nNOT r2\nADD r0, r2", 2},
    {"neg", "MOV r0, 9\nNEG r0", -9},
    {"shl_masks_count", "MOV r0, 1\nSHL r0, 33", 2},
    {"shr_arithmetic", "MOV r0, -8\nSHR r0, 1", -4},
    {"shr_logical", "OPTIONS 1\nMOV r0, -8\nSHR r0, 1", 0x7FFFFFFC},
    {"jmp_zero_continues", "MOV r0, 1\nJMP 0\nADD r0, 1", 2},
    {"jtrue_zero_ignores_offset", "MOV r1, 0\nMOV r0, 1\nJTRUE r1, 8\nADD r0, 1", 2},
    {"loop_sum", "MOV r0, 0\nMOV r1, 10\nloop:\nADD r0, r1\nSUB r1, 1\nJTRUE r1, loop", 55},
    {"jfalse_skips", "MOV r0, 1\nMOV r1, 0\nJFALSE r1, skip\nMOV r0, 2\nskip:", 1},
    {"call_and_return", "CALL f\nADD r0, 1\nJMP out\nf:\nMOV r0, 9\nRET\nout:", 10},
    {"push_pop", "PUSH 5\nPUSH 6\nPOP r0\nPOP r1\nSUB r0, r1", 1},
    {"enter_leave_locals", "ENTER\nPUSH 4\nPUSH 3\nMOV r0, [f:-4]\nMUL r0, [f:-8]\nLEAVE", 12},
    {"data_segment", "MOV [d:8], 21\nMOV r3, 8\nMOV r0, [d:r3]\nADD r0, [d:8]", 42},
    {"pushadr_and_absolute", "MOV [d:4], 33\nPUSHADR [d:4]\nPOP r1\nMOV r0, [r1]", 33},
    {"const_segment", "MOV r0, [c:&s]", 0x4241},
    {"cmov_clears_register", "MOV r5, -1\nCMOV r5, 0x41\nMOV r0, r5", 0x41},
    {"cmov_store_byte", "MOV [d:0], -1\nCMOV [d:0], 0x41\nMOV r0, [d:0]", static_cast<int>(0xFFFFFF41)},
    {"wmov", "MOV r5, -1\nWMOV r5, 0x12345\nMOV r0, r5", 0x2345},
    {"copy", "MOV [d:0], 11\nMOV [d:4], 22\nMOV count, 8\nCOPY [d:16], [d:0]\nMOV r0, [d:20]", 22},
    {"copy_zero_count", "MOV [d:16], 7\nMOV count, 0\nCOPY [d:16], [d:0]\nMOV r0, [d:16]", 7},
    {"double_arith", "DMOV r2, 1.5\nDADD r2, 2.25\nDMUL r2, 2.0\nDSUB r2, 0.5\nDDIV r2, 2.0\nDINT r0, r2", 3},
    {"dneg", "DMOV r2, 2.75\nDNEG r2\nDINT r0, r2", -2},
    {"dcmp", "DMOV r2, 1.0\nDCMPL r2, 2.0\nDMOV r4, 2.0\nDCMPNL r4, 2.0\nADD r2, r4\nMOV r0, r2", 2},
    {"dcmpng_unordered", "DMOV r2, 0.0\nDDIV r2, 0.0\nDCMPNG r2, 1.0\nMOV r0, r2", 0},
    {"dcmpe_dcmpg", "DMOV r2, 3.0\nDCMPE r2, 3.0\nDMOV r4, 3.0\nDCMPG r4, 1.0\nADD r2, r4\nMOV r0, r2", 2},
    {"idbl_dfix", "IDBL r2, 7\nDMUL r2, 0.5\nDFIX r0, r2", 229376},
    {"fixdbl", "FIXDBL r2, 98304\nDMUL r2, 4.0\nDINT r0, r2", 6},
    {"float_store_load", "DMOV r2, 2.5\nDFLT [d:0], r2\nFDBL r4, [d:0]\nDMUL r4, 2.0\nDINT r0, r4", 5},
    {"dint_nan_is_zero", "DMOV r2, 0.0\nDDIV r2, 0.0\nDINT r0, r2", 0},
    {"dint_saturates", "DMOV r2, 1e20\nDINT r0, r2", INT_MAX},
    {"dpush_low_word_lower", "DPUSH 1.5\nPOP r1\nPOP r0", 0x3FF80000},
    {"fixmul_fixdiv", "MOV r0, 0x30000\nFIXMUL r0, 0x8000\nFIXDIV r0, 0x20000", 0xC000},
    {"packed_cli_sti_nop", ".word 0x3D3D3A39\nMOV r0, cli", 0},
    {"mov_options_register", "MOV options, 1\nMOV r0, -1\nCMPG r0, 1", 1},
    {"one_operand_memory_forms", "MOV [d:0], 5\nNEG [d:0]\nPUSH [d:0]\nPOP [d:4]\nNOT [d:8]\nMOV r0, [d:4]\nADD r0, [d:8]", -4},
    {"jmp_through_register", "MOV r5, 8\nMOV r0, 1\nJMP r5\nMOV r0, 2\nADD r0, 10", 11},
    {"call_through_register", "MOV r5, f\nCALL r5\nJMP out\nf:\nMOV r0, 6\nRET\nout:", 6},
    {"memory_operands_with_register_base", "MOV r3, 4\nMOV [d:r3], 9\nMOV r0, [d:4]\nPUSHADR [d:0]\nPOP r6\nADD r0, [r6]", 9},
    {"sp_adjust", "SUB sp, 8\nMOV r0, sp\nADD sp, 8\nSUB r0, sp", -8},
    {"frame_register_as_source", "ENTER\nMOV r0, fp\nSUB r0, sp\nSUB r0, stack\nLEAVE", 0},
    {"memory_sources_of_every_integer_form",
     "MOV [d:0], 6\nENTER\nPUSH 3\nMOV r0, [d:0]\nMUL r0, [f:-4]\nSUB r0, [d:0]\nXOR r0, [f:-4]\nMOV r1, 1\n"
     "CMPL r1, [d:0]\nADD r0, r1\nJTRUE r1, [d:8]\nLEAVE", 16},
};

class IntCases : public ScryTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntCases, Result) {
  // The constant "AB" is declared for every body, though const_segment alone reads it: as a
  // little-endian word 'A' (0x41) is the low byte and 'B' (0x42) the next, which gives 0x4241.
  ScImage img(sc_program(GetParam().body, 0, ".const s \"AB\""));
  int ok = 0;
  EXPECT_EQ(run_main(img, &ok), GetParam().expected);
  // A matching value is not enough, since a fault could leave the expected number in r0 by chance;
  // the error number has to be 0 as well.
  EXPECT_TRUE(ok) << scError_Message;
}
INSTANTIATE_TEST_SUITE_P(Vcpu, IntCases, ::testing::ValuesIn(int_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// One program that has to stop with a runtime error. No result is stored, because the tests look
// at the error state and not at r0.
struct FaultCase {
  const char *name;
  const char *body;
  const char *message;  // a part of the error message
};

// The bodies are tuned to the areas fault_program declares. With 64 data bytes the last whole word
// starts at 60, so a read at 61 is the first one that sticks out; with 64 stack bytes SUB sp, 64
// reaches the bottom and the next CALL or ENTER has no room. In bad_packed_byte the second byte
// from the low end is 0x3E, which is the 62 of the message.
const FaultCase fault_cases[] = {
    {"nao", ".word 0", "Unknown opcode:0 in the script at 4!\n"},
    {"xchg", "XCHG r0, r1", "Unknown opcode:12 in the script at 4!\n"},
    {"bad_packed_byte", ".word 0x3D3D3E3D", "Unknown opcode 62 in the script at 4!\n"},
    {"sti_at_depth_zero", "STI", "multitasking violation"},
    {"call_minus_one", "CALL -1", "not defined function called"},
    {"div_by_zero", "MOV r0, 1\nDIV r0, 0", "Division by zero"},
    {"unsigned_mod_by_zero", "OPTIONS 1\nMOV r0, 1\nMOD r0, 0", "Division by zero"},
    {"jump_outside_code", "JMP 4000", "outside the code"},
    {"jump_misaligned", "JMP 2", "no code word"},
    {"call_outside_code", "CALL 0x10000", "outside the code"},
    {"stack_overflow", "loop:\nPUSH 1\nJMP loop", "Stack overflow"},
    {"stack_underflow", "POP r0", "Stack underflow"},
    {"endless_loop_budget", "loop:\nJMP loop", "Instruction budget"},
    {"write_code_register", "MOV code, 5", "Register 240 cannot be written"},
    {"write_frame_register", "ADD fp, 4", "Register 246 cannot be written"},
    {"pair_past_238", "DMOV r239, 1.0", "outside the general registers"},
    {"sp_outside_stack", "MOV sp, 100000", "outside the stack"},
    {"data_outside", "MOV r0, [d:61]", "outside the data area"},
    {"const_outside", "MOV r0, [c:4]", "outside the constant area"},
    {"frame_before_enter", "MOV r0, [f:0]", "outside the stack frame"},
    {"add_from_data_outside", "MOV r0, 1\nADD r0, [d:61]", "outside the data area"},
    {"compare_with_frame_outside", "ENTER\nMOV r0, 1\nCMPL r0, [f:100]", "outside the stack frame"},
    {"jump_by_data_word_misaligned", "MOV [d:0], 6\nMOV r0, 1\nJTRUE r0, [d:0]", "Jump by 6"},
    {"call_at_stack_bottom", "SUB sp, 64\nCALL f\nf:\nRET", "Stack overflow"},
    {"enter_at_stack_bottom", "SUB sp, 64\nENTER", "Stack overflow"},
    {"absolute_outside", "MOV r1, 12345\nMOV r0, [r1]", "outside the instance's memory"},
    {"copy_outside", "MOV count, 100\nCOPY [d:0], [d:8]", "outside the data area"},
    {"copy_from_immediate", "MOV count, 12\nCOPY [d:0], 5", "outside its registers"},
    {"callex_no_slot", "CALLEX 1, 0", "no import slot"},
    {"import_operand_no_slot", "MOV r0, [i:2]", "outside the import slots"},
    {"pushadr_of_immediate", "PUSHADR 5", "without an address"},
    {"fork_end_in_root", "FORK -1, -1", "FORK -1 outside a fork"},
    {"undefined_dispatcher", "CALLEX n0, 0x50000000", "Undefined dispatcher (5) used!\n"},
};

class FaultCases : public ScryTest, public ::testing::WithParamInterface<FaultCase> {};

// A fault case's program: small data and stack areas, one native import.
std::string fault_program(const std::string &body) {
  // The RET of init fills the word at code offset 0, so main starts at 4. The messages that end in
  // "at 4!" depend on this: another instruction before main would shift them. The small areas let
  // a body reach a limit within a few instructions.
  return ".data 64\n.stack 64\n.const s \"\"\n.import n0 0\n.export main main 0\n.initcode init\ninit:\nRET\nmain:\n" +
         body + "\nRET\n";
}

// The constant 7 shows that the call took place: zero_words expects to find it in r0.
int native0() { return 7; }

TEST_P(FaultCases, StopsWithItsError) {
  // Every fault program declares the import n0, so the name is registered before the image is
  // created, whether or not the body calls it.
  scRegister_External("n0", reinterpret_cast<void *>(native0));
  ScImage img(fault_program(GetParam().body));
  // ASSERT and not EXPECT, because the next statement dereferences the instance.
  ASSERT_TRUE(img.create()) << scError_Message;
  scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
  // Runtime faults carry the number 101 whatever their text, so the message has to tell one fault
  // from another.
  EXPECT_EQ(scError_Number, 101);
  EXPECT_NE(std::string(scError_Message).find(GetParam().message), std::string::npos) << scError_Message;
  // rfind with position 0 can match at the very start and nowhere else, which makes this a prefix
  // check. The program sets no title, hence `Untitled'.
  EXPECT_EQ(std::string(scError_Message).rfind("Runtime error  in `Untitled':", 0), 0u) << scError_Message;
  EXPECT_EQ(img.instance->cpu->r[248], 0u);  // idle again
}
INSTANTIATE_TEST_SUITE_P(Vcpu, FaultCases, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The budget counts every instruction word, packed words as one, wherever
// in the interpreter it runs: six words run with a budget of seven, and stop
// at the last with six.
TEST_F(ScryTest, BudgetCountsEveryWordExactly) {
  // r0 becomes 1 and is doubled to 2; the PUSH and POP bring the same 2 back, so a run that gets
  // to its end returns 2.
  const char *body = "MOV r0, 1\nADD r0, r0\nENTER\nLEAVE\nPUSH r0\nPOP r0";
  // main: MOV, ADD, ENTER and LEAVE packed in one word, PUSH, POP, RET: 6 words
  for (int budget : {6, 7}) {
    // Each budget gets a fresh image, so that the run stopped by the smaller one leaves nothing
    // behind for the next.
    ScImage img(sc_program(body, 0));
    ASSERT_TRUE(img.create()) << scError_Message;
    // Set after create(), so that the new value applies to the call of main and not to what
    // creation runs.
    scvcpuInstruction_Budget = budget;
    int result = scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
    if (budget == 7) {
      EXPECT_EQ(scError_Number, 0) << scError_Message;
      EXPECT_EQ(result, 2);
    } else {
      EXPECT_EQ(scError_Number, 101);
      // The message quotes the budget as it was set, not the number of words that ran.
      EXPECT_NE(std::string(scError_Message).find("Instruction budget of 6"), std::string::npos) << scError_Message;
    }
  }
}

// The budget ends exactly at the last word wherever that word lies: each
// program runs whole with a budget of its words + 1 and stops with its words.
TEST_F(ScryTest, BudgetEndsAtTheLastWordOfEveryForm) {
  // The word count is of words executed, not words written. The loop case has two MOVs, three
  // rounds of ADD, SUB and JTRUE, and the final RET: 2 + 3 * 3 + 1 = 12. In the case with an
  // argument, CALL pushes the return offset and ENTER the old frame pointer, so the pushed 8 is
  // found at [f:8].
  struct Case {
    const char *body;
    int words;  // main's words, its final RET included
    int result;
  } cases[] = {
      {"MOV r0, 2\nMUL r0, r0", 3, 4},
      {"MOV [d:0], 5\nMOV r0, [d:0]", 3, 5},
      {"ENTER\nPUSH 9\nMOV r0, [f:-4]\nLEAVE", 4, 9},  // LEAVE and RET share a word
      {"MOV r1, 3\nMOV r0, 0\nloop:\nADD r0, 2\nSUB r1, 1\nJTRUE r1, loop", 12, 6},
      {"CALL f\nJMP out\nf:\nMOV r0, 7\nRET\nout:", 5, 7},
      {"PUSH 8\nCALL f\nADD sp, 4\nJMP out\nf:\nENTER\nMOV r0, [f:8]\nLEAVE\nRET\nout:", 8, 8},
      {"MOV r0, 1\nSHR r0, 1\nADD r0, 4", 4, 4},  // a word of the full interpreter in between
  };
  for (const Case &c : cases) {
    // The first budget is one too small and the second is just enough, so a form that is counted
    // twice or not at all fails one of the two runs.
    for (int budget : {c.words, c.words + 1}) {
      ScImage img(sc_program(c.body, 0));
      ASSERT_TRUE(img.create()) << scError_Message;
      scvcpuInstruction_Budget = budget;
      int result = scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
      if (budget > c.words) {
        EXPECT_EQ(scError_Number, 0) << c.body << ": " << scError_Message;
        EXPECT_EQ(result, c.result) << c.body;
      } else {
        EXPECT_EQ(scError_Number, 101) << c.body;
        // The blank after the number keeps a budget of 4 from being found in a message about 40.
        EXPECT_NE(std::string(scError_Message).find("Instruction budget of " + std::to_string(budget) + " "),
                  std::string::npos)
            << c.body << ": " << scError_Message;
      }
    }
  }
}

// Without a budget the interpreter takes its uncounted path; every result
// and every fault stays the same.
TEST_F(ScryTest, NoBudgetSameResultsAndFaults) {
  // Zero switches the counting off, so from here on nothing ends a program that loops forever.
  scvcpuInstruction_Budget = 0;
  for (const IntCase &c : int_cases) {
    ScImage img(sc_program(c.body, 0, ".const s \"AB\""));
    int ok = 0;
    // These loops have no gtest name per case, so each check prints the name itself.
    EXPECT_EQ(run_main(img, &ok), c.expected) << c.name;
    EXPECT_TRUE(ok) << c.name << ": " << scError_Message;
  }
  scRegister_External("n0", reinterpret_cast<void *>(native0));
  for (const FaultCase &c : fault_cases) {
    // The comparison is with the whole text, so the message of endless_loop_budget has to stay
    // exactly this; with a longer text the case would no longer be skipped and the test would
    // hang.
    if (std::string(c.message) == "Instruction budget") continue;  // would never end
    // Each case here expects 101, so the error left by the case before could satisfy the checks.
    // It is cleared before the next image is made.
    scerrReset();
    ScImage img(fault_program(c.body));
    ASSERT_TRUE(img.create()) << scError_Message;
    scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
    EXPECT_EQ(scError_Number, 101) << c.name;
    EXPECT_NE(std::string(scError_Message).find(c.message), std::string::npos) << c.name << ": " << scError_Message;
  }
}

// Faults inside packed words and jumps of the plain integer code leave the
// same reports as before.
TEST_F(ScryTest, PackedAndJumpFaultsInPlainCode) {
  // Offsets that are no multiple of 4 point into a word: the jump by 2 comes from a register, and
  // the return to 6 from the pushed 6, which RET takes for its return offset. The other two write
  // a register that refuses writes, and move sp out of the stack.
  struct Case {
    const char *body, *message;
  } cases[] = {
      {"MOV r5, 2\nMOV r0, 1\nJTRUE r0, r5", "Jump by 2"},
      {"MOV fp, 0\nLEAVE", "Register 246 cannot be written"},
      {"PUSH 6\nRET", "Return to 6, which is no code word"},
      {"MOV r3, 0\nSUB sp, 100000", "outside the stack"},
  };
  for (const Case &c : cases) {
    ScImage img(sc_program(c.body, 0));
    ASSERT_TRUE(img.create()) << scError_Message;
    scCall_Instance(img.instance, scGet_Symbol(img.instance, "main"));
    EXPECT_EQ(scError_Number, 101) << c.body;
    EXPECT_NE(std::string(scError_Message).find(c.message), std::string::npos) << c.body << ": " << scError_Message;
  }
}

TEST_F(ScryTest, ArgumentsAndMissingArgumentsReadZeros) {
  // [f:8] is the first argument and [f:12] the second. Multiplying the first by 10 makes a swap
  // visible: 3 and 4 give 34, not 43. The 8 declares two words of arguments.
  ScImage img(sc_program("ENTER\nMOV r0, [f:8]\nMUL r0, 10\nADD r0, [f:12]\nLEAVE", 8));
  ASSERT_TRUE(img.create());
  int address = scGet_Symbol(img.instance, "main");
  EXPECT_EQ(scCall_Instance(img.instance, address, 3, 4), 34);
  int only_one[1] = {5};
  // The host hands over 4 of the 8 declared bytes. The second argument has to read as 0, giving 5
  // * 10 + 0 = 50, and not as whatever lies next on the stack.
  EXPECT_EQ(scVCall_Instance(img.instance, address, 4, only_one), 50);
  // No address is passed here, yet main's body runs: 1 * 10 + 2 = 12.
  EXPECT_EQ(scStart_Instance(img.instance, 1, 2), 12);
  // A block shorter than a large declaration: the rest reads zeros.
  ScImage big(".stack 4000\n.export big big 2000\n.initcode init\ninit:\nRET\nbig:\nENTER\nMOV r0, [f:8]\n"
              "ADD r0, [f:2004]\nLEAVE\nRET\n");
  // The 2000 argument bytes start at [f:8], so their last word is at 8 + 2000 - 4 = 2004. The host
  // supplies just the first word; the sum stays 5 if the far end was cleared too.
  ASSERT_TRUE(big.create());
  int five[1] = {5};
  EXPECT_EQ(scVCall_Instance(big.instance, scGet_Symbol(big.instance, "big"), 4, five), 5);
}

// A host's code offset, or a function address a script object names, that
// is no word of the code area is refused before anything runs.
TEST_F(ScryTest, EntriesOutsideTheCodeWordsAreRefused) {
  ScImage img(sc_program("MOV r0, 5"));
  ASSERT_TRUE(img.create());
  // The header word at byte 40 holds the length of the code area, which is also the first offset
  // past its end.
  const int main_at = static_cast<int>(img.labels["main"]), code_len = static_cast<int>(img.word(40));
  // Two offsets inside main's first word, one just past the code and one before its start.
  for (int offset : {main_at + 2, main_at + 1, code_len, -4}) {
    scerrReset();
    // main would put 5 in r0. Getting the 77 back shows that the refused call neither ran a word
    // nor touched the register.
    img.instance->cpu->r[0] = 77;
    EXPECT_EQ(scRun_Code(img.instance, offset, 0, nullptr), 77) << offset;
    EXPECT_NE(std::string(scError_Message).find("is no word of the code"), std::string::npos)
        << offset << ": " << scError_Message;
    EXPECT_EQ(scLaunch_At(img.instance, -1, offset), 0) << offset;
    // A refused launch must not leave the instance marked as busy, or the calls that follow would
    // find it taken.
    EXPECT_EQ(scGet_Instance_Status(img.instance), scstatus_FREE);
  }
  // The same instance still runs main after the refusals, so they left no lasting damage.
  EXPECT_EQ(scRun_Code(img.instance, main_at, 0, nullptr), 5);
}

TEST_F(ScryTest, ImportedVariableThroughItsSlot) {
  static int host_value = 1234;
  scRegister_External("host_value", &host_value);
  // With the check on, reading through r1 would fault as absolute_outside does, because the
  // variable lies outside the instance's memory.
  scvcpuCheck_Addresses = 0;  // a real address of the host
  // The slot holds the variable's address: r1 receives it and [r1] reads 1234. PUSHADR on the
  // import operand has to yield that same address and not the slot's own, or the 99 would
  // overwrite the slot instead of the variable. The -1 stands where a function import has its
  // count of argument bytes.
  ScImage img(sc_program("MOV r1, [i:host_value]\nMOV r0, [r1]\nPUSHADR [i:host_value]\nPOP r2\nMOV [r2], 99", 0,
                         ".import host_value -1"));
  int ok = 0;
  EXPECT_EQ(run_main(img, &ok), 1234);
  // r0 was loaded before the store, so main returns the old 1234 while the host sees 99.
  EXPECT_EQ(host_value, 99);
}

// ---------------------------------------------------------------- natives

int calls13;
// Each argument gets its own decimal digit, so the result spells out their order: 1, 2, 3 give
// 123, and a reversed call would give 321.
int native3(int a, int b, int c) { return a * 100 + b * 10 + c; }
// Weights each argument by its position. Called with 1 to 12 it returns 1 + 4 + 9 + ... + 144 =
// 650; swapping any two of them gives a smaller sum.
int native12(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l;
}
// Takes one word more than the bridge passes, so it should not be reached; the counter shows if it
// ever is.
int native13(int, int, int, int, int, int, int, int, int, int, int, int, int) { return ++calls13; }
double native_double() { return 2.5; }
// The first parameter takes the place of the object. The case pushes 5 and then 100, so self is
// 100 and x is 5.
int native_member(int self, int x) { return self + x; }
// Raises a runtime error from inside the native and still returns. The script is expected to go on
// with the 3 and end without an error, so r0 becomes 3 + 1 = 4.
int native_reports(int) {
  scerrRuntime("native complaint");
  return 3;
}
// Writes the error number directly instead of calling scerrRuntime. Unlike the error of
// native_reports, 102 stops the script.
int native_priority() {
  scError_Number = 102;
  return 0;
}

struct NativeCase {
  const char *name;
  const char *body;
  int expected;
};

const NativeCase native_cases[] = {
    {"zero_words", "CALLEX n0, 0", 7},
    {"three_words_first_on_top", "PUSH 3\nPUSH 2\nPUSH 1\nCALLEX n3, 12", 123},
    {"twelve_words",
     "PUSH 12\nPUSH 11\nPUSH 10\nPUSH 9\nPUSH 8\nPUSH 7\nPUSH 6\nPUSH 5\nPUSH 4\nPUSH 3\nPUSH 2\nPUSH 1\nCALLEX n12, 48",
     650},
    {"thirteen_words_not_called",
     "PUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\n"
     "CALLEX n13, 52",
     -1},
    {"discarded_result", "MOV r0, 5\nCALLEX n0, 0x200000", 5},
    {"double_result", "CALLEX nd, 0x4000000\nDINT r0, r0", 2},
    {"member_through_c_import", "PUSH 5\nPUSH 100\nCALLEX nm, 0x18000008", 105},
    {"struct_bits_not_read", "CALLEX n0, 0x01C00000", 7},
    {"native_error_is_cleared", "PUSH 1\nCALLEX nr, 4\nADD r0, 1", 4},
};

class NativeCases : public ScryTest, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(NativeCases, Result) {
  // The program below imports all seven names whichever one the body calls, so each of them is
  // registered first.
  scRegister_External("n0", reinterpret_cast<void *>(native0));
  scRegister_External("n3", reinterpret_cast<void *>(native3));
  scRegister_External("n12", reinterpret_cast<void *>(native12));
  scRegister_External("n13", reinterpret_cast<void *>(native13));
  scRegister_External("nd", reinterpret_cast<void *>(native_double));
  scRegister_External("nm", reinterpret_cast<void *>(native_member));
  scRegister_External("nr", reinterpret_cast<void *>(native_reports));
  // The counter is shared by the tests of this file, so it starts from 0 before the final check
  // reads it.
  calls13 = 0;
  ScImage img(sc_program(GetParam().body, 0,
                         ".import n0 0\n.import n3 12\n.import n12 48\n.import n13 52\n.import nd 0\n"
                         ".import nm 8\n.import nr 4"));
  int ok = 0;
  EXPECT_EQ(run_main(img, &ok), GetParam().expected);
  EXPECT_TRUE(ok) << scError_Message;  // the arguments were popped: RET met the entry position
  EXPECT_EQ(calls13, 0);
}
INSTANTIATE_TEST_SUITE_P(Vcpu, NativeCases, ::testing::ValuesIn(native_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls the bridge directly, without a script. Counts are in bytes: 52 is thirteen words, 56
// fourteen and -4 below zero. The 56 reaches past the array, so the refusal has to come before any
// word is read.
TEST_F(ScryTest, BridgeRefusesCountsOutsideZeroToTwelve) {
  int args[13] = {};
  EXPECT_EQ(scdispCallInt(reinterpret_cast<void *>(native13), args, 52), -1);
  EXPECT_EQ(scdispCallInt(reinterpret_cast<void *>(native0), args, -4), -1);
  EXPECT_EQ(scdispCallDouble(reinterpret_cast<void *>(native_double), args, 56), -1.0);
  EXPECT_EQ(scdispCallDouble(reinterpret_cast<void *>(native_double), args, 0), 2.5);
  EXPECT_EQ(calls13, 0);
}

// A script that calls a double native as if it returned an int, again and
// again, leaves the host's floating point as it found it.
TEST_F(ScryTest, DoubleNativeCalledForAnIntLeavesTheFloatingPointSound) {
  scRegister_External("nd", reinterpret_cast<void *>(native_double));
  // Twenty calls throw their double result away. Where doubles come back on the x87 register
  // stack, which holds eight values, results that nobody takes off would fill it and spoil later
  // arithmetic. CMPL overwrites its first operand with 0 or 1, hence the copy of the counter in
  // r3. The last call asks for the double properly and gets 2.
  ScImage img(sc_program("MOV r2, 0\nloop:\nCALLEX nd, 0\nADD r2, 1\nMOV r3, r2\nCMPL r3, 20\nJTRUE r3, loop\n"
                         "CALLEX nd, 0x4000000\nDINT r0, r0",
                         0, ".import nd 0"));
  int ok = 0;
  EXPECT_EQ(run_main(img, &ok), 2);
  EXPECT_TRUE(ok) << scError_Message;
  // volatile makes the multiplication happen at run time, after the script, instead of being
  // folded by the compiler.
  volatile double half = 0.5, three = 3.0;
  EXPECT_EQ(half * three, 1.5);
}

TEST_F(ScryTest, PriorityViolationStopsTheScript) {
  scRegister_External("np", reinterpret_cast<void *>(native_priority));
  ScImage img(sc_program("CALLEX np, 0\nMOV r0, 77", 0, ".import np 0"));
  ASSERT_TRUE(img.create());
  // The MOV after the call would return 77, so any other value shows that the script ended at the
  // CALLEX.
  EXPECT_NE(scCall_Instance(img.instance, scGet_Symbol(img.instance, "main")), 77);
  EXPECT_EQ(scError_Number, 102);
  EXPECT_NE(std::string(scError_Message).find("Priority violation!"), std::string::npos) << scError_Message;
}

// What the dispatcher was last given, kept in globals because its fixed signature leaves no room
// for a context of the test.
void *last_native;
int last_bytes;
uint32_t last_descriptor;
// Records its arguments and writes an int to the result buffer without calling the native. The
// script therefore returns 4321 and not native0's 7, which proves that the call went through this
// function.
void recording_dispatcher(void *result, void *native, void *, int bytes, uint32_t descriptor) {
  last_native = native;
  last_bytes = bytes;
  last_descriptor = descriptor;
  int v = 4321;
  memcpy(result, &v, 4);
}

TEST_F(ScryTest, DispatcherTableThroughOption1004) {
  // Slots 0 and 1 are filled from the start, 7 is empty and 16 lies outside the table; both of the
  // latter read as 0, and storing to 16 is refused with 0.
  EXPECT_NE(scGet_Option(1004, 0), 0);
  EXPECT_NE(scGet_Option(1004, 1), 0);
  EXPECT_EQ(scGet_Option(1004, 7), 0);
  EXPECT_EQ(scGet_Option(1004, 16), 0);
  EXPECT_EQ(scSet_Option(1004, 16, recording_dispatcher), 0);
  ASSERT_EQ(scSet_Option(1004, 7, recording_dispatcher), 1);
  scRegister_External("n0", reinterpret_cast<void *>(native0));
  // The top four bits of the descriptor pick the slot, 0x70000008 >> 28 = 7, and the low part
  // gives 8 argument bytes for the two pushes.
  ScImage img(sc_program("PUSH 1\nPUSH 2\nCALLEX n0, 0x70000008", 0, ".import n0 0"));
  int ok = 0;
  EXPECT_EQ(run_main(img, &ok), 4321);
  EXPECT_TRUE(ok);
  EXPECT_EQ(last_native, reinterpret_cast<void *>(native0));
  EXPECT_EQ(last_bytes, 8);
  EXPECT_EQ(last_descriptor, 0x70000008u);
  EXPECT_EQ(scdispArgument_Bytes, 8);
  // The table belongs to no instance and outlives this test, so slot 7 is emptied again; the check
  // above expects to find it so.
  scSet_Option(1004, 7, static_cast<scDispatcher>(nullptr));
}

TEST_F(ScryTest, ScriptCallThroughAScriptObject) {
  ScImage callee(".export twice twice 4\n.initcode init\ninit:\nRET\ntwice:\nENTER\nMOV r0, [f:8]\nMUL r0, 2\nLEAVE\nRET\n");
  ASSERT_TRUE(callee.create());
  // Pushes the argument 20 and, above it, the address of the script object at [d:0]. The call
  // leaves one of the two words on the stack, and POP r9 removes it so that RET finds its return
  // offset.
  ScImage caller(sc_program("PUSH 20\nPUSHADR [d:0]\nCALLEX 12, 0x2000004\nPOP r9"));
  ASSERT_TRUE(caller.create());
  // Register 241 holds the address of the caller's data area, so this is the same object the
  // script pushes. It has to be bound before main runs, since the call finds its target through
  // it.
  int *object = reinterpret_cast<int *>(static_cast<uintptr_t>(caller.instance->cpu->r[241]));
  ASSERT_EQ(scBind_Script(object, callee.instance, "script{twice;}"), 1);
  // The instance pointer is stored in one 32-bit word of the object.
  EXPECT_EQ(object[1], static_cast<int>(reinterpret_cast<intptr_t>(callee.instance)));
  EXPECT_EQ(scCall_Instance(caller.instance, scGet_Symbol(caller.instance, "main")), 40) << scError_Message;
  EXPECT_EQ(scError_Number, 0);
  // Binding returns 0 for a function the callee does not export, and also for a declaration that
  // does not begin with "script".
  EXPECT_EQ(scBind_Script(object, callee.instance, "script{nothing;}"), 0);
  EXPECT_EQ(scBind_Script(object, callee.instance, "class{twice;}"), 0);
}

TEST_F(ScryTest, FixedPointEdges) {
  // The functions report overflow by setting errno, so it is zeroed before a check that depends on
  // it.
  errno = 0;
  // Values are 16.16 fixed point: 0x10000 is 1.0.
  EXPECT_EQ(scvcpuFixMul(0x10000, 0x10000), 0x10000);
  EXPECT_EQ(errno, 0);
  // 16384.0 squared is 2^28, far above the largest 16.16 value of just under 32768, so the result
  // is clamped.
  EXPECT_EQ(scvcpuFixMul(0x40000000, 0x40000000), INT_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  // The lower clamp is -INT_MAX and not INT_MIN, which keeps the two limits symmetric.
  EXPECT_EQ(scvcpuFixMul(-0x40000000, 0x40000000), -INT_MAX);
  EXPECT_EQ(errno, ERANGE);
  // A product of 2^47: the top 16 bits are all 0, yet bits 16-47 would read as INT_MIN.
  errno = 0;
  EXPECT_EQ(scvcpuFixMul(0x40000000, 0x20000), INT_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(scvcpuFixMul(-0x10000, 0x20000), -0x20000);
  EXPECT_EQ(errno, 0);
  // Division by zero does not trap; it gives the limit with the sign of the dividend.
  EXPECT_EQ(scvcpuFixDiv(0x10000, 0), INT_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(scvcpuFixDiv(-0x10000, 0), -INT_MAX);
  errno = 0;
  // -3.0 / 2.0 = -1.5, which is -0x18000.
  EXPECT_EQ(scvcpuFixDiv(-0x30000, 0x20000), -0x18000);
  EXPECT_EQ(errno, 0);
}

}  // namespace
