// Compiled images: header, chunks, tables and initialisation records, the
// loader, and the validator's refusal of hostile images.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "tests/scry/scry_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// Assembles small images from text and checks how the runtime reads, validates, instantiates and
// frees them. The early tests follow a sound image through chunk lookup, symbol lookup,
// initialisation records and the init and exit routines; the later ones damage header words or
// records and expect a refusal with a fitting message. Natives are registered before creation,
// since that is when imports are bound. Failures are read from the shared scError_Number and
// scError_Message, so they must be checked before another runtime call can replace them.
const char *minimal = ".export main main 0\nmain:\nRET\n";

TEST_F(ScryTest, DefaultTitleAndAuthorChunks) {
  ScImage img(minimal);
  int title = scFind_Chunk(img.image(), "TITL");
  int author = scFind_Chunk(img.image(), "AUTH");
  // The chunks start behind the 72-byte header, and a chunk has 8 bytes in front of its content,
  // the second word being the length. The title content is thus at 80 and the author content at 80
  // + 12 + 8 = 100.
  ASSERT_EQ(title, 72 + 8);
  EXPECT_EQ(img.word(title - 4), 12u);  // "Untitled" with its NUL, padded
  EXPECT_EQ(author, title + 12 + 8);
  // "Anonymous" takes 10 bytes with its NUL and is padded to 12 as well.
  EXPECT_EQ(img.word(author - 4), 12u);
  EXPECT_STREQ(scGet_Title(img.image()), "Untitled");
  EXPECT_STREQ(scGet_Author(img.image()), "Anonymous");
  EXPECT_EQ(scGet_Script_Size(img.image()), static_cast<int>(img.bytes.size()));
  // A tag must match in full, so a shorter or longer relative of TITL finds nothing. The result 0
  // can mean "not found" because the header occupies that offset.
  for (const char *tag : {"TIT", "TITLE", "", "NONE"}) EXPECT_EQ(scFind_Chunk(img.image(), tag), 0) << tag;
  EXPECT_EQ(scFind_Chunk(nullptr, "TITL"), 0);
  EXPECT_EQ(scGet_Script_Size(nullptr), 0);
  EXPECT_EQ(scGet_Title(nullptr), nullptr);
}

TEST_F(ScryTest, OwnTitleAuthorAndInstanceTitle) {
  ScImage img(std::string(".title \"Quest\"\n.author \"Ann\"\n") + minimal);
  EXPECT_STREQ(scGet_Title(img.image()), "Quest");
  EXPECT_STREQ(scGet_Author(img.image()), "Ann");
  ASSERT_TRUE(img.create());
  EXPECT_STREQ(scGet_Instance_Title(img.instance), "Quest");
  EXPECT_EQ(scGet_Instance_Title(nullptr), nullptr);
  // Title and author are optional: without the chunk the getter returns null, and the image still
  // gives an instance.
  ScImage bare(std::string(".notitle\n.noauthor\n") + minimal);
  EXPECT_EQ(scGet_Title(bare.image()), nullptr);
  EXPECT_TRUE(bare.create()) << scError_Message;
}

TEST_F(ScryTest, EmptyTablesEndInFourZeroBytes) {
  ScImage img(".initcode main\nmain:\nRET\n");
  // Header word 20 holds the offset of the export table and word 56 that of the import table. With
  // both empty, the tables are just their four-byte ends, one right after the other.
  uint32_t exports = img.word(20), imports = img.word(56);
  EXPECT_EQ(img.word(exports), 0u);
  EXPECT_EQ(imports, exports + 4);
  EXPECT_EQ(img.word(imports), 0u);
  ASSERT_TRUE(img.create());
  // Here main is the init routine but is not exported, so the lookup by name must fail.
  EXPECT_EQ(scGet_Symbol(img.instance, "main"), -1);
  EXPECT_EQ(scGet_Symbol(nullptr, "main"), -1);
}

TEST_F(ScryTest, ExportLookup) {
  ScImage img(".data 16\n.exportvar counter 8\n.export f f 4\n.initcode init\ninit:\nRET\nf:\nRET\n");
  ASSERT_TRUE(img.create());
  // For a variable the symbol is its offset in the data area, as declared.
  EXPECT_EQ(scGet_Symbol(img.instance, "counter"), 8);
  int f = scGet_Symbol(img.instance, "f");
  ASSERT_GT(f, 0);
  // For a function the symbol is an offset into the image, where two words stand: the code offset
  // and the number of argument bytes.
  EXPECT_EQ(img.word(static_cast<size_t>(f)), img.labels["f"]);
  EXPECT_EQ(img.word(static_cast<size_t>(f) + 4), 4u);
  EXPECT_EQ(scGet_Symbol(img.instance, "F"), -1);  // names compare with regard to case
  // A variable called as a function with -1 argument bytes runs nothing.
  EXPECT_EQ(scVCall_Instance(img.instance, scGet_Symbol(img.instance, "counter") + 0, -1, nullptr), 0);
}

