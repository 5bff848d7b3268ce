// The Scry script compiler's internal interface: the source context and
// lexer, the preprocessor, types, values and registers, the emitter, and the
// stages that read expressions, declarations, statements and definitions.
// One compilation runs at a time; its whole state lives in one `scc::Ctx`
// that the entry point owns, so an error (thrown as scc::Fail) unwinds to the
// entry point and everything the compile allocated goes with the context.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scvcpu_ops.h"

namespace scc {

// ---- errors -------------------------------------------------------------

enum ErrClass { errSYNTAX = 1, errDECL = 2, errCODE = 3, errEXPR = 4, errCONV = 5, errINTERNAL = 255 };

// Thrown by every error report; the entry point catches it.
struct Fail {
  int cls;
};

// Builds "%s(%3d) Error :" and the message from the current source position,
// stores the report in the context and throws Fail.
[[noreturn]] void fail(int cls, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void internal(const char* label);

// ---- source context and lexer --------------------------------------------

struct LineInfo {
  int name;    // index into Ctx::names: the file or header the line came from
  int number;  // its line number there (1-based)
  int depth;   // include depth
};

struct Pos {
  size_t line = 0, col = 0;
};

struct Source {
  std::vector<std::string> lines;
  std::vector<LineInfo> info;
  size_t line = 0, col = 0;
  std::string lex;      // the current lexeme
  size_t lexLine = 0;   // where it began
  size_t lexCol = 0;
  int breaks = -1;      // line breaks crossed before it (-1 at the start)
  int blanks = 0;       // blank characters skipped before it
  Pos saved;            // the position before the last readToken
  bool preprocessing = false;
};

// Splits a text into lines (LF, CR or CR LF) and appends the line " /**/ ".
void sourceFromText(Source& s, std::string_view text, int name);
int getChar(Source& s);
void ungetChar(Source& s);
int skipBlanks(Source& s);
int readLexeme(Source& s);
int readToken(Source& s);
void setPosition(Source& s, size_t line, size_t col);
void restorePosition(Source& s);  // back to the position before the last token
std::string readLine(Source& s, bool collapse);
// The end of the string or character literal whose quote stands at `at`.
size_t literalEnd(const std::string& t, size_t at);

bool isPunct(int c);
bool isWordChar(int c);
bool lexIs(const Source& s, const char* text);
extern const char* const kKeywords[35];
extern const char* const kTypeNames[9];
extern const int kTypeSizes[9];

// ---- preprocessor ----------------------------------------------------------

// Rewrites the context's lines: directives, comments, macros, includes.
// `baseDir` is where quoted includes are looked for when the name alone fails.
void preprocess(Source& s, const std::string& baseDir);

// ---- types and values ----------------------------------------------------

enum {
  typPREDEFINED = 0, typUSERDEFINED = 1, typSTRUCT = 2, typSCRIPT = 8, typTYPE = 15,
  typCONST = 0x10, typUNSIGNED = 0x20, typSTATIC = 0x40, typREGISTER = 0x80,
};
enum {
  valINT = 0, valLONG, valCHAR, valFIXED, valFLOAT, valDOUBLE, valSHORT, valREGISTER, valVOID,
  valPOINTER, valSTRUCT, valSCRIPT,
};
enum {
  kNONE = 0, kCONST = 1, kDATA = 2, kFRAME = 3, kIND = 4, kCODE = 5, kKIND = 7,
  adrKNOWN = 0x08, adrREGISTER = 0x10, adrPOINTER = 0x20, adrTYPEDEF = 0x40, adrSCRIPT = 0x80,
  adrADDRESS = 0x100,
};

struct Sym;
struct Val;

// Declarator modifiers as text, read from left to right: '*', '&', "[n]",
// and "(k)" where k indexes Ctx::sigs.
struct Type {
  uint32_t flags = 0;
  int main = 0;         // built-in number for typPREDEFINED
  Sym* sym = nullptr;   // typedef or struct symbol otherwise
  std::string params;
};

struct Sig {
  std::vector<Sym*> params;
  std::vector<Val*> defaults;  // null where a parameter has none
  bool varargs = false;
};

union Imm {
  int32_t i;
  float f;
  double d;
};

struct Val {
  int32_t address = -1;
  uint32_t flags = 0;
  Imm v{};
  Type type;
  Sym* sym = nullptr;
};

struct Sym {
  std::string name;
  int32_t address = -1;
  uint32_t flags = 0;
  Imm v{};             // dispatcher number of an import
  Type type;
  std::string importName;
  int argBytes = 0;
  Sym* owner = nullptr;  // the struct a member belongs to
  // struct, class and script definitions
  std::vector<Sym*> members;
  std::unordered_map<std::string, std::vector<Sym*>> memberIndex;  // in declaration order
  bool complete = false;
  bool isClass = false;
  int structSize = 0;
  int structAlign = 0;
  int defined = 0;     // a function with a body
  size_t line = 0;     // the source line it was declared on
};

// ---- the compilation -------------------------------------------------------

struct Ctx {
  Source src;
  std::vector<std::string> names;  // file and header names for messages
  std::string title = "Untitled", author = "Anonymous";
  int stage = 0;
  std::string message;  // the report
  std::string errLine;
  int errClass = 0;
  std::string errName, errText;  // the report's parts
  int errNumber = 0;

  std::deque<Sym> symStore;
  std::deque<Val> valStore;
  std::deque<Sig> sigs;
  Sym* newSym(const std::string& name = "");
  Val* newVal(const Val& v);

  // symbols: name -> every visible symbol of that name, newest last
  std::unordered_map<std::string, std::vector<Sym*>> symIndex;
  std::vector<Sym*> chain;    // locals in scope, in the order defined
  std::vector<Sym*> globals;  // in the order defined (static locals too)
  std::unordered_map<std::string, Sym*> types;
  std::vector<Sym*> typeOrder;
  std::vector<std::string> exports;
  std::unordered_map<std::string, int> exportSet;
  std::unordered_map<std::string, int> importNames;
  std::vector<Sym*> temporaries;

  std::vector<uint8_t> code;
  size_t pos = 0;
  std::vector<uint8_t> imports, records, consts;
  int dataCounter = 4;
  int dataEnd = 0;  // highest end of a global or static variable
  std::vector<Sym*> functionStatics;
  int frameCounter = 0;
  int stackSize = 4000;
  int chainJump = -1;       // position of the open initialisation-chain jump
  size_t chainResume = 0;
  bool chainEverLeft = false;
  int dryRun = 0;
  // Where the expression of an expression statement begins: a call or a
  // postfix ++/-- that makes up that whole expression has its result unused.
  bool statementTop = false;
  Pos statementStart;
  bool preempt = false;
  Sym* func = nullptr;       // function being compiled
  Sym* cls = nullptr;        // class of a member function / class body
  Sym* thisSym = nullptr;
  int secured = 0;           // open `secured` statements in the function
  int exprDepth = 0;
  int declDepth = 0;
  int stmtDepth = 0;
  int lastProgress = -1;
  int noPush = 0;    // inside a switch: locals are reserved at its start
  int frameLow = 0;  // the lowest frame counter reached
  int initFrame = 0; // the initialisation routine's frame counter while a function is compiled

  // local aggregate initialisers put their strings after their template
  std::vector<uint8_t>* stringSink = nullptr;
  int stringSinkBase = 0;

  std::unordered_map<std::string, int> strings;  // string constants by text
  bool regUsed[256] = {};
};

extern Ctx* C;

// scope
void addSymbol(Sym* s);            // in front of the chain (global or local)
void removeLocal(Sym* s);
Sym* findSymbol(const std::string& name);   // newest visible
const std::vector<Sym*>* findAll(const std::string& name);
Sym* findType(const std::string& name);
Sym* findMember(Sym* st, const std::string& name);
// Every member of that name, in declaration order (empty for none).
const std::vector<Sym*>& membersNamed(Sym* st, const std::string& name);

// types (sctypes.cpp)
Type resolve(const Type& t);
// Refuses a type whose modifiers and typedef links are too many to walk.
void checkTypeSize(const Type& t, const std::string& name);
int sizeOf(const Type& t);
int alignOf(const Type& t);
int valType(const Type& t);
bool isFunction(const Type& t);
bool isReference(const Type& t);
Type deeper(const Type& t);  // element of pointer/array/reference
Sig& sigOf(const Type& t);   // of a function type
Type resultType(const Type& t);
Sym* structOf(const Type& t);
std::string typeText(const Type& t, const std::string& name = "");
bool validIdentifier(const std::string& name);
Type intType();
Type basicType(int cls);

int vclass(const Val& v);
int vsize(const Val& v);
bool inMemory(const Val& v);
bool isImm(const Val& v);
bool isRegVal(const Val& v);
Val immInt(int32_t i);
Val immDouble(double d);
Val regVal(int reg, int cls);
Val symVal(Sym* s);
int takeReg();
int takePair();
void freeVal(const Val& v);
void freeAllRegs();
void toReg(Val& v);
// The memory at `from` plus a base register's value, through a new register.
Val memoryAt(Val from, int baseReg, const Type& t);
void getAddress(Val& v, int situation);
void arrayToPointer(Val& v);
void derefReference(Val& v);
void checkConst(const Val& v);
void convToDouble(Val& v);
void convToInt(Val& v);
void convToFixed(Val& v);
void convToFloatImm(Val& v);
void convToDeclared(Val& v, const Type& target);
bool convParam(Val& v, const Type& formal);
Val stringConst(const std::string& text);
void importSlot(Sym* s);
void readImportOptions(int& dispatcher, std::string& importName, bool& haveName);
double immNumber(const Val& v);

// emitter (scemit.cpp)
// Short names of the runtime's opcodes for the compiler's own code.
enum Op : int {
  PUSH = scopPUSH,
  PUSHADR = scopPUSHADR,
  DPUSH = scopDPUSH,
  POP = scopPOP,
  NEG = scopNEG,
  DNEG = scopDNEG,
  NOT = scopNOT,
  OPTIONS = scopOPTIONS,
  JMP = scopJMP,
  CALL = scopCALL,
  MOV = scopMOV,
  XCHG = scopXCHG,
  CALLEX = scopCALLEX,
  COPY = scopCOPY,
  ADD = scopADD,
  SUB = scopSUB,
  MUL = scopMUL,
  DIV = scopDIV,
  CMPE = scopCMPE,
  CMPG = scopCMPG,
  CMPL = scopCMPL,
  CMPNG = scopCMPNG,
  CMPNL = scopCMPNL,
  MOD = scopMOD,
  AND = scopAND,
  OR = scopOR,
  XOR = scopXOR,
  ANDL = scopANDL,
  ORL = scopORL,
  SHL = scopSHL,
  SHR = scopSHR,
  JTRUE = scopJTRUE,
  JFALSE = scopJFALSE,
  DADD = scopDADD,
  DSUB = scopDSUB,
  DMUL = scopDMUL,
  DDIV = scopDDIV,
  DCMPE = scopDCMPE,
  DCMPG = scopDCMPG,
  DCMPL = scopDCMPL,
  DCMPNG = scopDCMPNG,
  DCMPNL = scopDCMPNL,
  FIXMUL = scopFIXMUL,
  FIXDIV = scopFIXDIV,
  CMOV = scopCMOV,
  WMOV = scopWMOV,
  DMOV = scopDMOV,
  IDBL = scopIDBL,
  DINT = scopDINT,
  FDBL = scopFDBL,
  DFLT = scopDFLT,
  DFIX = scopDFIX,
  FIXDBL = scopFIXDBL,
  FORK = scopFORK,
  RET = scopRET,
  WAIT = scopWAIT,
  CLI = scopCLI,
  STI = scopSTI,
  ENTER = scopENTER,
  LEAVE = scopLEAVE,
  NOP = scopNOP,
};
int emit(int op, Val* a = nullptr, Val* b = nullptr);
int emit(int op, Val a, Val b);
int emit(int op, Val a);
void align();
void patchJump(int at, int op, Val* cond, size_t target);  // re-emit in place
int emitJump(int op, Val* cond);                           // target 0, returns position
Val reg(int r);
enum { rSP = scregSP, rFRAME = scregFRAME, rCOPY = scregCOPY, rCODE = scregCODE, rDATA = scregDATA, rCONST = scregCONST, rSTACK = scregSTACK };

// expressions (scexpr.cpp)
bool readSubExp(int level, Val& out, bool required);
void readCommaExpression(Val& out, bool required);
bool readExpression(Val& out, bool required);      // reads a lexeme first, frees registers
bool readExpressionKeep(Val& out, bool required);  // the same with the registers in use kept
void toCondition(Val& v);
void closeScope(size_t mark);
void next();
void nextRequired();
std::vector<Val> readParameters();  // at "(", up to and past ")"
void callFunction(Sym* fn, Val& out, std::vector<Val>& args, Val* object, bool resultNeeded);
Sym* findFunction(const std::string& name, const std::vector<Sym*>* a, const std::vector<Sym*>* b,
                  std::vector<Val>& args, const char* message);
bool callOperator(const std::string& op, Val& left, Val* right, Val& out, bool resultNeeded);
bool sameSignature(const Type& a, const Type& b);
Val constructTemp(Sym* cls);

// declarations (scdecl.cpp)
Sym* readTypeBase();                 // none when no type begins here
void readDeclarator(Sym* decl);      // fills name and params
Sym* readDeclaration();              // base and declarator
Sym* readNextDeclarator(Sym* prev);
std::string readOperatorName();

// definitions, initialisers and statements (scdefine.cpp, scinit.cpp, scstmt.cpp)
void readDefinition(Sym* first);
void readFunctionBody(Sym* fn, int oldAddress, Sym* cls);
int defineParameters(Sym* fn, Sym* cls, bool define);
inline int round4(int n) { return (n + 3) & ~3; }  // stack slots are whole words
int reserveLocal(int bytes);  // emits the stack pointer's move too
int takeFrame(int bytes);     // the frame offset only
void readInitialization(Sym* var, bool local);
void readStatement();
void readBlock();
void countAndDestruct(Sym* s);
void initChainLeave();
void initChainEnter();

// driver (scwriter.cpp)
std::vector<uint8_t> compileSource(Source& s, const std::string& baseDir);

// Compiles a text; fills the report on failure. For tests and the tools.
struct Result {
  std::vector<uint8_t> image;
  int errClass = 0;
  std::string message, line;
  std::string preprocessed;  // the lines after preprocessing, joined by "\n"
  std::string errName, errText;
  int errNumber = 0;
  int lastLine = -1;
  std::string title, author;
  bool missing = false;  // the source file could not be read
};
bool readFile(const std::string& path, std::string& out);
bool compileText(std::string_view text, Result& r, const std::string& baseDir = "");
bool compileFile(const std::string& path, Result& r);
bool preprocessText(std::string_view text, Result& r, const std::string& baseDir = "");

// Header texts of the library (bare-name includes); set by the entry points.
extern const char* (*headerLookup)(const char* name);
extern int optionStackSize;
extern void (*optionProgress)(int percent);
extern bool optionPreempt;

}  // namespace scc
