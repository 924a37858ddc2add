# Adds each folder that has its own CMakeLists.txt yet.
macro(parlora_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# One static library per source folder, made of every .cpp in it, so adding a
# file never means editing a list.
function(parlora_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# With PARLORA_PCH the target parses these headers once instead of in every
# file: a clean build's compile time drops noticeably. Off by default, since
# ccache does not cache files built with a precompiled header.
function(parlora_precompile target)
  if(PARLORA_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# One test executable per test folder, made of every *_test.cpp in it.
function(parlora_test_folder name)
  cmake_parse_arguments(ARG "" "LOCK" "LINKS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
  parlora_precompile(${name} <gtest/gtest.h> <functional> <string> <vector>)
  # LOCK names a resource the folder's tests must not share at once.
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ${lock})
endfunction()
