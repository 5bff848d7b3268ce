// The compiled image of a function, the boot log of a compile, globals and
// scopes.
#include <gtest/gtest.h>

#include <vector>

#include "pe/pe_bytecode.h"
#include "pe/pe_keywords.h"
#include "tests/pe/pe_host.h"

namespace {

// Builds the expected byte image piece by piece. The methods return the object itself, so one
// statement can chain the parts of an instruction in the order they lie in memory.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes &byte(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Writes the low byte first, so 258 becomes 02 01 00 00. The cast to unsigned keeps the shift
  // well defined for negative values.
  Bytes &word(int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes &variable(const void *cell) { return byte(PE_VARIABLE).word(pe_address(cell)); }
  // A local uses the same kind byte as a global, but its word carries the initial value where a
  // global has its cell address. The fixup entries say where those words lie.
  Bytes &local(int32_t initial) { return byte(PE_VARIABLE).word(initial); }
  Bytes &immediate(int32_t v) { return byte(PE_IMMEDIATE).word(v); }
  Bytes &jump(int32_t offset) { return byte(PE_JUMP).word(offset); }
};

TEST(PeBytecode, SmallFunctionMatchesTheLayout) {
  PeHost host;
  host.compile(
      "integer g = 5\n"
      "function f\n"
      "  integer x = 3\n"
      "  let x = g\n"
      "  if x > 1\n"
      "    let g = 2\n"
      "  endif\n"
      "end\n");
  const int32_t *g = &pe_globals[0];

  // The code without its header: let, if with its jump, let, return.
  Bytes code;
  code.byte(PE_OP_LET).local(3).variable(g);
  // Gives 2: the opcode is at 0, the kind byte at 1 and the word starts at 2.
  size_t first_use = 1 + 1;  // the address word after the opcode and kind byte
  size_t if_at = code.b.size();
  code.byte(12 /* if a p b */).local(3).byte(PE_OPERATOR_BYTE + PE_OP_GT).immediate(1);
  size_t second_use = if_at + 1 + 1;
  size_t jump_at = code.b.size();
  // The target is unknown until the body is laid out, so a zero holds its place. The jump opcode
  // lands at 23 and the closing return at 39.
  code.jump(0);
  code.byte(PE_OP_LET).variable(g).immediate(2);
  int32_t endif_at = static_cast<int32_t>(code.b.size());
  code.byte(PE_OP_RETURN);
  // The jump goes to the return that carries the ENDIF label.
  pe_write32(&code.b[jump_at + 1], endif_at + PE_FIXUP_HEADER_SIZE);

  Bytes image;
  // Counts the header and the instructions, but not the fixup entries and the locals area, which
  // are part of allocated_size.
  int32_t code_size = static_cast<int32_t>(code.b.size()) + PE_FIXUP_HEADER_SIZE;
  image.byte(PE_OP_FIXUP_LOCALS).word(2).word(code_size);
  image.b.insert(image.b.end(), code.b.begin(), code.b.end());
  // One pair per use of x: the offset of its word, then 0 for its slot. These offsets (2 and 13)
  // count from the end of the header, unlike the jump target, which includes it.
  image.word(static_cast<int32_t>(first_use)).word(0).word(static_cast<int32_t>(second_use)).word(0);
  image.word(0);  // the locals area: one slot

  const PEFUNC &f = host.function("f");
  ASSERT_EQ(f.allocated_size, static_cast<int32_t>(image.b.size()));
  EXPECT_EQ(f.code_size, code_size);
  EXPECT_EQ(std::vector<uint8_t>(f.code, f.code + f.allocated_size), image.b);
  // Compiling must not run the body, or g would be 2 by now.
  EXPECT_EQ(*g, 5);
}

TEST(PeBytecode, FunctionWithoutLocalsHasNoHeader) {
  PeHost host;
  host.compile("function f\n  printcr\nend\n");
  const PEFUNC &f = host.function("f");
  ASSERT_EQ(f.allocated_size, 2);
  EXPECT_EQ(f.code_size, 2);
  EXPECT_EQ(f.code[0], 5);
  EXPECT_EQ(f.code[1], PE_OP_RETURN);
}

TEST(PeBytecode, StructurePathsAndLiterals) {
  PeHost host;
  // With its terminator the text takes 255 bytes, the most that the single length byte can state.
  std::string long_text(254, 'x');
  host.compile("function f\n  print player.stats.hp\n  print party[1].name\n  print \"" + long_text +
               "\"\nend\n");
  const PEFUNC &f = host.function("f");
  Bytes code;
  // A path is the root's address, the number of steps and one member offset per step, so
  // player.stats.hp has two.
  code.byte(3).byte(PE_PATH).word(pe_address(&player)).byte(2);
  code.word(offsetof(OBJECT, stats)).word(offsetof(STATS, hp));
  code.byte(2).byte(PE_ELEMENT_PATH).word(pe_address(party)).byte(0).word(MAX_PARTY).immediate(1);
  code.byte(1).word(offsetof(OBJECT, name));
  code.byte(2).byte(PE_LITERAL).byte(255);
  for (char c : long_text) code.byte(c);
  code.byte(0).byte(PE_OP_RETURN);
  EXPECT_EQ(std::vector<uint8_t>(f.code, f.code + f.allocated_size), code.b);
}

TEST(PeCompile, BootLogLines) {
  PeHost host;
  // The five globals in the log are g, number 0, and the four elements of arr, numbers 1 to 4.
  host.compile("integer g = 5\ninteger_array arr[4]\nfunction f\n  add g + arr[1]\nend\n");
  std::string log = host.log();
  for (const char *line : {"Last Opcode = 126 (7e)\n", "Adding 0 'g'\n", "Creating arr\n",
                           "Creating 4 objects (array) 1-4\n", "Allocating space for 5 globals\n",
                           "Script VM initialised\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(PeCompile, NoGlobalsAllocateNothing) {
  PeHost host;
  host.compile("function f\n  printcr\nend\n");
  EXPECT_EQ(host.log().find("Allocating space"), std::string::npos);
  EXPECT_EQ(pe_globals, nullptr);
  EXPECT_EQ(pe_object_slots, nullptr);
}

TEST(PeCompile, ScopesAcrossFilesAndFunctions) {
  PeHost host;
  host.compile({{"a.pe",
                 "function first\n"
                 "  integer n = 2\n"
                 "  add later + n\n"  // a global of a later file
                 "  print later\n"
                 "  call shown\n"
                 "end\n"
                 "local\n"
                 "function shown\n"
                 "  integer later = 40\n"  // hides the global
                 "  print later\n"
                 "end\n"
                 "endlocal\n"},
                {"b.pe", "integer later = 10\nfunction second\n  print later\nend\n"}});
  EXPECT_EQ(host.function("shown").local, 1);
  EXPECT_EQ(host.function("first").local, 0);
  // The global goes from 10 to 12 and is printed, then shown prints its own 40. The next run still
  // finds 12, since globals keep their values between runs.
  EXPECT_EQ(host.run("first"), "1240");
  EXPECT_EQ(host.run("second"), "12");
}

TEST(PeCompile, GlobalObjectCellsAreForgotten) {
  PeHost host;
  host.compile("object thing\nobject_array things[2]\nfunction f\n  let thing = player.pocket\n"
               "  let things[1] = player.pocket\nend\n");
  host.run("f");
  // Slot 0 is thing, slots 1 and 2 are things[0] and things[1], so the two assignments fill slots
  // 0 and 2.
  ASSERT_EQ(pe_object_slot_count, 3);
  EXPECT_EQ(pe_pointer(*pe_object_slots[0]), &host.world.apple);
  EXPECT_EQ(pe_pointer(*pe_object_slots[2]), &host.world.apple);
  // Forgetting an object that no cell holds must leave the cells alone; forgetting the apple
  // clears both cells that hold it.
  pe_forget_object(&host.world.sword);
  EXPECT_EQ(pe_pointer(*pe_object_slots[0]), &host.world.apple);
  pe_forget_object(&host.world.apple);
  EXPECT_EQ(*pe_object_slots[0], 0);
  EXPECT_EQ(*pe_object_slots[2], 0);
}

}  // namespace
