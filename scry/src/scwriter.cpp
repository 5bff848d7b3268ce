// Scry compiler: the driver and the image writer, the error report, and the
// public compile entry points. A compile error throws to the entry point,
// where the compilation's context (and everything it allocated) goes away.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../scry.h"
#include "../scrycomp.h"
#include "sccomp.h"

namespace scc {

// The context of the running compilation, which the functions here read and change instead of
// taking it as a parameter. run() points it at a local Ctx and puts the previous value back, so
// fail(), internal() and compileSource() need it set first.
Ctx* C = nullptr;
const char* (*headerLookup)(const char* name) = nullptr;

// Formats the message, stores it in the context both with its place prefix and bare (errText),
// then throws Fail, which run() turns into a Result. It never returns, so callers need no error
// path after it.
void fail(int cls, const char* fmt, ...) {
  char buf[scERROR_TEXT];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  const Source& s = C->src;
  size_t line = s.line;
  // The position may lie past the last line, for example at the end of the source; the report then
  // names the last line.
  if (!s.lines.empty() && line >= s.lines.size()) line = s.lines.size() - 1;
  int number = 0;
  std::string name = "script";
  if (line < s.info.size()) {
    number = s.info[line].number;
    name = C->names[s.info[line].name];
  }
  char head[600];
  // The 500-character limit on the name keeps the number and the "Error :" part from being cut off
  // in head.
  snprintf(head, sizeof head, "%.500s(%3d) Error :", name.c_str(), number);
  C->message = std::string(head) + buf;
  C->errLine = line < s.lines.size() ? s.lines[line].substr(0, 255) : "<unknown line>";
  C->errClass = cls;
  C->errName = name;
  C->errNumber = number;
  C->errText = buf;
  throw Fail{cls};
}

void internal(const char* label) {
  int number = 0;
  const Source& s = C->src;
  if (s.line < s.info.size()) number = s.info[s.line].number;
  fail(errINTERNAL, "Internal compiler error%s (%d)", label, number);
}

static void put32(std::vector<uint8_t>& b, uint32_t w) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(w >> (8 * i)));
}
// Overwrites a word already in the buffer; used to fill header fields once their offsets are
// known.
static void set32(std::vector<uint8_t>& b, size_t at, uint32_t w) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(w >> (8 * i));
}
static void padTo4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
// Pads the whole buffer, not the name alone, so the name must start on a multiple of 4. "abc"
// takes 4 bytes, "main" takes 8.
static void putName(std::vector<uint8_t>& b, const std::string& n) {
  b.insert(b.end(), n.begin(), n.end());
  b.push_back(0);
  padTo4(b);
}
// Offsets and sizes must also fit a signed 32-bit int, hence the limit of 0x7fffffff.
static uint32_t checked(size_t n) {
  if (n > 0x7fffffff) fail(errINTERNAL, "Image exceeds the 32-bit range");
  return (uint32_t)n;
}

// Fails on the first function in the list that has no body; function pointers and script members
// need none. cls is the structure's name for members, null for globals.
static void checkDefined(const std::string* cls, const std::vector<Sym*>& list) {
  for (Sym* s : list) {
    if (!isFunction(s->type) || (s->flags & (adrPOINTER | adrSCRIPT)) || s->defined) continue;
    C->src.line = s->line;  // the report names the declaration's line
    if (cls) fail(errDECL, "Function `%s.%s' declared and not defined!", cls->c_str(), s->name.c_str());
    fail(errDECL, "Function `%s' declared and not defined!", s->name.c_str());
  }
}

// Resolves an export name to its symbol, or fails. For "A.B.f", A is looked up as a type, B as a
// member of A, and f as a member of B; each part before the last must be a typedef of a structure.
static Sym* findExport(const std::string& name) {
  if (name.find('.') == std::string::npos) {
    Sym* s = findSymbol(name);
    if (s) return s;
    fail(errDECL, "Unable to export %s!", name.c_str());
  }
  Sym* st = nullptr;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      Sym* m = findMember(st, part);
      if (!m) fail(errDECL, "Unable to export %s!", name.c_str());
      return m;
    }
    Sym* t = st ? findMember(st, part) : findType(part);
    if (!t) fail(errDECL, "Structure %s does not exist!", name.c_str());
    if (!(t->flags & adrTYPEDEF) || !structOf(t->type)) fail(errDECL, "%s is not a structure!", name.c_str());
    st = structOf(t->type);
    start = dot + 1;
  }
}

