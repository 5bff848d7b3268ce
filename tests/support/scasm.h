// A small assembler for compiled Scry images, for tests and benchmarks. It
// keeps its own tables of the instruction set and the image layout, so a
// slip in the runtime's tables shows up as a failing test instead of being
// copied here.
//
// Text, one item a line (";" starts a comment):
//   .title "t" / .author "a" / .notitle / .noauthor   the two chunks
//   .chunk TAG LENGTH [byte ...]                       a raw extra chunk
//   .stack N  .data N  .disp N  .version N            header values
//   .export NAME LABEL ARGBYTES / .exportvar NAME OFFSET
//   .import NAME ARGBYTES
//   .init data OFF b0 b1 ... | dptr OFF V | cptr OFF V | dcopy OFF V N
//         | icopy OFF IMPORT N | raw OFF KIND [word ...]
//   .const NAME "text" | .constword NAME N            constant area
//   .initcode LABEL  .exitcode LABEL                  (default: offset 0)
//   .header FIELD VALUE   override a header word after layout (FIELD is a
//                         byte offset or size/chunks/exports/code/consts/...)
//   .set OFFSET VALUE     write a word of the finished image
//   .truncate N           cut the finished image to N bytes
//   LABEL:                a code label (pads the zero-operand word)
//   .word N / MARK        a raw code word / a preemption mark
//   OPCODE [A [, B]]      an instruction
// Operands: rN or sp/fp/ip/... (register), N / -N / 0x.. / 1.5 (immediate;
// a label name gives its code offset, made relative for JMP/JTRUE/JFALSE),
// [c:X] [d:X] [f:X] (constant, data, frame segment; X a number or rN),
// [rN] (absolute address in a register), [i:NAME] or [i:N] (import slot).
// `CALLEX NAME, DESC` takes an import name for its first operand; `$NAME`
// is the import-slot offset of an import, `&NAME` a constant's offset.
// Consecutive zero-operand instructions share a word, up to four.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ScAsm {
  std::vector<unsigned char> image;
  std::map<std::string, uint32_t> labels;  // code offsets
  std::string error;                        // empty when the text assembled
};

ScAsm scasm(const std::string &text);
