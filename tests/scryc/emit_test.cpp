// The bytes the emitter and the image writer produce, against the layout
// built from the runtime's own encoding constants.
#include "tests/scryc/scryc_fixture.h"

namespace {

using namespace scc;

// A compilation context for emitting by hand.
struct EmitCtx {
  Ctx ctx;
  // C is the global pointer to the context that emit writes to. Each EmitCtx keeps the one it
  // replaces, so several can live in one test: emit goes to the newest, and destruction in reverse
  // order puts each earlier one back.
  Ctx *saved;
  EmitCtx() : saved(C) {
    C = &ctx;
    // The name that opens the error messages, as in "script(  1) Error"; the empty source gives
    // them a line to refer to.
    ctx.names.push_back("script");
    sourceFromText(ctx.src, "", 0);
  }
  ~EmitCtx() { C = saved; }
  // Copies the code bytes out as 32-bit words. The division drops an unfinished word at the end,
  // so 6 bytes would give one word.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w(ctx.code.size() / 4);
    memcpy(w.data(), ctx.code.data(), w.size() * 4);
    return w;
  }
};

// Builds a memory operand whose offset is already known at compile time. The class decides its
// width, which is how a valCHAR operand leads to byte moves.
Val mem(int kind, int offset, int cls) {
  Val v;
  v.address = offset;
  v.flags = kind | adrKNOWN;
  v.type = basicType(cls);
  return v;
}

uint32_t w2(int op, scvOperand a, scvOperand b) { return scvEncode2(op, a, b); }

TEST(EmitTest, PackingAlignmentAndRelativeJumps) {
  EmitCtx e;
  emit(ENTER);
  emit(RET);
  Val r = regVal(5, valINT);
  emit(MOV, r, immInt(7));
  // Each jump targets its own start, and offsets count from the end of the instruction. JMP with
  // its immediate takes 8 bytes and so gets -8; JTRUE with a memory operand carries the
  // displacement 12 as well, takes 12 bytes and gets -12.
  size_t self = C->pos;
  emit(JMP, immInt((int32_t)self));
  size_t self2 = C->pos;
  emit(JTRUE, regVal(3, valINT), immInt((int32_t)self2));
  size_t self3 = C->pos;
  emit(JTRUE, mem(kDATA, 12, valINT), immInt((int32_t)self3));
  EXPECT_EQ(e.words(), (std::vector<uint32_t>{
                           scvPack0(scopENTER, scopRET), w2(scopMOV, scvReg(5), scvImm()), 7,
                           scvEncode1(scopJMP, scvImm()), (uint32_t)-8,
                           w2(scopJTRUE, scvReg(3), scvImm()), (uint32_t)-8,
                           w2(scopJTRUE, scvMem(scsegDATA), scvImm()), 12, (uint32_t)-12}));
}

TEST(EmitTest, ConstantConditionsFold) {
  EmitCtx e;
  // A branch that can never be taken emits nothing and returns -1. The two below are taken every
  // time and become plain JMPs: the first ends at 8 and needs 8 more to reach 16, the second ends
  // at 16 and needs 0.
  EXPECT_EQ(emit(JFALSE, immInt(1), immInt(0)), -1);
  EXPECT_EQ(emit(JTRUE, immInt(0), immInt(0)), -1);
  emit(JTRUE, immInt(1), immInt(16));
  emit(JFALSE, immInt(0), immInt(16));
  EXPECT_EQ(e.words(), (std::vector<uint32_t>{scvEncode1(scopJMP, scvImm()), 8, scvEncode1(scopJMP, scvImm()), 0}));
}

