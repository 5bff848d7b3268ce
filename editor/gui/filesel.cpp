// The library's old file_select of the same name stays out of the way.
#define ALLEGRO_NO_COMPATIBILITY
#include "editor/gui/filesel.h"

#include <allegro.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "editor/gui/dialogs.h"
#include "kernel/bevel.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"

namespace {

// Reading a folder stops at this many entries.
constexpr size_t MAX_ENTRIES = 2048;

// These indices must follow the order of the dialog array in file_select. The two procedures below
// also subtract them from their own object to find the start of the array.
enum { OBJ_FRAME, OBJ_TITLE, OBJ_OK, OBJ_CANCEL, OBJ_PATH, OBJ_LIST };

// The state of the one open selector: the list object reads entries through list_getter, and the
// path object edits edit_path in place. A second selector cannot run at the same time.
std::vector<std::string> entries;
char edit_path[FILESEL_PATH_SIZE];
// Only the caller's pointer is kept, so the string must live as long as the dialog runs.
const char *filter = nullptr;

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool extension_listed(const char *name, const char *extensions) {
  // Without a list every name passes. With one, a name without a dot never does.
  if (!extensions || !*extensions) return true;
  const char *dot = strrchr(name, '.');
  if (!dot) return false;
  std::string list = extensions;
  size_t start = 0;
  // Extensions are listed without their dot, separated by semicolon, comma or blank. For "cel;pcx"
  // and "A.PCX", the first round compares "cel" and the second "pcx", which matches. The last part
  // sets start beyond the size and so ends the loop.
  while (start <= list.size()) {
    size_t end = list.find_first_of(";, ", start);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(start, end - start);
    if (!one.empty() && strcasecmp(one.c_str(), dot + 1) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The folder part of the path, with its trailing "/" ("./" when none).
std::string folder_of(const char *path) {
  // "MAPS/A.CEL" gives "MAPS/", and "A.CEL" gives "./".
  const char *slash = strrchr(path, '/');
  if (!slash) return "./";
  return std::string(path, static_cast<size_t>(slash - path) + 1);
}

// Taking a std::string lets callers build the new text from edit_path itself: it is copied before
// the buffer is written. Text that is too long is cut.
void set_edit_path(const std::string &text) {
  snprintf(edit_path, sizeof edit_path, "%s", text.c_str());
}

void fill_list(DIALOG *dialog) {
  // The folder comes from edit_path, so the path must be set before the list is filled. A failed
  // read leaves entries empty.
  if (!read_selector_entries(folder_of(edit_path).c_str(), filter, entries))
    bevel_alert("Disk error", nullptr, nullptr, "OK", nullptr, 13, 0);
  // Selection and scroll position go back to the top, since the old ones may lie past the end of
  // the new list.
  dialog[OBJ_LIST].d1 = 0;
  dialog[OBJ_LIST].d2 = 0;
}

// Enters a folder: a trailing separator, the list filled again.
void enter_folder(DIALOG *dialog, const std::string &folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  set_edit_path(path);
  // Puts the text cursor at the end of the new path.
  dialog[OBJ_PATH].d2 = static_cast<int>(strlen(edit_path));
  fill_list(dialog);
}

const char *list_getter(int index, int *size) {
  // The list object asks for the number of entries with a negative index and expects it in size.
  if (index < 0) {
    if (size) *size = static_cast<int>(entries.size());
    return nullptr;
  }
  if (static_cast<size_t>(index) >= entries.size()) return "";
  return entries[static_cast<size_t>(index)].c_str();
}

int path_proc(int msg, DIALOG *d, int c) {
  if (msg == MSG_CHAR && ((c >> 8) == KEY_ENTER || (c >> 8) == KEY_ENTER_PAD)) {
    DIALOG *dialog = d - OBJ_PATH;
    size_t length = strlen(edit_path);
    // An empty path or one ending in a colon gets "./", so that it names a folder and is entered
    // below.
    if (length == 0 || edit_path[length - 1] == ':') {
      set_edit_path(std::string(edit_path) + "./");
      d->d2 = static_cast<int>(strlen(edit_path));
    }
    // ENTER on a folder opens it and keeps the dialog up. Anything else closes the dialog, and
    // file_select then takes the path as the choice.
    if (is_directory(edit_path)) {
      enter_folder(dialog, edit_path);
      return D_REDRAW | D_USED_CHAR;
    }
    return D_CLOSE | D_USED_CHAR;
  }
  return d_bevel_edit_proc(msg, d, c);
}

int list_proc(int msg, DIALOG *d, int c) {
  int before = d->d1;
  int result = d_bevel_list_proc(msg, d, c);
  DIALOG *dialog = d - OBJ_LIST;
  bool have = d->d1 >= 0 && static_cast<size_t>(d->d1) < entries.size();
  // A click counts even when the selection stays the same: after filling, entry 0 is already
  // selected, so clicking it would otherwise not reach the path.
  if (have && (d->d1 != before || msg == MSG_CLICK)) {
    // The chosen entry replaces the file part of the path.
    const std::string &entry = entries[static_cast<size_t>(d->d1)];
    // Folders do not go into the path on selection; they are entered only by the close request
    // handled below.
    if (entry.back() != '/') {
      set_edit_path(folder_of(edit_path) + entry);
      dialog[OBJ_PATH].d2 = static_cast<int>(strlen(edit_path));
      object_message(&dialog[OBJ_PATH], MSG_DRAW, 0);
    }
  }
  // A close request on a folder is turned into entering it, with D_CLOSE removed so that the
  // dialog stays. On a file it passes through and ends the dialog.
  if ((result & D_CLOSE) && have) {
    const std::string &entry = entries[static_cast<size_t>(d->d1)];
    if (entry.back() == '/') {
      std::string folder = folder_of(edit_path);
      folder += entry;
      // "x/../" is shown as the folder it names.
      char resolved[PATH_MAX];
      // From "MAPS/", the entry "../" gives "MAPS/../", which realpath turns into the parent's
      // full path without a trailing slash; enter_folder adds that again. If it fails, the
      // unresolved path is used.
      if (realpath(folder.c_str(), resolved)) folder = resolved;
      // This refills entries, so the reference entry must not be used afterwards.
      enter_folder(dialog, folder);
      return (result & ~D_CLOSE) | D_REDRAW;
    }
  }
  return result;
}

// Compares two names as the selector sorts them.
int natural_compare(const char *a, const char *b) {
  while (*a && *b) {
    // Runs of digits compare by value: "MAP2" comes before "MAP10", because after leading zeros
    // the run "2" is shorter than "10". Runs of equal length compare digit by digit, so no number
    // is converted and long ones cannot overflow.
    if (isdigit(static_cast<unsigned char>(*a)) && isdigit(static_cast<unsigned char>(*b))) {
      while (*a == '0') a++;
      while (*b == '0') b++;
      const char *ea = a, *eb = b;
      while (isdigit(static_cast<unsigned char>(*ea))) ea++;
      while (isdigit(static_cast<unsigned char>(*eb))) eb++;
      if (ea - a != eb - b) return (ea - a) < (eb - b) ? -1 : 1;
      int order = strncmp(a, b, static_cast<size_t>(ea - a));
      if (order) return order;
      a = ea;
      b = eb;
      continue;
    }
    int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    a++;
    b++;
  }
  // When one name is the beginning of the other, the shorter one comes first.
  return *a ? 1 : *b ? -1 : 0;
}

}  // namespace

bool selector_order(const std::string &a, const std::string &b) {
  bool folder_a = !a.empty() && a.back() == '/', folder_b = !b.empty() && b.back() == '/';
  // Folders, known by their trailing "/", come before files whatever their names.
  if (folder_a != folder_b) return folder_a;
  return natural_compare(a.c_str(), b.c_str()) < 0;
}

int read_selector_entries(const char *directory, const char *extensions, std::vector<std::string> &out) {
  // Cleared before the open, so a folder that cannot be read returns 0 with an empty list.
  out.clear();
  DIR *d = opendir(directory && *directory ? directory : ".");
  if (!d) return 0;
  std::string base = directory && *directory ? directory : ".";
  if (base.back() != '/') base += '/';
  while (struct dirent *e = readdir(d)) {
    if (out.size() >= MAX_ENTRIES) break;
    std::string name = e->d_name;
    // Only "." is dropped. ".." stays as "../", the way up, and hidden folders are listed while
    // hidden files are not.
    if (name == ".") continue;
    if (is_directory(base + name)) {
      out.push_back(name + "/");
    } else if (name[0] != '.' && extension_listed(name.c_str(), extensions)) {
      out.push_back(name);
    }
  }
  closedir(d);
  std::sort(out.begin(), out.end(), selector_order);
  return 1;
}

int file_select(const char *message, char *path, const char *extensions) {
  // The array is static and keeps its changes between calls, so titles, path and cursor are set
  // anew each time and the position is put back after the dialog.
  static DIALOG dialog[] = {
      {d_bevel_panel_proc, 0, 0, 304, 153, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {d_bevel_ctext_proc, 152, 8, 1, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
      {d_bevel_button_proc, 208, 100, 80, 16, 0, 0, 0, D_EXIT, 0, 0, const_cast<char *>("OK"), nullptr, nullptr},
      {d_bevel_button_proc, 208, 122, 80, 16, 0, 0, 27, D_EXIT, 0, 0, const_cast<char *>("Cancel"), nullptr,
       nullptr},
      {path_proc, 16, 21, 272, 11, 0, 0, 0, 0, FILESEL_PATH_SIZE - 1, 0, nullptr, nullptr, nullptr},
      {list_proc, 16, 39, 176, 99, 0, 0, 0, D_EXIT, 0, 0, reinterpret_cast<void *>(list_getter), nullptr,
       nullptr},
      {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
  };
  filter = extensions;
  if (!path[0]) {
    // Two bytes smaller than edit_path, which leaves room for the added "/".
    char cwd[FILESEL_PATH_SIZE - 2];
    if (getcwd(cwd, sizeof cwd))
      set_edit_path(std::string(cwd) + "/");
    else
      set_edit_path("./");
  } else {
    set_edit_path(path);
  }
  dialog[OBJ_TITLE].dp = const_cast<char *>(message);
  dialog[OBJ_PATH].dp = edit_path;
  dialog[OBJ_PATH].d2 = static_cast<int>(strlen(edit_path));
  // Needs filter and edit_path, both set above.
  fill_list(dialog);

  // Typed-ahead keys and a mouse button still held would otherwise act on the new dialog.
  clear_keybuf();
  while (mouse_b) rest(1);
  // Positions are relative to the dialog until it is centred.
  int saved_x = dialog[0].x, saved_y = dialog[0].y;
  centre_dialog(dialog);
  set_dialog_color(dialog, gui_fg_color, gui_bg_color);
  int closed_by = bevel_popup_dialog(dialog, OBJ_PATH);
  position_dialog(dialog, saved_x, saved_y);
  entries.clear();

  if (closed_by == OBJ_CANCEL || closed_by < 0) return 0;
  std::string chosen = edit_path;
  // A folder is not a file choice and counts as cancelled.
  if (chosen.empty() || chosen.back() == '/' || is_directory(chosen)) return 0;
  // Only a single extension can be a default: with "cel", the name "A" becomes "A.cel". The dot is
  // searched after the last slash, so "V1.2/A" gets the extension too.
  if (extensions && *extensions && !strchr(extensions, ';') && !strchr(extensions, ',')) {
    const char *name = strrchr(chosen.c_str(), '/');
    if (!strchr(name ? name : chosen.c_str(), '.')) chosen += std::string(".") + extensions;
  }
  // On success up to FILESEL_PATH_SIZE bytes are written, so path needs that room. On cancel it is
  // left unchanged.
  snprintf(path, FILESEL_PATH_SIZE, "%s", chosen.c_str());
  return 1;
}

void select_file(int x, int y, const char *title, int size, char *buffer) {
  (void)x;
  (void)y;
  char path[1024];
  snprintf(path, sizeof path, "%s", buffer);
  // The editor's own mouse pointer is switched off while the library's pointer is shown for the
  // selector; both are switched back at the end.
  Set_MousePointer(0);
  if (display_bitmap) show_mouse(display_bitmap);
  // The null filter shows files of every extension and adds none to a typed name.
  if (file_select(title, path, nullptr)) {
    ilog_quiet("old filename = %s\n", path);
    strip_resdir(path);
    ilog_quiet("new filename = %s\n", path);
    // At most size - 1 characters, so that the end fits in the buffer.
    if (size > 0) {
      strncpy(buffer, path, static_cast<size_t>(size - 1));
      buffer[size - 1] = '\0';
    }
  } else if (size > 0) {
    buffer[0] = '\0';
  }
  show_mouse(nullptr);
  Set_MousePointer(1);
  Show_Swapscreen();
}
