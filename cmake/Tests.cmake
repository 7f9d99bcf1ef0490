# vyn_add_test(<name> SOURCES ... LIBS ...)
# A Qt Test program run headless, each run in its own HOME, XDG folders and TMPDIR
# (tests/isolate.sh), so that no test sees a user's settings or another test's files.
# The sanitizers make the launch-heavy suites several times slower.
if(VYN_SANITIZE)
  set(VYN_TEST_TIMEOUT 900)
else()
  set(VYN_TEST_TIMEOUT 300)
endif()

function(vyn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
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
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolate.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${VYN_TEST_TIMEOUT})
endfunction()
