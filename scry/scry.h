// The Scry script library: compiled images, instances and their cooperative
// multitasking, the VCPU interpreter, the external-symbol and header
// registries, tracked memory, byte buffers and the error state that the
// engine reads after every load, creation and call. Failures are reported
// through the error state and a neutral result (null, 0 or -1); nothing
// here stops the program.
#pragma once

#include <cstdarg>
#include <cstdint>

static_assert(sizeof(void *) == 4, "VCPU registers hold real 32-bit addresses");

// ---------------------------------------------------------------- images
// A compiled image: one block of bytes (layout in src/scvcpu_ops.h). The
// runtime reads it in place and writes the bound import addresses into it.
typedef unsigned char *scScript;

int scGet_Script_Size(scScript image);               // the size word; 0 for null or no "Scry"
int scFind_Chunk(scScript image, const char *tag);   // offset of a chunk's data, 0 when absent
const char *scGet_Title(scScript image);             // "TITL" text or null
const char *scGet_Author(scScript image);            // "AUTH" text or null
scScript scLoad_Script(const char *file_name);       // plain heap block (free()), or null
long scFile_Size(const char *file_name);             // -1 when the file cannot be examined

// Checks every offset, size, table, chunk, init record and code target of an
// image against its length before anything reads or runs it. 1 when sound;
// 0 with scError_Number 101 and a message naming the fault. `length` is the
// number of bytes that really lie behind `image`.
int scValidate_Image(const unsigned char *image, uint32_t length);

// ---------------------------------------------------------------- instances
// Register file plus, for a root, data area and stack (fork: registers and
// stack only). Words 240-251 are the special registers.
struct scCpuBlock {
  uint32_t r[256];
};

struct scInstance {
  scScript image;            // shared, not owned
  scCpuBlock *cpu;           // owned
  int priority;              // 0 at creation, inherited by forks
  int fork_number;           // fork: 1, 2, ...; root: minus the forks made so far
  int slice;                 // time slice of the next run; -1 runs to completion
  int paused;                // non-zero while a launched instance is paused
  scInstance *first_fork;    // root: head of its forks
  scInstance *next_sibling;  // next fork of the same root
  scInstance *root;          // fork: its root; root: null
  scInstance *next_launched; // link in the launched list
};

enum { scstatus_FREE = 0, scstatus_RUNNING = 1, scstatus_PAUSED = 2 };

scInstance *scCreate_Instance(scScript image, const char *args, ...);
void scFree_Instance(scInstance *instance);
int scGet_Symbol(scInstance *instance, const char *name);
const char *scGet_Instance_Title(scInstance *instance);
int scVCall_Instance(scInstance *instance, int address, int argument_bytes, int *arguments);
int scCall_Instance(scInstance *instance, int address, ...);
int scStart_Instance(scInstance *instance, ...);
int scRun_Code(scInstance *instance, int code_offset, int argument_bytes, int *arguments);
int scVLaunch_Instance(scInstance *instance, int slice, int address, int argument_bytes, int *arguments);
int scLaunch_Instance(scInstance *instance, int slice, int address, ...);
int scLaunch_At(scInstance *instance, int slice, int code_offset);
int scRun_Launched(void);
void scPause_Instance(scInstance *instance, int flag);
void scKill_Instance(scInstance *instance);
int scGet_Instance_Status(scInstance *instance);
scInstance **scGet_Launched_List(void);
scInstance **scSet_Launched_List(scInstance **cell);
scInstance *scFork_Instance(scInstance *instance);
scInstance *scGet_Forked(scInstance *instance, int number);
scInstance *scGet_Actual_Forked(int number);
void scKill_Forked_Instances(scInstance *instance);
void scSet_Priority(scInstance *instance, int level);
int scGet_Priority(scInstance *instance);
scInstance *scGet_This(void);
int scBind_Script(int *script_object, scInstance *instance, const char *declaration);

// ---------------------------------------------------------------- VCPU
// Runs from the present IP: 1 finished, 0 yielded, -1 runtime error.
int scvcpuRun(scInstance *instance, int slice);
int scvcpuFixMul(int a, int b);
int scvcpuFixDiv(int a, int b);
// Instructions one run may execute before it stops with a runtime error;
// 0 (the default) means no limit. Tests and the fuzz target set it.
extern int64_t scvcpuInstruction_Budget;
// Non-zero: absolute addresses (register-based memory operands, script
// objects) must lie inside the running instance's own areas. Off in the
// game, whose natives hand scripts real addresses of their own; on in the
// fuzz target and tests that run hostile code.
extern int scvcpuCheck_Addresses;

// Dispatchers: store the native's result at `result` (an int word or a
// double's 8 bytes).
typedef void (*scDispatcher)(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor);
extern int scdispArgument_Bytes;  // argument bytes of the native call in progress
int scdispCallInt(void *native, void *arguments, int argument_bytes);
double scdispCallDouble(void *native, void *arguments, int argument_bytes);
int scdispCallMemberInt(void *native, void *arguments, int argument_bytes);
double scdispCallMemberDouble(void *native, void *arguments, int argument_bytes);
void scdispDefault(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor);
void scdispC_Import(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor);

