// The editor's save of the resource tables beside the file it loaded.
#include <cstdio>
#include <string>

#include "editor/gui/dialogs.h"
#include "editor/reswrite.h"
#include "editor/safesave.h"
#include "kernel/datafile.h"
#include "orvalib/ilog.h"

std::string loaded_resource_path;

int resource_file_would_change(void) {
  std::string text, fault;
  // Text that cannot be formatted, like a file that cannot be read, counts as a change, so 0 means
  // a byte for byte match.
  if (!format_resource_text(text, fault)) return 1;
  FILE *f = fopen(loaded_resource_path.c_str(), "rb");
  if (!f) return 1;
  std::string old;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) old.append(buffer, n);
  bool failed = ferror(f);
  fclose(f);
  return failed || old != text;
}

int write_resource_file(void) {
  std::string text, fault;
  // The text is made in full before the save begins, so a refused table leaves the old file as it
  // was.
  if (!format_resource_text(text, fault)) {
    ilog_quiet("Not saved: %s\n", fault.c_str());
    alert(-1, -1, "The resource file cannot be saved:", fault.c_str());
    return 0;
  }
  // With no loaded file to go back to, the save goes to resource.txt in resdir.
  std::string path = loaded_resource_path.empty() ? std::string(resdir) + "/resource.txt" : loaded_resource_path;
  std::string error;
  if (!save_with_backup(path, "resource.bak", text, error)) {
    ilog_quiet("Not saved: %s\n", error.c_str());
    alert(-1, -1, "The resource file was not saved:", error.c_str());
    return 0;
  }
  ilog_quiet("Saved %s\n", path.c_str());
  return 1;
}