TEST(EmitTest, NarrowStoresUnsignedAndFixedVariants) {
  EmitCtx e;
  Val c = mem(kFRAME, -4, valCHAR);
  emit(MOV, c, regVal(2, valINT));
  // The size in bytes after the store, so that dividing it by 4 gives the index of the first word
  // of the addition.
  size_t afterStore = C->code.size();
  emit(ADD, c, immInt(1));
  auto w = e.words();
  EXPECT_EQ(w[0], w2(scopCMOV, scvMem(scsegFRAME), scvReg(2)));
  // c += 1: loaded (and sign-extended), added, stored back as a byte
  EXPECT_EQ(w[afterStore / 4], w2(scopCMOV, scvReg(2), scvMem(scsegFRAME)));
  EXPECT_EQ(w[w.size() - 2], w2(scopCMOV, scvMem(scsegFRAME), scvReg(2)));
  bool sawAdd = false;
  // The ADD is searched for rather than indexed, so the test does not depend on how many words the
  // sign extension before it takes.
  for (uint32_t x : w) sawAdd |= x == w2(scopADD, scvReg(2), scvImm());
  EXPECT_TRUE(sawAdd);

  EmitCtx u;
  Val a = regVal(4, valINT);
  // Marks the left operand alone as unsigned. OPTIONS 1 has to come right before its DIV, and the
  // signed DIV after it needs no word to undo that, because the runtime's DIV clears the bit.
  a.type.flags |= typUNSIGNED;
  emit(DIV, a, regVal(5, valINT));
  emit(DIV, regVal(6, valINT), regVal(7, valINT));
  EXPECT_EQ(u.words(), (std::vector<uint32_t>{scvEncode1(scopOPTIONS, scvImm()), 1, w2(scopDIV, scvReg(4), scvReg(5)),
                                               w2(scopDIV, scvReg(6), scvReg(7))}));

  EmitCtx f;
  Val fx = regVal(8, valFIXED);
  // An int meets a 16.16 value, so it is shifted left by 16 first: 3 would become 0x30000. ADD
  // then works on both as they are, while the product needs FIXMUL, since a plain MUL would scale
  // by 65536 twice. SHL takes two words and ADD one, so the second SHL is at 3 and FIXMUL at 5.
  emit(ADD, regVal(3, valINT), fx);
  C->regUsed[3] = true;
  emit(MUL, regVal(3, valINT), fx);
  auto fw = f.words();
  EXPECT_EQ(fw[0], w2(scopSHL, scvReg(3), scvImm()));
  EXPECT_EQ(fw[1], 16u);
  EXPECT_EQ(fw[2], w2(scopADD, scvReg(3), scvReg(8)));
  EXPECT_EQ(fw[5], w2(scopFIXMUL, scvReg(3), scvReg(8)));
}

TEST(EmitTest, FloatingModIsRefusedAndMarksAreAligned) {
  EmitCtx e;
  try {
    emit(MOD, regVal(2, valDOUBLE), regVal(4, valDOUBLE));
    // Reached if emit returns normally; the refusal is expected to arrive as a thrown Fail.
    ADD_FAILURE() << "MOD of doubles was emitted";
  } catch (const Fail &) {
    EXPECT_EQ(e.ctx.message, "script(  1) Error :Invalid `MOD' operand for floating");
    EXPECT_EQ(e.ctx.errClass, 3);
  }
  EmitCtx m;
  emit(ENTER);
  // The mark needs a whole word of its own, so the word begun by ENTER is padded before it.
  emit((int)scvPREEMPT_MARK);
  EXPECT_EQ(m.words(), (std::vector<uint32_t>{scvPack0(scopENTER), scvPREEMPT_MARK}));
}

