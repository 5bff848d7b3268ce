// The VCPU instruction set and the compiled image layout: the one place that
// the runtime (interpreter, image validator, instance creation) and the
// compiler (emitter, image writer) take these numbers from.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- opcodes
// Opcodes 1-10 take one operand, 11-54 two, 55-61 none (packed up to four in
// one code word, one per byte, executed from byte 0 to byte 3).
enum scOpcode : uint8_t {
  scopNAO = 0,       // not an instruction: runtime error
  scopPUSH = 1,      // push the operand's word
  scopPUSHADR = 2,   // push the operand's address
  scopDPUSH = 3,     // push the operand's double (low word at the lower address)
  scopPOP = 4,       // pop a word into the operand
  scopNEG = 5,       // int negate
  scopDNEG = 6,      // double negate
  scopNOT = 7,       // logical not
  scopOPTIONS = 8,   // option bits (register 251) := operand
  scopJMP = 9,       // IP += operand (relative to the end of the instruction)
  scopCALL = 10,     // push IP; IP := operand (absolute code offset; -1 is an error)
  scopMOV = 11,      // dst = src
  scopXCHG = 12,     // not implemented: runtime error
  scopCALLEX = 13,   // dst = import slot offset (or script-object word offset), src = descriptor
  scopCOPY = 14,     // copy register-247 bytes from src's place to dst's place
  scopADD = 15,
  scopSUB = 16,
  scopMUL = 17,
  scopDIV = 18,      // unsigned with the one-shot option bit
  scopCMPE = 19,
  scopCMPG = 20,     // unsigned with the option bit
  scopCMPL = 21,     // unsigned with the option bit
  scopCMPNG = 22,    // unsigned with the option bit
  scopCMPNL = 23,    // unsigned with the option bit
  scopMOD = 24,      // unsigned with the option bit
  scopAND = 25,
  scopOR = 26,
  scopXOR = 27,
  scopANDL = 28,
  scopORL = 29,
  scopSHL = 30,      // shift count taken modulo 32
  scopSHR = 31,      // arithmetic; logical with the option bit
  scopJTRUE = 32,    // dst != 0: IP += src
  scopJFALSE = 33,   // dst == 0: IP += src
  scopDADD = 34,
  scopDSUB = 35,
  scopDMUL = 36,
  scopDDIV = 37,
  scopDCMPE = 38,    // int dst = double dst == double src
  scopDCMPG = 39,
  scopDCMPL = 40,
  scopDCMPNG = 41,   // <=, 0 when unordered
  scopDCMPNL = 42,   // >=
  scopFIXMUL = 43,   // 16.16 multiply
  scopFIXDIV = 44,   // 16.16 divide
  scopCMOV = 45,     // move one byte (a register destination is cleared first)
  scopWMOV = 46,     // move 16 bits (a register destination is cleared first)
  scopDMOV = 47,     // move 8 bytes
  scopIDBL = 48,     // double dst = int src
  scopDINT = 49,     // int dst = double src, truncated
  scopFDBL = 50,     // double dst = float src
  scopDFLT = 51,     // float dst = double src
  scopDFIX = 52,     // fixed dst = double src * 65536, truncated
  scopFIXDBL = 53,   // double dst = fixed src / 65536
  scopFORK = 54,     // dst immediate -1: end this fork; else dst := fork number, IP := src (absolute)
  scopRET = 55,
  scopWAIT = 56,
  scopCLI = 57,
  scopSTI = 58,
  scopENTER = 59,    // push (FP - stack address); FP := stack address + SP
  scopLEAVE = 60,    // SP := FP - stack address; pop the saved FP offset
  scopNOP = 61,
};

constexpr int scopCOUNT = 62;
constexpr int scopFIRST_ONE = 1, scopLAST_ONE = 10;     // one-operand range
constexpr int scopFIRST_TWO = 11, scopLAST_TWO = 54;    // two-operand range
constexpr int scopFIRST_ZERO = 55, scopLAST_ZERO = 61;  // packed zero-operand range