// ---------------------------------------------------------------- symbols
// A 56-byte symbol node: the registries' entries and the compiler's symbols.
// The first four fields are the compiler's address record, the type fields
// its type record.
struct scSymbol {
  intptr_t address;    // external: native/variable address; header: its text; compiler: offset
  int flags;           // address kind and attribute bits (compiler)
  union {
    int i;
    double d;
    float f;
    unsigned char bytes[8];
  } value;             // a constant's value
  char *name;          // tracked copy
  char *import_name;   // external name when it differs
  int argument_bytes;  // a function's parameter bytes
  scSymbol *owner;     // further link kept by the compiler
  int type_kind;       // type flags word
  char *params;        // type modifiers text (parameter list as hex handles)
  scSymbol *type_link; // the symbol the type refers to
  scSymbol *next;      // dictionary chain
  scSymbol *next2;     // second chain used by the compiler
  char *text;          // a text (null for externals)
};
static_assert(sizeof(scSymbol) == 56);

struct scDictionary {
  scSymbol *first;
};

extern scDictionary *scExternals;  // name -> native or variable address
extern scDictionary *scHeaders;    // name -> internal header text

scDictionary *scdictNew(void);
scSymbol *scdictAdd(scDictionary *dict, const char *name, intptr_t address, int type_kind, char *text);
void scdictPush(scDictionary *dict, scSymbol *node);
void scdictAppend(scDictionary *dict, scSymbol *node);
scSymbol *scdictRemove(scDictionary *dict, const char *name);  // unlinks, does not free
scSymbol *scdictFirst(scDictionary *dict);
scSymbol *scdictFind(scSymbol *first, const char *name);
void scdictPopUntil(scDictionary *dict, scSymbol *stop, void (*callback)(scSymbol *));
void scsymFree(scSymbol *node);
void scdictFree(scDictionary *dict);

void scInit_Library(void);
void scRegister_External(const char *name, void *address);
void scRegister_External_Arg(const char *name, ...);  // the address as a variable argument
void scRegister_Header(const char *name, const char *text);
// The "stdlib" natives take the object's address as their first argument
// word; one that returns a `string` or `vector` by value takes the address
// of the result object before that (result, this, parameters...) and
// returns it.
void scRegister_StdLib(void);
void scRegister_Kernel(void);  // built with the compiler (needs scCompile_File)

// Options (numbers in src/scvcpu_ops.h): read, and set (1 done, 0 refused).
int scGet_Option(int number, ...);
int scSet_Option(int number, ...);
extern int scOption_Last_Line;                // option 2, set by the compiler
extern void (*scOption_Progress)(int percent); // option 1005
int scOption_Preempt(void);                    // option 1100, bit 0
int scOption_Stack_Size(void);                 // option 1101

// ---------------------------------------------------------------- memory
// Tracked allocation: a compilation frees everything it allocated at once.
void *scmemAlloc(int bytes);  // zero-filled
char *scmemStrdup(const char *text);
void scmemFree(void *pointer);
void *scmemRealloc(void *pointer, int bytes);
void scmemTrack(void *pointer);
void scmemUntrack(void *pointer);
void scmemReset(void);      // forget every record, free nothing
void scmemForgetAll(void);  // free the records, not the blocks
void scmemFreeAll(void);    // free every tracked block and its record
int scmemHash(const void *pointer);
constexpr int scmemBUCKETS = 4091;

struct scBuffer {
  unsigned char *data;  // tracked
  int capacity;
  int length;
};
void scbufInit(scBuffer *buffer, int capacity);
void scbufFree(scBuffer *buffer);
void scbufDrop(scBuffer *buffer, int n);
void scbufAppend(scBuffer *buffer, int n, const void *bytes);
void scbufAppendInt(scBuffer *buffer, int value);
void scbufAppendString(scBuffer *buffer, const char *text);
void scbufAlign(scBuffer *buffer);

// ---------------------------------------------------------------- errors
constexpr int scERROR_TEXT = 1024;
extern int scError_Number;
extern char scError_Message[scERROR_TEXT];
extern char scError_Line[scERROR_TEXT];
extern const char *scError_Formats[5];

// "Runtime error " with the running instance's place, then the message;
// joined to an earlier report by ",\n"; error number 101 unless it is 102.
void scerrRuntime(const char *format, ...);
void scerrVRuntime(const char *format, va_list values);
// The compiler's report, from the parts of its source context:
// "%s(%3d) Error :" + message, joined by ",\n"; scError_Line := line_text
// (at most 255 characters) or "<unknown line>" when null.
void scerrCompilePlace(const char *file_name, int line_number, const char *line_text, int error_class,
                       const char *format, va_list values);
// Called after an internal compile-class error raised inside the library
// (a malformed parameter text); the compiler points it at its error trap.
extern void (*scerr_Trap)(void);
// Clears the error state (number, message and line).
void scerrReset(void);
// Sets the state to one runtime-style message (used by image checks).
void scerrSet(int number, const char *format, ...);