TEST(EmitTest, EmptySourceImageByteForByte) {
  Compiled c("", false);
  ASSERT_TRUE(c.ok) << c.r.message;
  // The offsets in the header follow from the sizes: 72 header bytes, 20 each for title and author
  // and 4 for the end tag put the exports at 116, the imports at 120 and the code at 124. Its 12
  // bytes lead to the initial records at 136, whose 8 bytes end the image at 144.
  std::vector<uint32_t> expected = {
      sctagSCRY, sctagVCPU, 94, 144, 72, 116, 124, 0, 144, 136, 12, 0, 0, 4000, 120, 0, 8, sctagEOH,
      sctagTITL, 12, scTag("Unti"), scTag("tled"), 0,
      sctagAUTH, 12, scTag("Anon"), scTag("ymou"), 's',
      sctagEND,
      0,  // exports
      0,  // imports
      // ENTER is padded to its word: offset 0 starts the routine
      scvPack0(scopENTER), scvPack0(scopLEAVE, scopRET), scvPack0(scopENTER, scopLEAVE, scopRET),
      0, 0};
  // Checked before the loop, which would otherwise read past the end of a shorter image.
  ASSERT_EQ(c.r.image.size(), expected.size() * 4);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ((uint32_t)c.word(i * 4), expected[i]) << "word " << i;
  EXPECT_EQ(scValidate_Image(c.r.image.data(), c.r.image.size()), 1) << scError_Message;
}

TEST(EmitTest, SmallFunctionLayout) {
  Compiled c("int f(int a) { return a + 1; } export f;", false);
  ASSERT_TRUE(c.ok) << c.r.message;
  int code = c.word(schdrCODE);
  // The 36 after the first LEAVE, RET is the operand left from the chain jump: counted from offset
  // 12 it leads to 48, where the exit routine starts.
  std::vector<uint32_t> expected = {
      // initialisation routine: its chain jump became LEAVE, RET
      scvPack0(scopENTER), scvPack0(scopLEAVE, scopRET), 36,
      // f: its frame (no locals) is reserved on entry
      scvPack0(scopENTER), w2(scopSUB, scvReg(scregSP), scvImm()), 0,
      w2(scopMOV, scvReg(2), scvMem(scsegFRAME)), 8, w2(scopADD, scvReg(2), scvImm()), 1,
      w2(scopMOV, scvReg(0), scvReg(2)), scvPack0(scopLEAVE, scopRET, scopLEAVE, scopRET),
      // exit routine
      scvPack0(scopENTER, scopLEAVE, scopRET)};
  ASSERT_EQ(c.word(schdrCODE_LEN), (int)expected.size() * 4);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ((uint32_t)c.word(code + i * 4), expected[i]) << "word " << i;
  // the export names f at code offset 12 with 4 argument bytes
  int exports = c.word(schdrEXPORTS);
  // The one-letter name is padded with zeros to a full word, so that word equals 'f'.
  EXPECT_EQ(c.word(exports), 'f');
  EXPECT_EQ(c.word(exports + 4), 12);
  EXPECT_EQ(c.word(exports + 8), 4);
  EXPECT_EQ(c.word(schdrEXIT_CODE), 48);
}

