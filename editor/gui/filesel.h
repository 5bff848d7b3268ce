// The editor's file selector: the graphics library's file selector with a
// layout of its own, drawn in the dialog look. It takes the name of the
// library's old compatibility function: files that include this header
// define ALLEGRO_NO_COMPATIBILITY before any of the library's headers.
#pragma once
#include <string>
#include <vector>

// Runs the dialog over the display. An empty path starts at the current
// directory. Returns 0 when cancelled or when the chosen path names only a
// directory, else non-zero with the path in the buffer (at most
// FILESEL_PATH_SIZE bytes). With an extension filter (extensions separated
// by ";") only such files are listed, and a name without an extension gets
// the filter's single one.
#define FILESEL_PATH_SIZE 1024
int file_select(const char *message, char *path, const char *extensions);

// The entries of a directory as the selector lists them: folders first,
// each with a trailing "/", then the files; each group sorted without
// regard to case, runs of digits by their value; "." and hidden files left
// out, at most 2048. Returns 0 when the directory cannot be read.
int read_selector_entries(const char *directory, const char *extensions, std::vector<std::string> &entries);
// The selector's order: 1 when a sorts before b.
bool selector_order(const std::string &a, const std::string &b);
