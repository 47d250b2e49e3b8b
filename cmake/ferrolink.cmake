# fl_test(NAME SOURCES... LIBS lib...)
# One GoogleTest program; each test case becomes a CTest test. Tests run with
# their working folder in the build tree and find programs in ${FL_BIN_DIR}.
function(fl_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    FL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    FL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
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