// A call whose result the statement drops leaves register 0 where it is,
// and x++ as a statement adds to x without loading the old value first.
TEST(EmitTest, UnusedResultsAreNotKept) {
  Compiled c("int x; int g() { return 7; } void f() { g(); x++; } export f;", false);
  ASSERT_TRUE(c.ok) << c.r.message;
  int code = c.word(schdrCODE);
  // g starts after the three words of the initialisation routine and takes six words itself, which
  // puts f at 12 + 24 = 36. A change to either prologue moves both.
  const int g = 12;
  // g: ENTER, frame, r0 := 7, LEAVE RET of the return and of the end
  const int f = g + 6 * 4;
  std::vector<uint32_t> expected = {
      scvPack0(scopENTER), w2(scopSUB, scvReg(scregSP), scvImm()), 0,
      scvEncode1(scopCALL, scvImm()), (uint32_t)g,
      // x, the first global, at data offset 4 (as in GlobalRecords)
      w2(scopADD, scvMem(scsegDATA), scvImm()), 4, 1,
      scvPack0(scopLEAVE, scopRET)};
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ((uint32_t)c.word(code + f + i * 4), expected[i]) << "word " << i;

  // the same call and increment used as values keep them in registers
  Compiled k("int x; int g() { return 7; } int f() { int a = g(); int b = x++; return a + b; } export f;", false);
  ASSERT_TRUE(k.ok) << k.r.message;
  code = k.word(schdrCODE);
  bool moved = false, loaded = false;
  // Scans from f to the end of the code instead of comparing word for word. The call's result has
  // to be moved out of r0 to outlive the next steps, and the old x has to be loaded, into either
  // r2 or r3.
  for (int at = f; at + 4 <= k.word(schdrCODE_LEN); at += 4) {
    moved |= (uint32_t)k.word(code + at) == w2(scopMOV, scvReg(2), scvReg(0));
    loaded |= (uint32_t)k.word(code + at) == w2(scopMOV, scvReg(2), scvMem(scsegDATA)) ||
              (uint32_t)k.word(code + at) == w2(scopMOV, scvReg(3), scvMem(scsegDATA));
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(loaded);
}

TEST(EmitTest, GlobalRecords) {
  Compiled c("int x = 5; char s[8] = \"abc\"; char *p = \"abc\"; int y = x; import int e; int z = e;", false);
  ASSERT_TRUE(c.ok) << c.r.message;
  int rec = c.word(schdrINITS);
  // A plain record is offset, byte count, data: x is 4, 4, 5. A value not known until run time
  // takes two: y first gets four zero bytes at 20, then a record that copies 4 bytes from offset
  // 4, where x lies. The import e takes no data space, so z follows at 24 and the area ends at 28.
  // Two zeros close the list.
  std::vector<int> expected = {4, 4, 5, 8, 8, 'a' | 'b' << 8 | 'c' << 16, 0, 16, 4, 0, 16, scinitCONST_PTR, 0,
                               20, 4, 0, 20, scinitCOPY_DATA, 4, 4, 24, 4, 0, 24, scinitCOPY_IMPORT, 4, 4, 0, 0};
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(c.word(rec + i * 4), expected[i]) << "word " << i;
  EXPECT_EQ(c.word(schdrDATA_SIZE), 28);
}

}  // namespace

namespace {

TEST(ExportTest, TableNewestFirstWithoutRepeats) {
  Compiled c("int v; int f(int a, double b) { return a; } class C { public: int m(int x) { return x; } };\n"
             "export v; export f; export v; export C.m;",
             false);
  ASSERT_TRUE(c.ok) << c.r.message;
  int at = c.word(schdrEXPORTS);
  std::vector<std::tuple<std::string, int, int>> seen;
  // Walks the table entry by entry: a padded name, then two words. An empty name, seen as a zero
  // byte, ends it.
  while (c.r.image[at]) {
    std::string name(reinterpret_cast<const char *>(&c.r.image[at]));
    at += (int)scPaddedNameBytes((uint32_t)name.size());
    seen.emplace_back(name, c.word(at), c.word(at + 4));
    at += 8;
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(std::get<0>(seen[0]), "C.m");
  EXPECT_EQ(std::get<2>(seen[0]), 8);  // this and x
  EXPECT_EQ(std::get<0>(seen[1]), "f");
  // 4 bytes for the int and 8 for the double.
  EXPECT_EQ(std::get<2>(seen[1]), 12);
  EXPECT_EQ(std::get<0>(seen[2]), "v");
  EXPECT_EQ(std::get<1>(seen[2]), 4);  // its data offset
  // A variable has no arguments; -1 stands in the place of their size.
  EXPECT_EQ(std::get<2>(seen[2]), -1);
}

std::vector<int> progress;
void noteProgress(int percent) { progress.push_back(percent); }

TEST(ExportTest, ProgressCallbackHearsEachChange) {
  progress.clear();
  // The callback is global, so it is set just for this compilation and taken away before the first
  // ASSERT could leave the test early.
  scc::optionProgress = noteProgress;
  std::string src;
  for (int i = 0; i < 10; i++) src += "int g" + std::to_string(i) + ";\n";
  Compiled c(src, false);
  scc::optionProgress = nullptr;
  ASSERT_TRUE(c.ok) << c.r.message;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  // Strictly rising: a percentage that has not changed since the last report must not be reported
  // again.
  for (size_t i = 1; i < progress.size(); i++) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_LT(progress.back(), 100);
}

}  // namespace
