# Shared settings for every target of the project.
set(MORVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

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
  endif()
  if(ML_DEPS)
    target_link_libraries(${name} ${_scope} ${ML_DEPS})
  endif()
endfunction()

# morvane_test(<name> DEPS ...): one GoogleTest executable per test folder.
function(morvane_test name)
  cmake_parse_arguments(MT "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_compile_options(${name} PRIVATE ${MORVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${MT_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MORVANE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    MORVANE_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=UTC;LANG=C.UTF-8")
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
