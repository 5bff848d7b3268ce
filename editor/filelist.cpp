/*
 * Collects the project's file names by wildcard pattern into sorted lists of upper-case relative
 * paths. list_project_files runs one recursive walk of the tree for each pattern, gathers the
 * names in a vector, then copies them into M_get blocks and sorts the pointers. free_file_list
 * gives those blocks back and leaves the list empty.
 */
#include "editor/filelist.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/gui/igui.h"
#include "kernel/datafile.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

FILE_LIST vrm_files, sound_files, music_files, image_files;

int pattern_matches(const char *pattern, const char *name) {
  if (!*pattern) return !*name;
  if (*pattern == '*') {
    // The star tries every rest of the name, the empty one included. With "*.cel" and "A.CEL" the
    // rest "A.CEL" fails at the dot, then ".CEL" matches.
    for (const char *p = name;; p++) {
      if (pattern_matches(pattern + 1, p)) return 1;
      if (!*p) return 0;
    }
  }
  if (!*name) return 0;
  if (*pattern != '?' && tolower(static_cast<unsigned char>(*pattern)) != tolower(static_cast<unsigned char>(*name)))
    return 0;
  return pattern_matches(pattern + 1, name + 1);
}

namespace {

struct Walk {
  const char *pattern;
  std::vector<std::string> found;
  std::set<std::pair<dev_t, ino_t>> visited;
};

// relative: "" at the project directory, else "FOLDER/" (and deeper).
void walk(Walk &w, const std::string &dir, const std::string &relative) {
  struct stat st;
  // Device and inode identify a folder whatever path led to it, so a link back to a parent ends
  // here instead of recursing forever.
  if (stat(dir.c_str(), &st) != 0 || !w.visited.insert({st.st_dev, st.st_ino}).second) return;
  DIR *d = opendir(dir.c_str());
  if (!d) return;  // a folder that cannot be entered is skipped
  std::vector<std::string> folders, files;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat es;
    if (stat((dir + "/" + name).c_str(), &es) != 0) continue;
    if (S_ISDIR(es.st_mode))
      folders.push_back(name);
    else if (S_ISREG(es.st_mode) && name[0] != '.' && pattern_matches(w.pattern, name.c_str()))
      files.push_back(name);
  }
  closedir(d);
  std::sort(folders.begin(), folders.end());
  for (const std::string &f : folders) walk(w, dir + "/" + f, relative + f + "/");
  for (const std::string &f : files) w.found.push_back(relative + f);
}

}  // namespace

int list_project_files(FILE_LIST *list, const char *const *patterns) {
  // The old pointer is overwritten, so a filled list must go through free_file_list first. With no
  // match the list stays empty and can still be freed.
  list->count = list->fill = 0;
  list->names = nullptr;
  std::vector<std::string> found;
  for (const char *const *p = patterns; *p; p++) {
    // Each pattern starts with an empty visited set; otherwise the second pattern would find every
    // folder already walked.
    Walk w{*p, {}, {}};
    walk(w, resdir[0] ? resdir : ".", "");
    found.insert(found.end(), w.found.begin(), w.found.end());
  }
  if (found.empty()) return 0;
  list->count = static_cast<int>(found.size());
  list->names = static_cast<char **>(M_get(list->count, sizeof(char *)));
  for (const std::string &name : found) {
    char *copy = static_cast<char *>(M_get(static_cast<int>(name.size()) + 1, 1));
    memcpy(copy, name.c_str(), name.size() + 1);
    for (char *c = copy; *c; c++) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    strfixslash(copy);
    list->names[list->fill++] = copy;
  }
  qsort(list->names, static_cast<size_t>(list->count), sizeof(char *), compare_names);
  return 1;
}

void free_file_list(FILE_LIST *list) {
  if (list->names) {
    for (int i = 0; i < list->count; i++) M_free(list->names[i]);
    M_free(list->names);
  }
  list->names = nullptr;
  list->count = list->fill = 0;
}
