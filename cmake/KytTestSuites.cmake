# Run by ctest (through a test directory's TEST_INCLUDE_FILES): registers one test per
# GoogleTest suite of the program KYT_TEST_EXE. A process per test case costs more to start
# under the sanitizers than most tests take to run; a suite shares one process, and its
# tests keep to themselves (fixtures restore what they change).
# The suite list is read again only when the program is newer than the list.
if(NOT EXISTS "${KYT_TEST_EXE}")
  add_test("${KYT_TEST_PREFIX}NOT_BUILT" "${KYT_TEST_EXE}")
  return()
endif()

if(NOT EXISTS "${KYT_TEST_SUITES_FILE}" OR "${KYT_TEST_EXE}" IS_NEWER_THAN "${KYT_TEST_SUITES_FILE}")
  execute_process(
    COMMAND "${KYT_CMAKE}" -E env ${KYT_TEST_ENV} "${KYT_TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${KYT_TEST_DIR}"
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc
    TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    message(WARNING "${KYT_TEST_EXE} could not list its tests (${_rc}):\n${_err}")
    add_test("${KYT_TEST_PREFIX}NOT_LISTED" "${KYT_TEST_EXE}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_text "")
  foreach(_line IN LISTS _lines)
    # A suite line: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; test lines are indented.
    if(_line MATCHES "^([^ ]+)\\.( |$)")
      set(_suite "${CMAKE_MATCH_1}")
      if(_suite MATCHES "^DISABLED_")
        continue()
      endif()
      set(_name "${KYT_TEST_PREFIX}${_suite}")
      string(APPEND _text
        "add_test([==[${_name}]==] [==[${KYT_TEST_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_name}]==] PROPERTIES ENVIRONMENT [==[${KYT_TEST_ENV}]==] WORKING_DIRECTORY [==[${KYT_TEST_DIR}]==] TIMEOUT 300)\n")
    endif()
  endforeach()
  file(WRITE "${KYT_TEST_SUITES_FILE}" "${_text}")
endif()
include("${KYT_TEST_SUITES_FILE}")