// Mnemonics and operand counts, indexed by opcode.
constexpr const char *scopMnemonic[scopCOUNT] = {
    "NAO",    "PUSH",   "PUSHADR", "DPUSH",  "POP",    "NEG",    "DNEG",   "NOT",    "OPTIONS", "JMP",
    "CALL",   "MOV",    "XCHG",    "CALLEX", "COPY",   "ADD",    "SUB",    "MUL",    "DIV",     "CMPE",
    "CMPG",   "CMPL",   "CMPNG",   "CMPNL",  "MOD",    "AND",    "OR",     "XOR",    "ANDL",    "ORL",
    "SHL",    "SHR",    "JTRUE",   "JFALSE", "DADD",   "DSUB",   "DMUL",   "DDIV",   "DCMPE",   "DCMPG",
    "DCMPL",  "DCMPNG", "DCMPNL",  "FIXMUL", "FIXDIV", "CMOV",   "WMOV",   "DMOV",   "IDBL",    "DINT",
    "FDBL",   "DFLT",   "DFIX",    "FIXDBL", "FORK",   "RET",    "WAIT",   "CLI",    "STI",     "ENTER",
    "LEAVE",  "NOP"};
static_assert(sizeof(scopMnemonic) / sizeof(scopMnemonic[0]) == scopCOUNT);

constexpr int scopOperands(int op) {
  return op >= scopFIRST_TWO && op <= scopLAST_TWO ? 2 : op >= scopFIRST_ONE && op <= scopLAST_ONE ? 1 : 0;
}

// Instructions whose immediate operand is a double: the immediate takes two
// code words, low word first.
constexpr bool scopDoubleImmediate(int op) {
  return op == scopDPUSH || op == scopDNEG || (op >= scopDADD && op <= scopDCMPNL) || op == scopDMOV ||
         op == scopDFIX;
}

// Not an instruction: a preemption mark between instructions (time slices
// are counted in these).
constexpr uint32_t scvPREEMPT_MARK = 0x12345600u;

// ---------------------------------------------------------------- encoding
// Segments of a memory operand (the compiler's address kind, low two bits).
enum scSegment : uint8_t {
  scsegABS = 0,    // register base: the absolute address in the register;
                   // immediate base: the address bound in that import slot
  scsegCONST = 1,  // constant address + base
  scsegDATA = 2,   // data address + base
  scsegFRAME = 3,  // frame pointer + base
};

// Two-operand instructions (opcodes 11-54), first word:
//   byte 0: bits 0-5 opcode, bit 6 first operand in memory, bit 7 second in memory
//   byte 1: bit 0 first operand's value/base is register byte 2 (no code word),
//           bits 1-2 first segment, bit 4 second's value/base is register byte 3,
//           bits 5-6 second segment
//   byte 2: first register, byte 3: second register
// then the first operand's word(s) unless it is a register, then the second's.
constexpr uint32_t scv2OPCODE_MASK = 0x3Fu;
constexpr uint32_t scv2MEM1 = 0x40u;
constexpr uint32_t scv2MEM2 = 0x80u;
constexpr uint32_t scv2REG1 = 0x100u;
constexpr int scv2SEG1_SHIFT = 9;
constexpr uint32_t scv2REG2 = 0x1000u;
constexpr int scv2SEG2_SHIFT = 13;
constexpr int scv2R1_SHIFT = 16;
constexpr int scv2R2_SHIFT = 24;

// One-operand instructions (opcodes 1-10), first word:
//   byte 0: opcode; byte 1: bit 0 memory, bit 1 value/base is register byte 2,
//   bits 2-3 segment; byte 2: register; byte 3: 0.
constexpr uint32_t scv1MEM = 0x100u;
constexpr uint32_t scv1REG = 0x200u;
constexpr int scv1SEG_SHIFT = 10;
constexpr int scv1R_SHIFT = 16;

// One operand's description for the encoders below.
struct scvOperand {
  bool memory;    // the operand is a memory reference
  bool reg;       // value (or base) is a register, no code word follows
  uint8_t seg;    // scSegment, for memory operands
  uint8_t regno;  // register number when reg
};
constexpr scvOperand scvImm() { return {false, false, 0, 0}; }
constexpr scvOperand scvReg(int r) { return {false, true, 0, static_cast<uint8_t>(r)}; }
constexpr scvOperand scvMem(int seg) { return {true, false, static_cast<uint8_t>(seg), 0}; }
constexpr scvOperand scvMemReg(int seg, int r) { return {true, true, static_cast<uint8_t>(seg), static_cast<uint8_t>(r)}; }

