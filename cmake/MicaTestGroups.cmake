# Run after a test executable is built: lists its GoogleTest suites and writes one ctest test per
# suite (`--gtest_filter=<suite>.*`). A process per suite instead of per test: start-up and the leak
# check at exit cost more under the sanitizers than most tests themselves.
#
# Inputs (-D): TEST_EXE, CTEST_FILE, WORK_DIR, TIMEOUT (per test; a suite gets it plus a share per
# extra test), LABELS and ENVIRONMENT (';'-separated, passed escaped as '|'-separated).
execute_process(
  COMMAND "${TEST_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE rc
  TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXE} failed (${rc}):\n${errors}")
endif()

# Parameter descriptions after '#' may hold characters that mean something to CMake lists.
string(REGEX REPLACE "[;\\[\\]\\\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT DEFINED count_${suite})
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
set(script "")
foreach(suite IN LISTS suites)
  math(EXPR timeout "${TIMEOUT} + 15 * (${count_${suite}} - 1)")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${TEST_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==]"
    " TIMEOUT ${timeout}")
  if(labels)
    string(APPEND script " LABELS [==[${labels}]==]")
  endif()
  if(environment)
    string(APPEND script " ENVIRONMENT [==[${environment}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
