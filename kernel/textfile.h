// A whole text file in memory, split into lines at its line feeds.
#pragma once

struct TEXTFILE {
  int length;     // bytes of the file; 0 when nothing is loaded
  char *text;     // the bytes, each line feed turned into a string end
  int lines;      // 1 + the number of line feeds; 0 when nothing is loaded
  char **line;    // line[i] points at the first character of line i
};

TEXTFILE *TF_init(TEXTFILE *tf);
void TF_load(TEXTFILE *tf, const char *name);
void TF_free(TEXTFILE *tf);
