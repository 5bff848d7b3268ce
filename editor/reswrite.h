// The resource file writer: the resource tables back into the text of
// "resource.txt" (reswrite), and the editor's save of it beside the file it
// loaded (ressave).
#pragma once
#include <string>

#define KERNEL_VERSION "0.68"

// ---- reswrite ----

// Three tabs after a name of at most 7 letters, two after 8 to 15, one after
// 16 or more; buffer holds at least 4 bytes.
void tab_pad(char *buffer, const char *name);

// Whether the resource compiler reads the text back as one word, so that an
// entry can be named by it: not empty, no blank or control character, no "#".
bool resource_word(const char *text);
// Words that start a record or end a frame list in the sequences section: a
// frame sprite of that name would read back as the keyword.
bool sequence_keyword(const char *name);

// Appends one formatted line (of any length) to the text.
void write_line(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The whole file as text. Returns 0 and describes the first entry that the
// resource compiler would refuse or read back differently (a name with a
// blank where one word is read, an empty name, a "#", a reference to a
// deleted entry, a sequence without frames...) in fault; the text is then
// incomplete.
int format_resource_text(std::string &text, std::string &fault);

// ---- ressave ----

// The path of the resource file that the editor loaded (resolved at start-up,
// so that the save lands beside it); empty before.
extern std::string loaded_resource_path;

// Formats the tables and saves them over loaded_resource_path, keeping the
// previous file as "resource.bak" beside it. On any failure it shows an
// alert, leaves every file as it was and returns 0; on success 1.
int write_resource_file(void);

// Whether saving now would change the file on disk.
int resource_file_would_change(void);
