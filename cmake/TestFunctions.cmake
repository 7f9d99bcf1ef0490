# Read by CTest as it starts (a TEST_INCLUDE_FILES script of vyn_add_test's EACH_FUNCTION and
# EACH_ROW): adds one test per test function of the built program vyn_program_file, or per
# row of its data-driven functions, as the program's own `-datatags` lists them. The list is
# kept beside the program and asked again once the program is newer than it.
set(vyn_case_list "${vyn_program_file}.datatags")
if(NOT EXISTS "${vyn_program_file}")
  # Not built yet: one test that fails and says so.
  add_test("${vyn_program}_NOT_BUILT" "${vyn_program_file}")
  return()
endif()
if(NOT EXISTS "${vyn_case_list}" OR "${vyn_program_file}" IS_NEWER_THAN "${vyn_case_list}")
  # Listing runs no test function; it needs no leak check, and never the fresh-boot namespace.
  execute_process(
    COMMAND env -u VYN_TEST_FRESH_BOOT "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0"
            "${vyn_isolate}" "${vyn_program_file}" -datatags
    WORKING_DIRECTORY "${vyn_test_dir}"
    RESULT_VARIABLE vyn_result OUTPUT_VARIABLE vyn_output ERROR_VARIABLE vyn_error
    TIMEOUT 120)
  if(NOT vyn_result EQUAL 0 OR NOT vyn_output MATCHES "(^|\n)[A-Za-z_][A-Za-z0-9_:]* [A-Za-z_]")
    string(REPLACE "'" "" vyn_why "${vyn_result}: ${vyn_output}${vyn_error}")
    add_test("${vyn_program}_NOT_LISTED" sh -c "echo '${vyn_program_file} -datatags listed no test function (${vyn_why})'; exit 1")
    return()
  endif()
  # Another CTest in the same build may read the list meanwhile: it appears whole.
  string(RANDOM LENGTH 8 vyn_suffix)
  file(WRITE "${vyn_case_list}.${vyn_suffix}" "${vyn_output}")
  file(RENAME "${vyn_case_list}.${vyn_suffix}" "${vyn_case_list}")
endif()

# Each line: the class, the function, and the row's tag where the function has rows. A
# function whose tags CTest cannot tell apart (a list separator, a tag twice) runs whole.
file(STRINGS "${vyn_case_list}" vyn_lines)
set(vyn_functions "")
set(vyn_whole "")
foreach(vyn_line IN LISTS vyn_lines)
  if(NOT vyn_line MATCHES "^[A-Za-z_][A-Za-z0-9_:]* ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(vyn_function "${CMAKE_MATCH_1}")
  set(vyn_tag "${CMAKE_MATCH_3}")
  if(NOT vyn_function IN_LIST vyn_functions)
    list(APPEND vyn_functions "${vyn_function}")
    set(vyn_tags_of_${vyn_function} "")
  endif()
  if(vyn_mode STREQUAL "functions" OR vyn_tag STREQUAL "")
    list(APPEND vyn_whole "${vyn_function}")
  elseif(vyn_tag MATCHES "[;\\\\]" OR vyn_tag IN_LIST vyn_tags_of_${vyn_function})
    list(APPEND vyn_whole "${vyn_function}")
  else()
    list(APPEND vyn_tags_of_${vyn_function} "${vyn_tag}")
  endif()
endforeach()
foreach(vyn_function IN LISTS vyn_functions)
  if(vyn_function IN_LIST vyn_whole)
    set(vyn_cases "${vyn_function}")
  else()
    set(vyn_cases "")
    foreach(vyn_tag IN LISTS vyn_tags_of_${vyn_function})
      list(APPEND vyn_cases "${vyn_function}:${vyn_tag}")
    endforeach()
  endif()
  foreach(vyn_case IN LISTS vyn_cases)
    set(vyn_test "${vyn_program}.${vyn_case}")
    add_test("${vyn_test}" "${vyn_isolate}" "${vyn_program_file}" "${vyn_case}")
    set_tests_properties("${vyn_test}" PROPERTIES WORKING_DIRECTORY "${vyn_test_dir}" ${vyn_test_properties})
  endforeach()
endforeach()
