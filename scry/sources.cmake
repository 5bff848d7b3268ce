# The runtime's sources, shared by the library and the fuzz project. The
# compiler's sources and sckernel.cpp (which needs the compiler) are not here.
set(SCRY_RUNTIME_SOURCES
  src/scmem.cpp
  src/scdict.cpp
  src/scerror.cpp
  src/sclibrary.cpp
  src/scimage.cpp
  src/scinstance.cpp
  src/scvcpu.cpp
  src/scdispatch.cpp
  src/scstdlib.cpp)
