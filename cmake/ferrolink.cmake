# Flags the test programs are compiled with after the build type's own (the
# development tree gives -O1: a test unit compiles in a fraction of its -O2
# time and the tests still run about as fast). The shared precompiled header
# gets them too, since GCC uses it only under the same optimisation.
set(FL_TEST_CXX_FLAGS "" CACHE STRING "Compiler flags of the test programs after the build type's own")
separate_arguments(FL_TEST_CXX_FLAG_LIST UNIX_COMMAND "${FL_TEST_CXX_FLAGS}")

# The test programs share one precompiled header of GoogleTest and the
# standard library, compiled once per build tree. It belongs to a program like
# the tests, so it is compiled with the same position-independence flag.
add_executable(fl_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
target_compile_options(fl_test_pch PRIVATE ${FL_TEST_CXX_FLAG_LIST})
target_link_libraries(fl_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
target_compile_definitions(fl_test_pch PRIVATE
  FL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  FL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_precompile_headers(fl_test_pch PRIVATE
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread>
  <utility> <vector>)

# fl_test(NAME SOURCES... LIBS lib...)
# One GoogleTest program; each test case becomes a CTest test. Tests run with
# their working folder in the build tree and find programs in ${FL_BIN_DIR}.
# Like every target, its sources are compiled as one unit, so GoogleTest is
# compiled once per program.
function(fl_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} fl_base_testing GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${FL_TEST_CXX_FLAG_LIST})
  target_compile_definitions(${name} PRIVATE
    FL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    FL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_precompile_headers(${name} REUSE_FROM fl_test_pch)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# fl_deliverable(TARGET FILE_NAME SOURCES... LIBS ...)
# A shared object the product installs under its own file name
# ("QletUt40.dll"); only extern "C" exports are visible.
function(fl_deliverable target file_name)
  cmake_parse_arguments(D "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${D_SOURCES} ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${D_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${file_name}" SUFFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# fl_fuzz(NAME SOURCES... LIBS lib... CORPUS dir)
# A libFuzzer target for one reader of outside bytes. The source defines
# LLVMFuzzerTestOneInput. In a normal or sanitizer build it becomes
# NAME_replay, a test that feeds every file of the seed corpus to the target
# once, so a crash that was fixed stays fixed. With FL_FUZZ=ON (clang, see
# scripts/fuzz.sh) it becomes the fuzzer NAME itself.
function(fl_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(FL_FUZZ)
    add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${F_CORPUS}\n")
  else()
    add_executable(${name}_replay ${F_SOURCES} ${F_UNPARSED_ARGUMENTS}
                   ${FL_CMAKE_DIR}/fuzz_replay_main.cc)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# fl_allow_sanitizer_entries(DIR)
# clang links its sanitizer runtimes into programs alone, so a shared library
# compiled with clang's sanitizers leaves their entry points (__asan_*,
# __ubsan_*, __sanitizer_cov_*) to the program that loads it. In such a tree
# the libraries of DIR and its subfolders that refuse undefined symbols at
# link time (-Wl,--no-undefined) are linked without that check; the normal
# and GCC sanitizer trees keep it.
function(fl_allow_sanitizer_entries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -Wl,--no-undefined)
      set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    fl_allow_sanitizer_entries(${subdir})
  endforeach()
endfunction()
