# Run by ctest (through a test directory's TEST_INCLUDE_FILES): registers one test per
# GoogleTest suite of the program KYT_TEST_EXE. A process per test case costs more to start
# under the sanitizers than most tests take to run; a suite shares one process, and its
# tests keep to themselves (fixtures restore what they change).
# The suite list is read again only when the program is newer than the list.
if(NOT EXISTS "${KYT_TEST_EXE}")
  add_test("${KYT_TEST_PREFIX}NOT_BUILT" "${KYT_TEST_EXE}")
  return()
endif()

# Suites that take long, with their seconds on two busy cores (measured on a cold CI-like
# run). ctest starts the costliest tests first when it has no timings of its own yet (a clean
# clone), so a long suite does not start last and run alone. The long suites that mostly wait
# on peers and timers are also split into one test per case; one whose cases keep a core busy
# (renders, program starts) stays whole: split, each case would pay for its own start. The
# gallery's suite is split all the same: three of its cases render every page twice, and whole
# it ran past its time limit on a loaded machine.
set(KYT_SPLIT_SUITES tools/KytCli program/SignInWindow tools/gallery/GalleryTest program/DensityE2E)
foreach(_entry
    tools/KytCli=161 tools/gallery/GalleryTest=104 program/SignInWindow=67 program/Program/KillRestart=59
    program/KillRestartWriting=100
    program/ProgramEntry=56 program/ConversationE2E=42 program/UnreadCountE2E=41 program/ComposerE2E=38
    program/ContactsWindowE2E=33 program/ProgramShellTest=23 program/MessageListE2E=21
    tools/CatalogReceiptE2E=21 platform/web/WebEngineEndToEnd=19 ZUD/Boards/Data/ForumControllerTest=19
    program/CatalogPageE2E=18 TCPClient/SessionFailurePaths=18 program/BoardFrameE2E=17 SDK/DBRepairTest=17
    program/ConversationReadProgramE2E=45 ZUD/MainWindows/TMonsterFixture=16 program/AutoAwayE2E=15
    tools/MessageServer=15 ZUD/Catalog/DEPreviewTest=15 program/ConversationWindowE2E=14
    program/MsgManagerE2E=13 program/ProfileLiveStatusE2E=12 program/ReadStateE2E=12 program/AttentionMarksE2E=13
    ZUD/Shell/KYTFormTest=14 program/NotificationFeedE2E=31 program/BlackListE2E=32 program/NoticeFeedE2E=27
    program/WebContentE2E=23 program/FlagPickerE2E=18 program/DemoWalkE2E=60 program/DensityE2E=200
    SDK/BridgeTest=14 SDK/RichView/RFHtmlParserTest=14 program/CleanOnlineRun=7 program/TaskFormE2E=57)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _n)
  list(GET _pair 1 _s)
  set(KYT_SLOW_SUITE_${_n} ${_s})
endforeach()

function(_kyt_add_suite_test _name _filter _cost)
  string(APPEND _text
    "add_test([==[${_name}]==] [==[${KYT_TEST_EXE}]==] [==[--gtest_filter=${_filter}]==])\n"
    "set_tests_properties([==[${_name}]==] PROPERTIES ENVIRONMENT [==[${KYT_TEST_ENV}]==] WORKING_DIRECTORY [==[${KYT_TEST_DIR}]==] TIMEOUT 300 COST ${_cost})\n")
  set(_text "${_text}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${KYT_TEST_SUITES_FILE}" OR "${KYT_TEST_EXE}" IS_NEWER_THAN "${KYT_TEST_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KYT_TEST_SUITES_FILE}")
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
  set(_suite "")
  foreach(_line IN LISTS _lines)
    # A suite line: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; test lines are indented.
    if(_line MATCHES "^([^ ]+)\\.( |$)")
      set(_suite "${CMAKE_MATCH_1}")
      set(_cost 0)
      set(_split OFF)
      if(_suite MATCHES "^DISABLED_")
        set(_suite "")
        continue()
      endif()
      set(_name "${KYT_TEST_PREFIX}${_suite}")
      if(DEFINED KYT_SLOW_SUITE_${_name})
        set(_cost ${KYT_SLOW_SUITE_${_name}})
      endif()
      list(FIND KYT_SPLIT_SUITES "${_name}" _split_at)
      if(_split_at GREATER -1)
        set(_split ON)
        continue()
      endif()
      _kyt_add_suite_test("${_name}" "${_suite}.*" ${_cost})
    elseif(_split AND _line MATCHES "^  ([^ ]+)")
      # A long suite runs as one test per case, so that the cores stay busy to the end.
      set(_case "${CMAKE_MATCH_1}")
      if(NOT _case MATCHES "^DISABLED_")
        _kyt_add_suite_test("${KYT_TEST_PREFIX}${_suite}.${_case}" "${_suite}.${_case}" ${_cost})
      endif()
    endif()
  endforeach()
  file(WRITE "${KYT_TEST_SUITES_FILE}" "${_text}")
endif()
include("${KYT_TEST_SUITES_FILE}")
