// wendle run black-box: each case in a fresh directory, standard input closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

using namespace std::string_literals;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

using Outcome = ProgramRun;

// Runs the link checker as a separate program on small conversation files and compares all it
// prints with the expected text. Most tests hand a table of cases to run_cases, which writes a
// case's files into a new directory, takes a snapshot, runs the program there and then compares
// signal, status, both outputs and a second snapshot. The usage test calls run_wendle itself,
// because it expects status 1 and run_cases insists on 0. File arguments are relative names, so
// the program has to run inside the case's directory and repeats them unchanged in its output.
Outcome run_wendle(const TempDir &dir, std::vector<std::string> args) {
  return run_program(WENDLE_PATH, dir.path, args);
}

// Every regular file below the directory with its bytes.
std::map<std::string, std::string> snapshot(const TempDir &dir) {
  // Keys are paths relative to the directory, so two snapshots of one directory can be compared as
  // plain maps.
  std::map<std::string, std::string> files;
  for (auto &e : std::filesystem::recursive_directory_iterator(dir.path)) {
    std::string rel = std::filesystem::relative(e.path(), dir.path).string();
    // Directories are entered as well, with a marker in place of bytes, so a directory that the
    // program created or removed changes the map too.
    files[rel] = e.is_regular_file() ? dir.read(rel) : "<dir>";
  }
  return files;
}

// One run of the checker: the files to lay out, the arguments in order, and the whole of standard
// output, not a part of it. The first field serves only to name the case in a failure.
struct Case {
  const char *what;
  Files files;
  std::vector<std::string> args;
  std::string out;
};

// Runs each case in its own directory; the tool must end normally with
// status 0, print exactly the expected text, and leave every file as it was.
void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // The trace lasts until the end of this turn of the loop, so a failed check below names the
    // case it belongs to.
    SCOPED_TRACE(c.what);
    // A directory per case lets the tables use talk.txt again and again without one case seeing
    // another's files.
    TempDir dir;
    for (auto &[name, bytes] : c.files) dir.write(name, bytes);
    // Taken after the writes and before the run, so that any difference found later comes from the
    // program.
    auto before = snapshot(dir);
    Outcome r = run_wendle(dir, c.args);
    EXPECT_EQ(r.signal, 0);
    // Status 0 is wanted even where the output ends in "errors found": faults in a conversation
    // are told in the text alone and do not show in the exit status.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // Comparing the maps covers names and contents together, so a changed, added or deleted entry
    // fails alike.
    EXPECT_EQ(snapshot(dir), before) << "a file was changed or created";
  }
}

}  // namespace

// A conversation file lies ready in the directory to show that the program does not look for files
// by itself. The usage text is expected on standard output.
TEST(Wendle, WithoutFileNamesPrintsUsageAndExitsOne) {
  TempDir dir;
  dir.write("talk.txt", "[page=\"start\"]\n");
  Outcome r = run_wendle(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "NPC link checker\nSyntax: wendle <filenames>\n");
}

