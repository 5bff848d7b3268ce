// scryc: compiles a Scry source into a script image, or compiles one and
// runs an exported function on the runtime, for trying a script from the
// shell.
//   scryc SOURCE -o IMAGE
//   scryc --run FUNCTION SOURCE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scry/scry.h"
#include "scry/scrycomp.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: scryc SOURCE -o IMAGE\n"
          "       scryc --run FUNCTION SOURCE\n");
  return 1;
}

bool readable(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The report of a failed compile: the message and the source line.
void report() {
  fprintf(stderr, "%s\n", scError_Message);
  if (scError_Line[0]) fprintf(stderr, "%s\n", scError_Line);
}

scScript compile(const char *source) {
  if (!readable(source)) {
    fprintf(stderr, "scryc: cannot read %s\n", source);
    return nullptr;
  }
  scScript image = scCompile_File(source);
  if (!image) report();
  return image;
}

// Written beside the target, synced and renamed, so a failure leaves no
// partial image.
bool writeImage(const std::string &path, const unsigned char *bytes, size_t size) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    fprintf(stderr, "scryc: cannot write %s: %s\n", tmp.c_str(), strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  bool ok = done == size && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "scryc: cannot write %s: %s\n", path.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return false;
  }
  // The rename lasts only once the directory that holds it is synced.
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

int run(const char *function, const char *source) {
  scScript image = compile(source);
  if (!image) return 1;
  scInstance *instance = scCreate_Instance(image, "");
  if (!instance) {
    fprintf(stderr, "%s\n", scError_Message);
    free(image);
    return 1;
  }
  int address = scGet_Symbol(instance, function);
  int status = 1;
  if (address == -1) {
    fprintf(stderr, "scryc: `%s' is not exported by %s\n", function, source);
  } else {
    scerrReset();
    int result = scCall_Instance(instance, address);
    if (scError_Number) {
      fprintf(stderr, "%s\n", scError_Message);
    } else {
      printf("%d\n", result);
      status = 0;
    }
  }
  scFree_Instance(instance);
  free(image);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--run") == 0) return run(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[2], "-o") == 0) {
    scScript image = compile(argv[1]);
    if (!image) return 1;
    bool ok = writeImage(argv[3], image, (size_t)scGet_Script_Size(image));
    free(image);
    return ok ? 0 : 1;
  }
  return usage();
}