// Two words of host memory, the source for the icopy record, which copies 8 bytes.
int bound_variable[2] = {0x11223344, 0x55667788};

// Lays out six words of data with one record of each kind and reads them back. The dcopy record
// takes its four bytes from offset 0, so it needs the data record to be applied first.
TEST_F(ScryTest, EveryInitialisationRecordKind) {
  scRegister_External("bound_variable", bound_variable);
  ScImage img(".data 64\n.const k \"xyz\"\n.import bound_variable -1\n"
              ".init data 0 1 2 3 4\n"
              ".init dptr 4 16\n"
              ".init cptr 8 &k\n"
              ".init dcopy 12 0 4\n"
              ".init icopy 16 bound_variable 8\n"
              ".initcode init\ninit:\nRET\n");
  ASSERT_TRUE(img.create()) << scError_Message;
  // Registers 241 and 242 hold the base addresses of the data and constant areas. They are 32 bits
  // wide, so the pointers compared below are cut to 32 bits too.
  const unsigned char *data = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(img.instance->cpu->r[241]));
  const unsigned char *consts = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(img.instance->cpu->r[242]));
  uint32_t w[6];
  memcpy(w, data, sizeof w);
  // The bytes 1 2 3 4 read as one little-endian word.
  EXPECT_EQ(w[0], 0x04030201u);
  // A dptr record stores an absolute address, the data base plus 16, not the bare offset.
  EXPECT_EQ(w[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data + 16)));
  EXPECT_EQ(w[2], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(consts)));
  EXPECT_STREQ(reinterpret_cast<const char *>(consts), "xyz");
  EXPECT_EQ(w[3], 0x04030201u);
  EXPECT_EQ(w[4], 0x11223344u);
  EXPECT_EQ(w[5], 0x55667788u);
  // The slot holds the bound address; a second instance binds it again.
  uint32_t slot = img.word(56) + 16;
  // An import entry begins with its name: 14 letters and a NUL, padded to 16 bytes, which puts the
  // slot 16 bytes into the table. Binding writes into the image buffer itself.
  EXPECT_EQ(img.word(slot), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bound_variable)));
  scInstance *second = scCreate_Instance(img.image(), "");
  ASSERT_TRUE(second);
  EXPECT_EQ(img.word(slot), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bound_variable)));
  // ScImage frees just the instance made by its own create, so the second one is freed by hand.
  scFree_Instance(second);
}

// A record of kind -5 must stop creation with error 255 rather than be skipped, since its length
// and meaning are unknown.
TEST_F(ScryTest, UnknownRecordKindIsAnInternalError) {
  ScImage img(".data 16\n.init raw 0 -5 1 2\n.initcode init\ninit:\nRET\n");
  EXPECT_EQ(img.create(), nullptr);
  EXPECT_EQ(scError_Number, 255);
  EXPECT_STREQ(scError_Message, "Internal compiler error <scCreate_Instance> src/instance (148)");
}

// The message is compared whole, double blank and unlike quote marks included, so a change of
// wording in the runtime shows up here.
TEST_F(ScryTest, UnresolvedImportFailsCreation) {
  ScImage img(".import no_such 0\n.initcode init\ninit:\nRET\n");
  EXPECT_EQ(img.create(), nullptr);
  EXPECT_EQ(scError_Number, 101);
  EXPECT_STREQ(scError_Message, "Runtime error  in :Unresolved reference to `no_such'");
}

// Counts calls across the init and exit routines; the test sets it to 0 first because it is a
// global.
int trace_calls;
int trace_native(int) { return ++trace_calls; }

TEST_F(ScryTest, InitAndExitRoutines) {
  scRegister_External("trace", reinterpret_cast<void *>(trace_native));
  trace_calls = 0;
  ScImage img(".import trace 4\n.initcode init\n.exitcode done\ninit:\nPUSH 1\nCALLEX trace, 4\nRET\n"
              "done:\nPUSH 2\nCALLEX trace, 4\nPUSH 3\nCALLEX trace, 4\nRET\n");
  ASSERT_TRUE(img.create());
  // The init routine has run once by the time creation returns.
  EXPECT_EQ(trace_calls, 1);
  // Freeing runs the exit routine, whose two calls take the count from 1 to 3. The instance is
  // freed here and not left to the destructor so that the count can still be checked.
  scFree_Instance(img.instance);
  // Keeps the destructor of img from freeing the same instance again.
  img.instance = nullptr;
  EXPECT_EQ(trace_calls, 3);
}