// Compiles the source into C->code, C->records, C->consts and C->imports, then lays these out as
// one image. It appends to the context's buffers, so each call needs a fresh Ctx.
std::vector<uint8_t> compileSource(Source& s, const std::string& baseDir) {
  C->stage = 1;
  preprocess(s, baseDir);
  C->stage = 2;
  setPosition(s, 0, 0);
  s.breaks = -1;
  C->pos = 0;
  // The initialisation routine starts at code offset 0, which is why its header word can stay 0
  // below.
  emit(ENTER);
  align();
  next();
  readBlock();
  // close the initialisation routine
  align();
  // If the code ends exactly at chainResume and there is a chain jump, LEAVE and RET are written
  // at chainJump instead, and the position then goes back to the end.
  if (C->pos != C->chainResume || C->chainJump < 0) {
    emit(LEAVE);
    emit(RET);
  } else {
    size_t end = C->pos;
    C->pos = (size_t)C->chainJump;
    emit(LEAVE);
    emit(RET);
    align();
    C->pos = end;
  }
  align();
  // The exit routine must follow all code emitted so far, and its offset goes into the header.
  C->pos = C->code.size();
  size_t exitOffset = C->code.size();
  for (Sym* t : C->typeOrder)
    if (structOf(t->type) == t) checkDefined(&t->name, t->members);
  checkDefined(nullptr, C->globals);
  // the exit routine: destructors of global objects, newest first, then
  // those of static locals (renamed "%STATIC:..." by then)
  emit(ENTER);
  // This pass runs backwards through the globals and skips names starting with '%'; the second
  // pass takes those, in list order.
  for (size_t i = C->globals.size(); i-- > 0;) {
    Sym* g = C->globals[i];
    if ((g->flags & kKIND) == kDATA && g->name[0] != '%') countAndDestruct(g);
  }
  for (Sym* g : C->globals)
    if ((g->flags & kKIND) == kDATA && g->name[0] == '%') countAndDestruct(g);
  emit(LEAVE);
  emit(RET);
  align();
  C->stage = 0;

  std::vector<uint8_t> img;
  put32(img, sctagSCRY);
  put32(img, sctagVCPU);
  put32(img, scFORMAT_VERSION);
  // The header is written in field order, 18 words or 72 bytes. Zeros hold the place of values set
  // by set32 later; the data displacement and the initialisation offset stay 0.
  put32(img, 0);
  put32(img, schdrSIZE_BYTES);
  for (int i = 0; i < 7; i++) put32(img, 0);
  put32(img, 0);
  put32(img, checked((size_t)C->stackSize));
  put32(img, 0);
  put32(img, 0);
  put32(img, checked(exitOffset));
  put32(img, sctagEOH);
  for (const std::string* text : {&C->title, &C->author}) {
    put32(img, text == &C->title ? sctagTITL : sctagAUTH);
    // The length counts the NUL and padding and must match what putName writes: "Untitled" has 8
    // characters and gives 12.
    put32(img, checked((text->size() + 4) & ~(size_t)3));
    putName(img, *text);
  }
  put32(img, sctagEND);
  set32(img, schdrDATA_SIZE, checked((size_t)C->dataEnd));
  set32(img, schdrEXPORTS, checked(img.size()));
  for (size_t i = C->exports.size(); i-- > 0;) {
    const std::string& name = C->exports[i];
    Sym* s = findExport(name);
    putName(img, name);
    bool fn = isFunction(s->type);
    put32(img, (uint32_t)s->address);
    put32(img, fn ? (uint32_t)s->argBytes : (uint32_t)scARGS_VARIABLE);
  }
  // A zero word reads as an empty name and ends the export table; the next line ends the import
  // table the same way.
  put32(img, 0);
  put32(C->imports, 0);
  set32(img, schdrIMPORTS, checked(img.size()));
  img.insert(img.end(), C->imports.begin(), C->imports.end());
  set32(img, schdrCODE, checked(img.size()));
  // The length is taken before padding, so it can be less than the distance to the next area.
  set32(img, schdrCODE_LEN, checked(C->code.size()));
  img.insert(img.end(), C->code.begin(), C->code.end());
  padTo4(img);
  set32(img, schdrINITS, checked(img.size()));
  img.insert(img.end(), C->records.begin(), C->records.end());
  // Two zero words, data offset 0 and length 0, form the scinitEND record.
  put32(img, 0);
  put32(img, 0);
  set32(img, schdrCONSTS, checked(img.size()));
  set32(img, schdrCONST_LEN, checked(C->consts.size()));
  img.insert(img.end(), C->consts.begin(), C->consts.end());
  padTo4(img);
  // Set last, because the total includes the constants and their padding.
  set32(img, schdrSIZE, checked(img.size()));
  return img;
}