constexpr uint32_t scvEncode2(int op, scvOperand a, scvOperand b) {
  return (static_cast<uint32_t>(op) & scv2OPCODE_MASK) | (a.memory ? scv2MEM1 : 0) | (b.memory ? scv2MEM2 : 0) |
         (a.reg ? scv2REG1 : 0) | (a.memory ? static_cast<uint32_t>(a.seg & 3) << scv2SEG1_SHIFT : 0) |
         (b.reg ? scv2REG2 : 0) | (b.memory ? static_cast<uint32_t>(b.seg & 3) << scv2SEG2_SHIFT : 0) |
         (a.reg ? static_cast<uint32_t>(a.regno) << scv2R1_SHIFT : 0) |
         (b.reg ? static_cast<uint32_t>(b.regno) << scv2R2_SHIFT : 0);
}
constexpr uint32_t scvEncode1(int op, scvOperand a) {
  return static_cast<uint32_t>(op & 0xFF) | (a.memory ? scv1MEM : 0) | (a.reg ? scv1REG : 0) |
         (a.memory ? static_cast<uint32_t>(a.seg & 3) << scv1SEG_SHIFT : 0) |
         (a.reg ? static_cast<uint32_t>(a.regno) << scv1R_SHIFT : 0);
}
// Up to four zero-operand instructions in one word; unused bytes are NOP.
constexpr uint32_t scvPack0(int a, int b = scopNOP, int c = scopNOP, int d = scopNOP) {
  return static_cast<uint32_t>(a & 0xFF) | static_cast<uint32_t>(b & 0xFF) << 8 |
         static_cast<uint32_t>(c & 0xFF) << 16 | static_cast<uint32_t>(d & 0xFF) << 24;
}
// JMP, JTRUE and JFALSE take offsets relative to the end of the instruction
// (the word after its last operand word); CALL and FORK targets are absolute.

// ---------------------------------------------------------------- registers
constexpr int scregCOUNT = 256;
constexpr int scregFILE_BYTES = scregCOUNT * 4;  // 1024 bytes before the data area
constexpr int scregGENERAL = 240;                // 0..239 general; 0 (and 1) the result
constexpr int scregLAST_PAIR = 238;              // a double pair starts at 238 at most
constexpr int scregRESULT = 0;
constexpr int scregCODE = 240;     // offset of the code area in the image
constexpr int scregDATA = 241;     // address of the data area
constexpr int scregCONST = 242;    // address of the constant area
constexpr int scregSTACK = 243;    // address of the stack
constexpr int scregIP = 244;       // code offset of the next instruction
constexpr int scregSP = 245;       // stack position from the stack address, moves down
constexpr int scregFRAME = 246;    // frame pointer, an absolute address inside the stack
constexpr int scregCOPY = 247;     // byte count for COPY
constexpr int scregENTRY = 248;    // entry stack position of the running call; 0 when idle
constexpr int scregCLI = 249;      // interrupt-disable nesting depth
constexpr int scregRESERVED = 250;
constexpr int scregOPTIONS = 251;  // option bits for the next instruction
constexpr uint32_t scoptUNSIGNED = 1;  // bit 0 of register 251

// ---------------------------------------------------------------- CALLEX
// The descriptor (src operand of CALLEX).
constexpr uint32_t scdescARGBYTES = 0xFFFFu;       // argument bytes the runtime reads
constexpr uint32_t scdescARGBYTES_WRITE = 0x1FFFFFu;  // bits 0-20 the compiler writes
constexpr uint32_t scdescDISCARD = 1u << 21;       // result to a scratch word
constexpr uint32_t scdescSTRUCT_MASK = 7u << 22;   // struct-return code, not read by the runtime
constexpr uint32_t scdescSTRUCT1 = 1u << 23;       // codes for struct results of size 1, 2, 4, 8, other
constexpr uint32_t scdescSTRUCT2 = (1u << 22) | (1u << 23);
constexpr uint32_t scdescSTRUCT4 = 1u << 24;
constexpr uint32_t scdescSTRUCT8 = (1u << 22) | (1u << 24);
constexpr uint32_t scdescSTRUCT_OTHER = 1u << 22;
constexpr uint32_t scdescSCRIPT = 1u << 25;        // call through a script object
constexpr uint32_t scdescDOUBLE = 1u << 26;        // the callee returns a double (registers 0 and 1)
constexpr uint32_t scdescMEMBER = 1u << 27;        // member call
constexpr int scdescDISPATCHER_SHIFT = 28;         // bits 28-31: dispatcher index

constexpr int scdispCOUNT = 16;
constexpr int scdispDEFAULT = 0;
constexpr int scdispC_IMPORT = 1;
constexpr int scNATIVE_MAX_WORDS = 12;  // more argument words call nothing (result -1)

// A script object (the language's script type): words of the record.
constexpr int scsobjDATA = 0, scsobjINSTANCE = 1, scsobjFIRST_FUNCTION = 3;

