# vyn_add_test(<name> SOURCES ... LIBS ... [EACH_FUNCTION | EACH_ROW] [PROCESSORS <n>]
#              [PROPERTIES <prop> <value> ...])
# A Qt Test program run headless, each run in its own HOME, XDG folders and TMPDIR
# (tests/isolate.sh), so that no test sees a user's settings or another test's files.
# EACH_FUNCTION: each test function of the program is a CTest test of its own, named
# <name>.<function>, so that a long program is not one long test; EACH_ROW: each row of a
# data-driven function too, <name>.<function>:<row>. The functions and rows are asked of the
# built program when CTest starts (cmake/TestFunctions.cmake), so a new one is found by itself.
# PROCESSORS: the cores the program keeps busy at once (its threads and the programs it
# starts), so that `ctest -j` counts them. PROPERTIES: further CTest properties, one value each.
# The sanitizers make the launch-heavy suites several times slower.
if(VYN_SANITIZE)
  set(VYN_TEST_TIMEOUT 900)
else()
  set(VYN_TEST_TIMEOUT 300)
endif()

function(vyn_add_test name)
  cmake_parse_arguments(T "EACH_FUNCTION;EACH_ROW" "PROCESSORS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Fixtures several suites share.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VYN_TEST_BUNDLE="${VYN_APP_BUNDLE}"
    VYN_TEST_AGENT_BUNDLE="${VYN_AGENT_BUNDLE}"
    VYN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VYN_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TARGET vyn_bundle)
    add_dependencies(${name} vyn_bundle)
  endif()
  set(properties TIMEOUT ${VYN_TEST_TIMEOUT} ${T_PROPERTIES})
  if(T_PROCESSORS)
    list(APPEND properties PROCESSORS ${T_PROCESSORS})
  endif()
  if(NOT T_EACH_FUNCTION AND NOT T_EACH_ROW)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolate.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ${properties})
    return()
  endif()
  if(T_EACH_ROW)
    set(mode rows)
  else()
    set(mode functions)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"cmake_policy(PUSH)
cmake_policy(VERSION 3.22)
set(vyn_program [==[${name}]==])
set(vyn_program_file [==[$<TARGET_FILE:${name}>]==])
set(vyn_isolate [==[${CMAKE_SOURCE_DIR}/tests/isolate.sh]==])
set(vyn_test_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(vyn_test_properties [==[${properties}]==])
set(vyn_mode ${mode})
include([==[${CMAKE_SOURCE_DIR}/cmake/TestFunctions.cmake]==])
cmake_policy(POP)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