// A fault inside the init routine must not leave a half-started instance: creation returns null,
// and the message of the fault stays readable.
TEST_F(ScryTest, FailingInitRoutineFailsCreation) {
  ScImage img(".initcode init\ninit:\nSTI\nRET\n");
  EXPECT_EQ(img.create(), nullptr);
  EXPECT_NE(std::string(scError_Message).find("multitasking violation"), std::string::npos);
}

// Adds a register that nothing has written to the last word of the 32-byte data area, at offset
// 28. The sum is 0 if both start cleared.
TEST_F(ScryTest, CpuBlockStartsCleared) {
  ScImage img(".data 32\n.initcode init\ninit:\nRET\n.export main main 0\nmain:\nMOV r0, r17\nADD r0, [d:28]\nRET\n");
  ASSERT_TRUE(img.create());
  EXPECT_EQ(scCall_Instance(img.instance, scGet_Symbol(img.instance, "main")), 0);
}

TEST_F(ScryTest, LoadScriptChecksTheSizeWord) {
  TempDir dir;
  ScImage img(minimal);
  std::string good = dir.path + "/good.vrm", bad = dir.path + "/bad.vrm";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char *>(img.bytes.data()), img.bytes.size());
  std::ofstream b(bad, std::ios::binary);
  b.write(reinterpret_cast<const char *>(img.bytes.data()), img.bytes.size());
  // Four extra bytes make the file longer than the size word inside it says, which is the one
  // difference from the good file.
  b.write("pad!", 4);
  // Closed by hand because the load below needs the bytes on disk, while the stream object lives
  // on to the end of the test.
  b.close();
  scScript loaded = scLoad_Script(good.c_str());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(memcmp(loaded, img.bytes.data(), img.bytes.size()), 0);
  // The loaded script belongs to the caller and is released with free.
  free(loaded);
  EXPECT_EQ(scLoad_Script(bad.c_str()), nullptr);
  EXPECT_EQ(scLoad_Script((dir.path + "/none.vrm").c_str()), nullptr);
  EXPECT_EQ(scFile_Size(good.c_str()), static_cast<long>(img.bytes.size()));
}

// ---------------------------------------------------------------- hostile images

struct Hostile {
  const char *name;
  // Placed after a 64-byte data directive and before the export and code of main.
  const char *edit;    // assembler lines added to a sound image
  const char *reason;  // a part of the refusal
};

// Values near the top of the 32-bit range test sums that wrap. A chunk length of 0xFFFFFFF8 plus
// the 8 bytes in front gives 0, so a walk that just adds would stay on the same chunk. Others miss
// by little: four bytes written at 62 end at 66, beyond the 64 bytes of data, and a variable at 64
// is the first offset outside.
const Hostile hostile[] = {
    {"size_beyond_length", ".header size 100000", "size word"},
    {"size_below_header", ".header size 40", "size word"},
    {"chunks_outside", ".header chunks 0xFFFFFFF0", "chunk list"},
    {"chunk_length_loops", ".chunk LOOP 0xFFFFFFF8", "runs past the image"},
    {"chunk_past_end", ".chunk LONG 4000", "runs past the image"},
    {"no_end_chunk", ".set 112 0x21444E46", "chunk"},
    {"title_without_nul", ".title \"abc\"\n.set 80 0x41414141", "no NUL"},
    {"exports_outside", ".header exports 0x7FFFFFF0", "export table"},
    {"export_code_outside", ".export bad 4000 0", "export `bad'"},
    {"export_variable_outside", ".exportvar v 64", "export `v'"},
    {"export_args_beyond_stack", ".export big main 8000", "export `big'"},
    {"imports_outside", ".header imports 0xFFFFFFFC", "import table"},
    {"code_outside", ".header code 0xFFFFFF00", "code area"},
    {"code_length_outside", ".header codelen 0x7FFFFFFC", "code area"},
    {"code_misaligned", ".header code 2", "code area"},
    {"init_routine_outside", ".header initcode 4096", "init routine"},
    {"exit_routine_misaligned", ".header exitcode 2", "exit routine"},
    {"consts_outside", ".header constlen 0xFFFFFFF0", "constant area"},
    {"huge_data", ".header datasize 0x7FFFFFFF", "too large"},
    {"huge_stack", ".header stacksize 0xFFFFFFF0", "too large"},
    {"stack_unaligned", ".header stacksize 4002", "stack size"},
    {"stack_too_small", ".header stacksize 4", "stack size"},
    {"inits_outside", ".header inits 0xFFFFFFF8", "initialisation records"},
    {"init_data_past_area", ".init data 62 1 2 3 4", "reaches outside"},
    {"init_pointer_past_area", ".init dptr 62 0", "reaches outside"},
    {"init_const_pointer_past_area", ".init cptr 0 4000", "reaches outside"},
    {"init_copy_past_area", ".init dcopy 0 60 8", "reaches outside"},
    {"init_copy_import_no_slot", ".init raw 0 -4 3 4", "reaches outside"},
    {"init_record_past_image", ".init raw 0 100000", "past the image"},
    {"import_over_header", ".import x 0\n.header imports 8", "import table"},
    {"consts_over_header", ".header consts 8\n.header constlen 8", "constant area overlaps"},
    {"import_over_exports", ".import x 0\n.header imports 116", "overlaps"},
};