TEST(Wendle, ChecksPagesAndLinks) {
  run_cases({
      {"links to declared pages and to exit, in any capitals",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "Hello there.\n"
         "[link=\"Who are you?\"]\n"
         "[linkto=\"WHO\"]\n"
         "[link=\"Bye\"]\n"
         "[linkto=\"Exit\"]\n"
         "[endpage]\n"
         "[page=\"Who\"]\n"
         "[if=\"met\"][nextpage=\"start\"]\n"
         "[endpage]\n"
         "[page=\"two words\"]\n"
         "[linkto=\"Two Words\"]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nNo errors\n"},

      {"no page declared: bare and capitalised page tags are not searched",
       {{"talk.txt",
         "Some text\n"
         "[page=start]\n"
         "[PAGE=\"other\"]\n"
         "[linkto=\"nowhere\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nNo pages defined!\n"},

      {"a page left only by goto has no links at its end",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[goto=\"other\"]\n"
         "[endpage]\n"
         "[page=\"other\"]\n"
         "[linkto=\"exit\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nPage has no links at line 3\n1 errors found\n"},

      {"every kind of link names a missing page",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[goto=\"lost\"]\n"
         "[linkto=\"nowhere\"]\n"
         "[alt_linkto=\"later\"]\n"
         "[altlinkto=\"start\"]\n"
         "[nextpage=\"gone\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\n"
       "Page 'lost' not found in link at line 2\n"
       "Page 'nowhere' not found in link at line 3\n"
       "Page 'later' not found in link at line 4\n"
       "Page 'gone' not found in link at line 6\n"
       "4 errors found\n"},

      {"of a goto and a linkto on one line only the goto counts and is tested",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[linkto=\"nowhere\"][goto=\"start\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nPage has no links at line 3\n1 errors found\n"},

      {"an alternative target alone is a link",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[altlinkto=\"start\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nNo errors\n"},

      {"a page declaration without closing quote declares nothing",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[linkto=\"broken\"]\n"
         "[endpage]\n"
         "[page=\"broken\n"
         "[linkto=\"exit\"]\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\n"
       "No ending quote in page declaration at line 4\n"
       "Page 'broken' not found in link at line 2\n"
       "2 errors found\n"},

      {"a link without closing quote still counts as a link",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[linkto=\"exit\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nNo ending quote in link at line 2\n1 errors found\n"},

      {"the link count starts afresh with each page",
       {{"talk.txt",
         "[page=\"start\"]\n"
         "[linkto=\"second\"]\n"
         "[endpage]\n"
         "[page=\"second\"]\n"
         "Nothing to choose.\n"
         "[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nPage has no links at line 6\n1 errors found\n"},
  });
}

TEST(Wendle, HandlesFilesOneAfterTheOther) {
  // The file under pages is there to make "pages" a directory, which the last case then passes as
  // if it were a file.
  Files files = {
      {"good.txt", "[page=\"start\"]\n[linkto=\"exit\"]\n[endpage]\n"},
      {"bad.txt", "[page=\"start\"]\n[linkto=\"a\"]\n[linkto=\"b\"]\n[endpage]\n"},
      {"plain.txt", "no tags at all\n"},
      {"pages/inner.txt", "[page=\"start\"]\n"},
  };
  // Naming bad.txt twice must give 2 errors both times; a count carried over would show 4 at the
  // second. The unopenable names get their message without ending the run, and the files after
  // them are still checked.
  run_cases({
      {"each file has its own page index and error count",
       files,
       {"bad.txt", "good.txt", "bad.txt"},
       "Checking bad.txt\n"
       "Page 'a' not found in link at line 2\n"
       "Page 'b' not found in link at line 3\n"
       "2 errors found\n"
       "Checking good.txt\n"
       "No errors\n"
       "Checking bad.txt\n"
       "Page 'a' not found in link at line 2\n"
       "Page 'b' not found in link at line 3\n"
       "2 errors found\n"},

      {"pages of one file are unknown in the next",
       {{"one.txt", "[page=\"shared\"]\n[linkto=\"exit\"]\n"},
        {"two.txt", "[page=\"start\"]\n[linkto=\"shared\"]\n"}},
       {"one.txt", "two.txt"},
       "Checking one.txt\nNo errors\n"
       "Checking two.txt\nPage 'shared' not found in link at line 2\n1 errors found\n"},

      {"a missing file and a directory are reported and skipped",
       files,
       {"missing.txt", "good.txt", "pages", "plain.txt"},
       "Checking missing.txt\nCannot open file missing.txt\n"
       "Checking good.txt\nNo errors\n"
       "Checking pages\nCannot open file pages\n"
       "Checking plain.txt\nNo pages defined!\n"},
  });
}

TEST(Wendle, OddInput) {
  std::string long_text(5000, 'x');
  // Longer than the report shows: of the 300 characters, 255 are expected in the message.
  std::string long_target(300, 't');
  // The page is linked once by all 200 characters and once by the first 127. Only the short link
  // may fail, so a cut name must not count as a match.
  std::string long_name(200, 'n');
  run_cases({
      {"an empty file", {{"talk.txt", ""}}, {"talk.txt"}, "Checking talk.txt\nNo pages defined!\n"},

      {"a page mark at the very end without quote or line feed",
       {{"talk.txt", "[page=\""}},
       {"talk.txt"},
       "Checking talk.txt\nNo ending quote in page declaration at line 1\n1 errors found\n"},

      {"a link mark at the very end without quote or line feed",
       {{"talk.txt", "[page=\"start\"]\n[nextpage=\""}},
       {"talk.txt"},
       "Checking talk.txt\nNo ending quote in link at line 2\n1 errors found\n"},

      {"CRLF lines and no final line feed",
       {{"talk.txt", "[page=\"start\"]\r\n[linkto=\"nowhere\"]\r\n\r\n[page=\"empty\"]\r\n[endpage]"}},
       {"talk.txt"},
       "Checking talk.txt\n"
       "Page 'nowhere' not found in link at line 2\n"
       "Page has no links at line 5\n"
       "2 errors found\n"},

      {"a long line is one line, and its link is found",
       {{"talk.txt", "[page=\"start\"]\n" + long_text + "[linkto=\"nowhere\"]" + long_text +
                         "\n[endpage]\n[page=\"next\"]\n[endpage]\n"}},
       {"talk.txt"},
       "Checking talk.txt\n"
       "Page 'nowhere' not found in link at line 2\n"
       "Page has no links at line 5\n"
       "2 errors found\n"},

      {"a long link target is cut in the report",
       {{"talk.txt", "[page=\"start\"]\n[linkto=\"" + long_target + "\"]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nPage '" + std::string(255, 't') + "' not found in link at line 2\n" +
           "1 errors found\n"},

      {"a long page name is still found by its whole name, not by the part kept",
       {{"talk.txt", "[page=\"" + long_name + "\"]\n" +
                         "[linkto=\"" + long_name + "\"]\n" +
                         "[linkto=\"" + std::string(127, 'n') + "\"]\n"}},
       {"talk.txt"},
       "Checking talk.txt\nPage '" + std::string(127, 'n') + "' not found in link at line 3\n" +
           "1 errors found\n"},

      {"binary bytes in a line",
       {{"talk.txt", "[page=\"start\"]\n\0\xff\x01[linkto=\"nowhere\"]\n"s}},
       {"talk.txt"},
       "Checking talk.txt\nPage 'nowhere' not found in link at line 2\n1 errors found\n"},
  });
}