// ---------------------------------------------------------------- the image
constexpr uint32_t scTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
constexpr uint32_t sctagSCRY = scTag("Scry");  // the file begins "ScryVCPU"
constexpr uint32_t sctagVCPU = scTag("VCPU");
constexpr uint32_t sctagEOH = scTag("EOH!");
constexpr uint32_t sctagEND = scTag("END!");   // ends the chunk list; no length word
constexpr uint32_t sctagTITL = scTag("TITL");
constexpr uint32_t sctagAUTH = scTag("AUTH");
constexpr const char *scDEFAULT_TITLE = "Untitled";
constexpr const char *scDEFAULT_AUTHOR = "Anonymous";

constexpr int scFORMAT_VERSION = 94;
constexpr int scDEFAULT_STACK = 4000;

// Header word offsets (all words 32-bit little-endian).
constexpr int schdrMAGIC1 = 0;       // "Scry"
constexpr int schdrMAGIC2 = 4;       // "VCPU"
constexpr int schdrVERSION = 8;      // 94
constexpr int schdrSIZE = 12;        // total image size
constexpr int schdrCHUNKS = 16;      // chunk list (72; rounded up to 4 when read)
constexpr int schdrEXPORTS = 20;     // export table
constexpr int schdrCODE = 24;        // code area
constexpr int schdrDATA_DISP = 28;   // data displacement after the register file (0)
constexpr int schdrCONSTS = 32;      // constant area
constexpr int schdrINITS = 36;       // initialisation records
constexpr int schdrCODE_LEN = 40;    // code length in bytes
constexpr int schdrDATA_SIZE = 44;   // data area size in bytes
constexpr int schdrCONST_LEN = 48;   // constant area length in bytes
constexpr int schdrSTACK_SIZE = 52;  // stack size in bytes
constexpr int schdrIMPORTS = 56;     // import table
constexpr int schdrINIT_CODE = 60;   // code offset of the initialisation routine
constexpr int schdrEXIT_CODE = 64;   // code offset of the exit routine
constexpr int schdrEOH = 68;         // "EOH!"
constexpr int schdrSIZE_BYTES = 72;  // header length

// Export entry: padded name, value (code offset or data offset), argument
// bytes (-1: a variable). Import entry: padded name, slot (0 in the file),
// argument bytes (-1: a variable). Both tables end with an empty name (4
// zero bytes). Code refers to an import by the offset of its slot word from
// the start of the import table.
constexpr int scARGS_VARIABLE = -1;

// Initialisation records: data offset, length word, then by the length word:
constexpr int scinitEND = 0;           // (with data offset 0) ends the records
                                       // > 0: that many bytes of data follow, copied
constexpr int scinitDATA_PTR = -1;     // v: store data address + v
constexpr int scinitCONST_PTR = -2;    // v: store constant address + v
constexpr int scinitCOPY_DATA = -3;    // v, n: copy n bytes from data offset v
constexpr int scinitCOPY_IMPORT = -4;  // v, n: copy n bytes from the address in import slot v

// Padded name length: the name with its NUL, rounded up to 4.
constexpr uint32_t scPaddedNameBytes(uint32_t length_without_nul) { return (length_without_nul + 4) & ~3u; }

// ---------------------------------------------------------------- options
constexpr int scoptnVERSION = 0;        // 94
constexpr int scoptnONE = 1;            // 1
constexpr int scoptnLAST_LINE = 2;      // last line index of the last compiled source
constexpr int scoptnZERO = 3;           // 0
constexpr int scoptnNOEFFECT = 1001;
constexpr int scoptnHOOK1 = 1002;
constexpr int scoptnHOOK2 = 1003;
constexpr int scoptnDISPATCHER = 1004;  // (1004, i) / (1004, i, function)
constexpr int scoptnPROGRESS = 1005;    // progress callback
constexpr int scoptnPREEMPT = 1100;     // emit preemption marks (bit 0)
constexpr int scoptnSTACK = 1101;       // stack size written into images

// Error numbers.
constexpr int scerrNONE = 0;
constexpr int scerrPARSE = 1, scerrDECLARATION = 2, scerrCODEGEN = 3, scerrOPERAND = 4, scerrCONVERSION = 5;
constexpr int scerrRUNTIME = 101;
constexpr int scerrPRIORITY = 102;
constexpr int scerrINTERNAL = 255;

// Priorities.
constexpr int scrightsUSER = 0;
constexpr int scrightsKERNEL = 256;
constexpr int scrightsTOP = 2147483647;