namespace {

// Lines of a preprocessed source, for tests.
std::string joinLines(const Source& s) {
  std::string out;
  for (size_t i = 0; i < s.lines.size(); i++) {
    if (i) out += "\n";
    out += s.lines[i];
  }
  return out;
}

// Runs one compilation in its own context and copies the outcome to r. On failure the image is
// emptied and the error fields are filled; the last line, title and author are set either way.
bool run(std::string_view text, Result& r, const std::string& baseDir, bool preprocessOnly) {
  Ctx ctx;
  Ctx* saved = C;
  C = &ctx;
  // Name index 0, the one passed to sourceFromText below, must exist before any error is reported.
  ctx.names.push_back("script");
  ctx.stackSize = optionStackSize;
  ctx.preempt = optionPreempt;
  bool ok = true;
  try {
    sourceFromText(ctx.src, text, 0);
    if (preprocessOnly) {
      preprocess(ctx.src, baseDir);
    } else {
      r.image = compileSource(ctx.src, baseDir);
    }
    r.preprocessed = joinLines(ctx.src);
    r.errClass = 0;
  } catch (const Fail&) {
    r.image.clear();
    r.errClass = ctx.errClass;
    r.message = ctx.message;
    r.line = ctx.errLine;
    r.errName = ctx.errName;
    r.errNumber = ctx.errNumber;
    r.errText = ctx.errText;
    ok = false;
  }
  r.lastLine = ctx.src.lines.empty() ? -1 : (int)ctx.src.lines.size() - 1;
  r.title = ctx.title;
  r.author = ctx.author;
  C = saved;
  return ok;
}

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int optionStackSize = scDEFAULT_STACK;
void (*optionProgress)(int percent) = nullptr;
bool optionPreempt = false;

bool compileText(std::string_view text, Result& r, const std::string& baseDir) { return run(text, r, baseDir, false); }

bool preprocessText(std::string_view text, Result& r, const std::string& baseDir) { return run(text, r, baseDir, true); }

bool readFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  // a file's last line ends at an end-of-file mark
  size_t last = out.find_last_of("\n\r");
  size_t from = last == std::string::npos ? 0 : last + 1;
  // Only the text after the last line break is searched, so the same bytes in earlier lines are
  // kept. "a\n\x1az" becomes "a\n".
  size_t cut = out.find_first_of(std::string("\x1a\xff", 2), from);
  if (cut != std::string::npos) out.resize(cut);
  return true;
}

// An unreadable file sets missing with error class 0, so finish() returns null without a report.
bool compileFile(const std::string& path, Result& r) {
  std::string text;
  if (!readFile(path, text)) {
    r.errClass = 0;
    r.message.clear();
    r.missing = true;
    return false;
  }
  return run(text, r, dirOf(path), false);
}

// Looks a header up in the scHeaders dictionary, where a symbol's address points to the header's
// text; null when there is no dictionary or no such name.
static const char* libraryHeader(const char* name) {
  if (!scHeaders) return nullptr;
  scSymbol* s = scdictFind(scdictFirst(scHeaders), name);
  return s ? reinterpret_cast<const char*>(s->address) : nullptr;
}

static void compileReport(const char* file, int line, const char* text, int cls, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  scerrCompilePlace(file, line, text, cls, fmt, ap);
  va_end(ap);
}

static void report(const Result& r) {
  // The text goes through "%s" because it is already formatted and may contain percent signs.
  compileReport(r.errName.c_str(), r.errNumber, r.line.c_str(), r.errClass, "%s", r.errText.c_str());
}

// Copies the image into a malloc block that the caller owns, since the vector dies with the
// Result. Null means a failed compile or no memory.
static scScript finish(bool ok, const Result& r) {
  scOption_Last_Line = r.lastLine;
  if (!ok) {
    if (!r.missing) report(r);
    return nullptr;
  }
  auto* image = static_cast<unsigned char*>(malloc(r.image.size()));
  if (!image) return nullptr;
  memcpy(image, r.image.data(), r.image.size());
  return image;
}

// Runs before each public compile: clears the previous error and copies the library's current
// options to the variables that run() reads.
static void prepare() {
  scInit_Library();
  scerrReset();
  headerLookup = libraryHeader;
  optionStackSize = scOption_Stack_Size();
  optionPreempt = scOption_Preempt() != 0;
  optionProgress = scOption_Progress;
}

}  // namespace scc


scScript scCompile_Text(const char* text) {
  scc::prepare();
  // Checked after prepare(), so a null argument still resets the error state.
  if (!text) return nullptr;
  scc::Result r;
  bool ok = scc::compileText(text, r);
  return scc::finish(ok, r);
}

scScript scCompile_File(const char* file_name) {
  scc::prepare();
  if (!file_name) return nullptr;
  scc::Result r;
  bool ok = scc::compileFile(file_name, r);
  return scc::finish(ok, r);
}
