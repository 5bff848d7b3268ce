// Sorted lists of the project's files by pattern, made once at start-up
// for the pages' file choosers.
#pragma once

struct FILE_LIST {
  int count;
  int fill;      // used while the list is filled
  char **names;  // count + 1 slots, owned; upper case, "/" between folders
};

extern FILE_LIST vrm_files, sound_files, music_files, image_files;

// Walks the project directory and every folder below it for files matching
// any of the patterns ("*.cel"; letters compared without regard to case)
// and fills the list, sorted without regard to case. A file in the project
// directory itself is named without a folder; one below as "FOLDER/NAME".
// Hidden files are left out; a folder reached twice (through a link) is
// walked once. Returns 1 when a file matched, else 0 (an empty list).
int list_project_files(FILE_LIST *list, const char *const *patterns);
void free_file_list(FILE_LIST *list);

// Whether a file name matches a pattern of "*" and "?" without regard to case.
int pattern_matches(const char *pattern, const char *name);
