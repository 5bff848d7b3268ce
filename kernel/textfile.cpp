// Text files: a whole file in one block, split into lines by
// turning every line feed into a string end, with a table of line starts.
#include "kernel/textfile.h"

#include <cstring>
#include <string>

#include "kernel/datafile.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

TEXTFILE *TF_init(TEXTFILE *tf) {
  if (!tf) return tf;
  tf->length = 0;
  tf->text = nullptr;
  tf->lines = 0;
  tf->line = nullptr;
  return tf;
}

void TF_load(TEXTFILE *tf, const char *name) {
  // Room for the longest name loadfile may build: the project directory, a
  // slash and the name. (A null name stops in loadfile with its own message.)
  std::string path((name ? strlen(name) : 0) + sizeof resdir + 2, '\0');
  if (!loadfile(name, path.data())) Panic("Could not open text file:", name);

  IFILE *f = iopen(path.c_str());
  int length = ilength(f);
  char *text = static_cast<char *>(M_get(1, length + 1));  // zeroed: ends the text
  iread(text, length, f);
  iclose(f);

  // Counted over the length, not up to a string end: a byte 0 inside the
  // file does not hide the lines after it.
  int feeds = 0;
  for (int i = 0; i < length; i++)
    if (text[i] == '\n') feeds++;

  int lines = feeds + 1;
  char **line = static_cast<char **>(M_get(lines, sizeof(char *)));
  line[0] = text;
  int next = 1;
  for (int i = 0; i < length; i++)
    if (text[i] == '\n') {
      text[i] = '\0';
      line[next++] = text + i + 1;
    }

  tf->length = length;
  tf->text = text;
  tf->lines = lines;
  tf->line = line;
}

// The pointers are left as they are: the counts say that nothing is loaded,
// so a second TF_free does nothing. An empty file's one-byte text block is
// therefore not freed here (its length is 0).
void TF_free(TEXTFILE *tf) {
  if (!tf) return;
  if (tf->length != 0) {
    if (tf->text) M_free(tf->text);
    tf->length = 0;
  }
  if (tf->lines != 0) {
    if (tf->line) M_free(tf->line);
    tf->lines = 0;
  }
}