class HostileImages : public ScryTest, public ::testing::WithParamInterface<Hostile> {};

// Checks a row three ways: the validator returns 0, its message contains the expected reason, and
// creation fails as well.
TEST_P(HostileImages, AreRefused) {
  scRegister_External("x", nullptr);
  ScImage img(std::string(".data 64\n") + GetParam().edit + "\n.export main main 0\nmain:\nRET\n");
  // An empty vector may have a null data pointer; the validator is then given a valid pointer with
  // length 0.
  const unsigned char *bytes = img.bytes.empty() ? nullptr : img.bytes.data();
  uint32_t length = static_cast<uint32_t>(img.bytes.size());
  std::vector<unsigned char> keep(img.bytes);  // the validator never writes
  EXPECT_EQ(scValidate_Image(bytes ? bytes : reinterpret_cast<const unsigned char *>(""), length), 0);
  EXPECT_NE(std::string(scError_Message).find(GetParam().reason), std::string::npos) << scError_Message;
  EXPECT_EQ(img.bytes, keep);
  // Creation is given no length and has to rely on the size word at offset 12. It is tried only
  // where that word exists and claims no more than the buffer holds, which leaves out the row that
  // claims 100000 bytes.
  if (length >= 72 && img.word(12) <= length) {
    EXPECT_EQ(img.create(), nullptr);
  }
}
// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Image, HostileImages, ::testing::ValuesIn(hostile),
                         [](const auto &info) { return std::string(info.param.name); });

// Tables that binding or a script's writes to its constants would change
// after the check: the import table or the constants laid over the exports.
TEST_F(ScryTest, WritableAreasOverTheExportTableAreRefused) {
  scRegister_External("x", nullptr);
  for (int field : {56, 32}) {  // imports, constants
    // The constant fills 8 bytes, seven letters and a NUL, so there is a real area to lay over the
    // export table.
    ScImage img(".data 64\n.import x 0\n.const k \"abcdefg\"\n.export main main 0\nmain:\nRET\n");
    // The image is accepted before the change, so the later refusal can come only from the patched
    // field.
    ASSERT_EQ(scValidate_Image(img.bytes.data(), static_cast<uint32_t>(img.bytes.size())), 1) << scError_Message;
    uint32_t exports = img.word(20);
    // Writes the export table's offset into the header field, lowest byte first.
    for (int i = 0; i < 4; i++) img.bytes[field + i] = static_cast<unsigned char>(exports >> (8 * i));
    EXPECT_EQ(scValidate_Image(img.bytes.data(), static_cast<uint32_t>(img.bytes.size())), 0) << field;
    EXPECT_NE(std::string(scError_Message).find(field == 56 ? "import table overlaps" : "constant area overlaps"),
              std::string::npos)
        << scError_Message;
    EXPECT_EQ(img.create(), nullptr);
  }
}

TEST_F(ScryTest, NameRunningToTheEndIsRefused) {
  // The constant word contains no zero byte, so a name read from it finds no end.
  ScImage img(".data 64\n.constword k 0x41414141\n.export main main 0\nmain:\nRET\n");
  uint32_t size = static_cast<uint32_t>(img.bytes.size());
  // Points the export table at the last four bytes of the image.
  for (int i = 0; i < 4; i++) img.bytes[20 + i] = static_cast<unsigned char>((size - 4) >> (8 * i));
  EXPECT_EQ(scValidate_Image(img.image(), size), 0);
  EXPECT_NE(std::string(scError_Message).find("without its NUL"), std::string::npos) << scError_Message;
  EXPECT_EQ(img.create(), nullptr);
}

