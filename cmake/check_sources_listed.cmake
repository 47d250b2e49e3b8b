# cmake -DFL_SOURCE_DIR=... -DFL_LISTED=... -DFL_BENCH_BUILT=ON|OFF -P check_sources_listed.cmake
# Fails, naming each file, when a .cc file of the source tree is a source of
# no target (FL_LISTED, written by the configure step). Build trees inside
# the source folder (build*/) are not part of the tree.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${FL_LISTED} listed)
file(GLOB_RECURSE sources RELATIVE ${FL_SOURCE_DIR} ${FL_SOURCE_DIR}/*.cc)
set(missing "")
foreach(source IN LISTS sources)
  if(source MATCHES "^build" OR source MATCHES "^\\." OR
     (source MATCHES "^bench/" AND NOT FL_BENCH_BUILT))
    continue()
  endif()
  if(NOT "${FL_SOURCE_DIR}/${source}" IN_LIST listed)
    list(APPEND missing ${source})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "these source files are in no CMakeLists.txt; list them with their target:\n  ${text}")
endif()
