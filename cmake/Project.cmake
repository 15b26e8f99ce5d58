# Shared settings for every target of the project.
set(MORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# The pools hand blocks back through the sized global delete, which clang 14 declares only on request.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # The null and alignment checks doubled the instrumented build's compile time. The address sanitizer
  # already stops at every null dereference with a report, and the byte readers copy bytes rather than
  # cast pointers, so misaligned loads do not arise.
  add_compile_options(-fno-sanitize=null,alignment)
  # UBSan's dynamic-type check cost an eighth of the engine's compile time and a type lookup at every
  # member access through a polymorphic type; ASan still stops at calls on freed objects.
  add_compile_options(-fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # Line tables are all a sanitizer report needs; full debug information doubles compile and link time.
  add_compile_options(-g1)
endif()

# Unity builds: the engine library and the test programs compile their sources in batches of up to
# MORVANE_UNITY_BATCH files, one translation unit per batch. On by default in every kind of build, so
# that the program a user builds is made of the translation units CI compiles.
# scripts/check-includes.sh compiles every file on its own, as no build does any more. scripts/unity_groups.py batches the files of one folder so that no two in a batch
# declare the same file-local name; a test per target (Build.UnityBatches:<target>) fails once an edit makes two files
# of one batch clash, and re-running cmake rebatches. Generated sources compile alone.
option(MORVANE_UNITY_BUILD "Compile the engine and the tests in unity batches" ON)
# Every batch parses the engine headers it needs again (a third of a test batch's time): 24 files
# leave most folders one or two batches. An existing build folder keeps the size it was made with.
set(MORVANE_UNITY_BATCH 24 CACHE STRING "Most source files in one unity batch")
# The sanitizer build links large programs; lld links them in a fraction of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" MORVANE_HAVE_LLD)
if(MORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# The engine's own files share most of their headers; its batches may differ from the others'.
set(MORVANE_ENGINE_UNITY_BATCH 24 CACHE STRING "Most engine source files in one unity batch")
if(MORVANE_UNITY_BUILD)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # A version manager's shim in PATH costs about a CPU-second per start, and configuring starts
  # python once per unity target (the batch checks once more each): run the interpreter it stands for.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE _python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND EXISTS "${_python}")
    set(Python3_EXECUTABLE "${_python}")
  endif()
endif()

function(morvane_unity target)
  if(NOT MORVANE_UNITY_BUILD)
    return()
  endif()
  set(_batch ${MORVANE_UNITY_BATCH})
  if(target STREQUAL "tabulon")
    set(_batch ${MORVANE_ENGINE_UNITY_BATCH})
  endif()
  get_target_property(_srcs ${target} SOURCES)
  set(_files "")
  foreach(_s IN LISTS _srcs)
    get_filename_component(_abs "${_s}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(_abs MATCHES "\\.cpp$" AND NOT _abs MATCHES "^${CMAKE_BINARY_DIR}/" AND EXISTS "${_abs}")
      list(APPEND _files "${_abs}")
    endif()
  endforeach()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py ${_batch} ${_files}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "scripts/unity_groups.py failed for ${target}")
  endif()
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_layout "")
  foreach(_l IN LISTS _lines)
    if(_l MATCHES "^([A-Za-z0-9_]+) (.*)$")
      set_source_files_properties("${CMAKE_MATCH_2}" PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
      list(APPEND _layout "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_property(TARGET ${target} PROPERTY MORVANE_UNITY_LAYOUT "${_layout}")
  set_property(TARGET ${target} PROPERTY MORVANE_UNITY_BATCH_SIZE ${_batch})
  set_property(GLOBAL APPEND PROPERTY MORVANE_UNITY_TARGETS ${target})
endfunction()

# Adds the batch check of every unity target (called once the tests are enabled).
function(morvane_unity_checks)
  get_property(_targets GLOBAL PROPERTY MORVANE_UNITY_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_layout ${_t} MORVANE_UNITY_LAYOUT)
    get_target_property(_batch ${_t} MORVANE_UNITY_BATCH_SIZE)
    add_test(NAME "Build.UnityBatches:${_t}"
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py --check ${_batch} ${_layout})
  endforeach()
endfunction()

# morvane_library(<name> <folder>): one static library per source folder; sources are
# every .cpp in the folder, headers are included as "folder/file.h" from the root.
function(morvane_library name)
  cmake_parse_arguments(ML "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_x IN LISTS ML_EXCLUDE)
    list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_x})
  endforeach()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    set(_scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${name} ${_scope} ${PROJECT_SOURCE_DIR})
  if(_srcs)
    target_compile_options(${name} PRIVATE ${MORVANE_WARNINGS})
    morvane_unity(${name})
  endif()
  if(ML_DEPS)
    target_link_libraries(${name} ${_scope} ${ML_DEPS})
  endif()
endfunction()

# morvane_test(<name> DEPS ...): one GoogleTest executable per test folder. CTest runs each program
# once, as one test: a process per test case cost more CPU than all the tests themselves (sanitizer
# start-up and leak check of a large binary). MORVANE_CTEST_PER_TEST=ON lists every case in CTest.
option(MORVANE_CTEST_PER_TEST "Register every GoogleTest case as its own CTest test" OFF)
function(morvane_test name)
  cmake_parse_arguments(MT "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  if(MORVANE_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
  endif()
  if("tabulon" IN_LIST MT_DEPS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/process_slots_check.cpp)
  endif()
  morvane_unity(${name})
  target_compile_options(${name} PRIVATE ${MORVANE_WARNINGS})
  if(MORVANE_SANITIZE)
    # Test code is mostly GoogleTest macros: optimising it, giving it line tables or instrumenting it
    # costs four fifths of its compile time and checks nothing of the product. The code under test
    # keeps all three, and the address sanitizer's run-time still checks every allocation and reports
    # every leak; MORVANE_ASAN_RUNTIME tells the tests it is linked.
    target_compile_options(${name} PRIVATE -O0 -g0 -fno-sanitize=all)
    target_compile_definitions(${name} PRIVATE MORVANE_ASAN_RUNTIME=1)
  endif()
  target_link_libraries(${name} PRIVATE ${MT_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MORVANE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    MORVANE_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
  if(MORVANE_CTEST_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TZ=UTC;LANG=C.UTF-8")
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=UTC;LANG=C.UTF-8")
  endif()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, in name order.
function(morvane_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_c IN LISTS _children)
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()