// A data record shorter than a word as the last bytes of the image: the
// check reads no word past them (the buffer is exactly the image).
TEST_F(ScryTest, ShortRecordAtTheEndIsReadInBounds) {
  ScImage img(".data 64\n.export main main 0\nmain:\nRET\n");
  std::vector<unsigned char> bytes(img.bytes);
  const uint32_t records = static_cast<uint32_t>(bytes.size());
  // Two words and one data byte: offset 0, length 1, then 0x55. The nine bytes leave the image
  // ending in the middle of a word.
  for (unsigned char b : {0, 0, 0, 0, 1, 0, 0, 0, 0x55}) bytes.push_back(b);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; i++) {
    // The size word must grow with the image, or the refusal would be for a wrong size and the
    // record would not be reached. Word 36 then points at the new record.
    bytes[12 + i] = static_cast<unsigned char>(size >> (8 * i));
    bytes[36 + i] = static_cast<unsigned char>(records >> (8 * i));
  }
  // A vector may own more memory than it uses. A block of exactly this size lets a memory checker
  // catch a read past the last byte.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
  memcpy(exact.get(), bytes.data(), size);
  EXPECT_EQ(scValidate_Image(exact.get(), size), 0);
  EXPECT_NE(std::string(scError_Message).find("run past the image"), std::string::npos) << scError_Message;
  EXPECT_EQ(scCreate_Instance(exact.get(), ""), nullptr);
}

TEST_F(ScryTest, SoundImageIsAccepted) {
  ScImage img(".data 64\n.export main main 0\nmain:\nRET\n");
  EXPECT_EQ(scValidate_Image(img.image(), static_cast<uint32_t>(img.bytes.size())), 1) << scError_Message;
  // A buffer shorter or longer than the size word claims is refused.
  EXPECT_EQ(scValidate_Image(img.image(), static_cast<uint32_t>(img.bytes.size()) - 4), 0);
  // The buffer grows while the size word keeps its old value, so the two disagree in the other
  // direction.
  img.bytes.resize(img.bytes.size() + 4);
  EXPECT_EQ(scValidate_Image(img.image(), static_cast<uint32_t>(img.bytes.size())), 0);
}

#ifdef SCRY_DEMO_VRM
int stand_in() { return 0; }
// Reads a little-endian word as ScImage::word does, but from a plain vector. The top byte is made
// unsigned before the shift, since shifting a byte of 128 or more by 24 would not fit a signed
// int.
uint32_t img_word(const std::vector<unsigned char> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(ScryTest, DemoAllDeadImageIsAcceptedAndRuns) {
  std::ifstream in(SCRY_DEMO_VRM, std::ios::binary);
  ASSERT_TRUE(in) << SCRY_DEMO_VRM;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(scValidate_Image(bytes.data(), static_cast<uint32_t>(bytes.size())), 1) << scError_Message;
  EXPECT_STREQ(scGet_Title(bytes.data()), "all_dead");
  // The engine's natives it may import are stood in for by one that does nothing.
  for (uint32_t pos = img_word(bytes, 56); bytes[pos];) {
    const char *name = reinterpret_cast<const char *>(&bytes[pos]);
    // A native that is already registered keeps its own function.
    if (!scdictFind(scdictFirst(scExternals), name)) scRegister_External(name, reinterpret_cast<void *>(stand_in));
    // Steps over the name, rounded up to whole words with its NUL, and the two words after it. A
    // name of 5 letters takes (5 + 4) & ~3 = 8 bytes, so the next entry is 16 bytes on. A zero
    // byte where a name would begin ends the loop.
    pos += static_cast<uint32_t>((strlen(name) + 4) & ~size_t(3)) + 8;
  }
  scInstance *i = scCreate_Instance(bytes.data(), "");
  ASSERT_TRUE(i) << scError_Message;
  int entry = scGet_Symbol(i, "vrm_entrypoint");
  ASSERT_NE(entry, -1);
  // The result is ignored; the error number checked next tells whether the run succeeded.
  scCall_Instance(i, entry);
  EXPECT_EQ(scError_Number, 0) << scError_Message;
  scFree_Instance(i);
}
#endif

}  // namespace
