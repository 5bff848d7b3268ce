# The Scry compiler, a library of its own beside the runtime `scry`.
add_library(scrycomp STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sclexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scpreproc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sctypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scemit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scexpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scdecl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scdefine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scinit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scstmt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scwriter.cpp)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/sckernel.cpp)
  target_sources(scrycomp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sckernel.cpp)
endif()
target_link_libraries(scrycomp PUBLIC scry)
