// wendle: reports broken links in conversation page files.
//
// Works on the raw text with plain substring searches and knows only the
// double-quoted tag forms; the engine's own page reader accepts more.
// Prints to standard output and never writes a file.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

const size_t NAME_KEPT = 127;    // longest page name the index keeps
const size_t TARGET_KEPT = 255;  // longest link target, as the engine keeps it

const std::string_view PAGE_MARK = "[page=\"";
const std::string_view END_MARK = "[endpage]";
const std::string_view GOTO_MARK = "[goto=\"";
// Also matches the alternative-target forms (alt_linkto, altlinkto).
const std::string_view LINKTO_MARK = "linkto=\"";
const std::string_view NEXTPAGE_MARK = "[nextpage=\"";

struct PageEntry {
  std::string name;
  bool cut;  // the declared name was longer than the index keeps
};

bool contains(const std::string &line, std::string_view mark) {
  return line.find(mark) != std::string::npos;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = lower(c);
  return out;
}

// The page names in lower case, so that a link is checked in one look-up.
// A cut entry stands for every longer target that starts with the part it
// kept, so those are kept apart.
struct PageSet {
  std::unordered_set<std::string> whole;
  std::unordered_set<std::string> cut;
};

PageSet page_set(const std::vector<PageEntry> &index) {
  PageSet set;
  set.whole.reserve(index.size());
  for (const PageEntry &page : index) (page.cut ? set.cut : set.whole).insert(folded(page.name));
  return set;
}

bool valid_target(std::string_view target, const PageSet &pages) {
  if (same_name(target, "exit")) return true;
  if (target.size() > NAME_KEPT) return pages.cut.count(folded(target.substr(0, NAME_KEPT))) != 0;
  return pages.whole.count(folded(target)) != 0;
}

[[noreturn]] void out_of_memory(const char *message) {
  fputs(message, stdout);
  exit(1);
}

// Reads the whole file as lines of any length. A CR before the line feed
// belongs to the line end, as in DOS text mode. False on a read error.
bool read_lines(FILE *f, std::vector<std::string> &lines) {
  std::string line;
  bool open_line = false;
  int c;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      open_line = false;
    } else {
      line.push_back(static_cast<char>(c));
      open_line = true;
    }
  }
  if (ferror(f)) return false;
  if (open_line) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

int count_pages(const std::vector<std::string> &lines) {
  int pages = 0;
  for (const std::string &line : lines)
    if (contains(line, PAGE_MARK)) pages++;
  return pages;
}

// The name lies between the line's first and last double quote.
int index_pages(const std::vector<std::string> &lines, std::vector<PageEntry> &index) {
  int errors = 0;
  int number = 0;
  for (const std::string &line : lines) {
    number++;
    if (!contains(line, PAGE_MARK)) continue;
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (close == open) {
      printf("No ending quote in page declaration at line %d\n", number);
      errors++;
      continue;
    }
    std::string_view name = std::string_view(line).substr(open + 1, close - open - 1);
    bool cut = name.size() > NAME_KEPT;
    try {
      index.push_back({std::string(name.substr(0, NAME_KEPT)), cut});
    } catch (const std::bad_alloc &) {
      out_of_memory("Out of memory, quitting\n");
    }
  }
  return errors;
}

int check_links(const std::vector<std::string> &lines, const PageSet &index) {
  int errors = 0;
  int number = 0;
  int links = 0;
  for (const std::string &line : lines) {
    number++;
    if (contains(line, PAGE_MARK)) links = 0;
    if (contains(line, END_MARK) && links == 0) {
      printf("Page has no links at line %d\n", number);
      errors++;
    }

    // One link per line; a goto leaves the page but offers no link.
    size_t at;
    if ((at = line.find(GOTO_MARK)) == std::string::npos) {
      if ((at = line.find(LINKTO_MARK)) == std::string::npos)
        at = line.find(NEXTPAGE_MARK);
      if (at == std::string::npos) continue;
      links++;
    }

    size_t open = line.find('"', at);
    size_t close = line.rfind('"');
    if (close == open) {
      printf("No ending quote in link at line %d\n", number);
      errors++;
      continue;
    }
    std::string_view target = std::string_view(line).substr(open + 1, close - open - 1);
    target = target.substr(0, TARGET_KEPT);
    if (!valid_target(target, index)) {
      printf("Page '%.*s' not found in link at line %d\n", static_cast<int>(target.size()),
             target.data(), number);
      errors++;
    }
  }
  return errors;
}

void check_file(const char *name) {
  printf("Checking %s\n", name);
  FILE *f = fopen(name, "r");
  std::vector<std::string> lines;
  bool readable = false;
  if (f) {
    try {
      readable = read_lines(f, lines);
    } catch (const std::bad_alloc &) {
      out_of_memory("Out of memory, quitting\n");
    }
    fclose(f);
  }
  // A directory opens but cannot be read: to the author it is the same fault.
  if (!readable) {
    printf("Cannot open file %s\n", name);
    return;
  }

  int pages = count_pages(lines);
  if (pages == 0) {
    printf("No pages defined!\n");
    return;
  }

  std::vector<PageEntry> index;
  try {
    index.reserve(static_cast<size_t>(pages));
  } catch (const std::bad_alloc &) {
    out_of_memory("Could not allocate page index, quitting\n");
  }

  int errors = index_pages(lines, index);
  try {
    errors += check_links(lines, page_set(index));
  } catch (const std::bad_alloc &) {
    out_of_memory("Out of memory, quitting\n");
  }
  if (errors)
    printf("%d errors found\n", errors);
  else
    printf("No errors\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    printf("NPC link checker\n");
    printf("Syntax: wendle <filenames>\n");
    return 1;
  }
  for (int i = 1; i < argc; i++) check_file(argv[i]);
  return 0;
}
