# Every source file is named in a CMakeLists.txt: nothing is globbed, so a
# file that no list names is never compiled and its tests never run. The
# configure step writes the sources of every target to listed_sources.txt;
# the test every_source_listed fails when a .cc file of the tree is missing
# from it (the benchmarks count only in a tree that builds them).
function(fl_collect_sources dir out)
  set(text "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      string(APPEND text "${source}\n")
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    fl_collect_sources(${subdir} subtext)
    string(APPEND text "${subtext}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

fl_collect_sources(${CMAKE_SOURCE_DIR} FL_LISTED_SOURCES)
file(WRITE ${CMAKE_BINARY_DIR}/listed_sources.txt "${FL_LISTED_SOURCES}")
if(FL_BENCH AND NOT FL_SANITIZE)
  set(FL_BENCH_BUILT ON)
else()
  set(FL_BENCH_BUILT OFF)
endif()
add_test(NAME build.every_source_listed
  COMMAND ${CMAKE_COMMAND} -DFL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DFL_LISTED=${CMAKE_BINARY_DIR}/listed_sources.txt -DFL_BENCH_BUILT=${FL_BENCH_BUILT}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_sources_listed.cmake)
