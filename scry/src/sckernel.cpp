// The "Kernel" header and natives: the library's own interface for scripts.
// It names the compile entry points, so the compiler's library builds this
// file; the runtime library alone does not.
#include "scry/src/scinternal.h"
#include "scry/src/scnatives.h"

// The compile entry points, from the compiler.
scScript scCompile_File(const char *file_name);
scScript scCompile_Text(const char *text);

namespace {

template <typename F>
void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

}  // namespace

void scRegister_Kernel(void) {
  scRegister_Header("Kernel", scheader_Kernel);
  const struct {
    const char *name;
    void *address;
  } natives[] = {
      {"scCreate_Instance", fn(scCreate_Instance)},
      {"scFork_Instance", fn(scFork_Instance)},
      {"scFree_Instance", fn(scFree_Instance)},
      {"scCompile_File", fn(scCompile_File)},
      {"scCompile_Text", fn(scCompile_Text)},
      {"scLoad_Script", fn(scLoad_Script)},
      {"scGet_This", fn(scGet_This)},
      {"scGet_Forked", fn(scGet_Forked)},
      {"scGet_Actual_Forked", fn(scGet_Actual_Forked)},
      {"scPause_Instance", fn(scPause_Instance)},
      {"scKill_Instance", fn(scKill_Instance)},
      {"scKill_Forked_Instances", fn(scKill_Forked_Instances)},
      {"scGet_Script_Size", fn(scGet_Script_Size)},
      {"scCall_Instance", fn(scCall_Instance)},
      {"scVCall_Instance", fn(scVCall_Instance)},
      {"scStart_Instance", fn(scStart_Instance)},
      {"scGet_Symbol", fn(scGet_Symbol)},
      {"scLaunch_Instance", fn(scLaunch_Instance)},
      {"scSet_Priority", fn(scSet_Priority)},
      {"scGet_Priority", fn(scGet_Priority)},
      {"scGet_Title", fn(scGet_Title)},
      {"scGet_Author", fn(scGet_Author)},
      {"scGet_Instance_Title", fn(scGet_Instance_Title)},
  };
  for (const auto &n : natives) scRegister_External(n.name, n.address);
}
