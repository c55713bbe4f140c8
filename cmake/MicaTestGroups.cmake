# Run after a test executable is built: lists its GoogleTest suites and writes one ctest test per
# suite (`--gtest_filter=<suite>.*`). A process per suite instead of per test: start-up and the leak
# check at exit cost more under the sanitizers than most tests themselves.
#
# A suite named in the times file (TIMES) gets its measured seconds as its ctest COST, so that a
# cold run, which has no times of its own yet, starts the longest first; one that takes longer than
# PART_SECONDS runs as several ctest tests ("<suite>/1of3" ...), each a process with a third of its
# tests, so that one long suite does not keep the other cores waiting.
#
# Inputs (-D): TEST_EXE, CTEST_FILE, WORK_DIR, TIMEOUT (per test; a suite gets it plus a share per
# extra test), LABELS and ENVIRONMENT (';'-separated, passed escaped as '|'-separated), TIMES and
# PART_SECONDS (optional).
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
      set(tests_${suite})
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
    list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

# "<suite> <seconds>" per line; '#' starts a comment.
if(TIMES AND EXISTS "${TIMES}")
  file(STRINGS "${TIMES}" time_lines REGEX "^[^#]")
  foreach(line IN LISTS time_lines)
    if(line MATCHES "^([^ ]+) +([0-9]+)")
      set(seconds_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
endif()
if(NOT PART_SECONDS)
  set(PART_SECONDS 0)
endif()

string(REPLACE "|" ";" labels "${LABELS}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
set(script "")
# add_ctest(NAME FILTER TESTS COST): one ctest test running FILTER, timed for TESTS tests.
macro(add_ctest name filter tests cost)
  math(EXPR timeout "${TIMEOUT} + 15 * (${tests} - 1)")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK_DIR}]==]"
    " TIMEOUT ${timeout}")
  if(NOT "${cost}" STREQUAL "")
    string(APPEND script " COST ${cost}")
  endif()
  if(labels)
    string(APPEND script " LABELS [==[${labels}]==]")
  endif()
  if(environment)
    string(APPEND script " ENVIRONMENT [==[${environment}]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

foreach(suite IN LISTS suites)
  set(seconds "${seconds_${suite}}")
  set(parts 1)
  if(seconds AND PART_SECONDS GREATER 0)
    math(EXPR parts "(${seconds} + ${PART_SECONDS} - 1) / ${PART_SECONDS}")
    if(parts GREATER count_${suite})
      set(parts ${count_${suite}})
    endif()
  endif()
  if(parts LESS 2)
    add_ctest("${suite}" "${suite}.*" ${count_${suite}} "${seconds}")
    continue()
  endif()
  # Runs of neighbouring tests, in the suite's order: each part ends as that run did in the whole
  # suite, and the last ends with the suite's last tests. Each keeps the whole suite's time limit.
  math(EXPR cost "${seconds} / ${parts}")
  foreach(part RANGE 1 ${parts})
    set(filter "")
    set(index 0)
    foreach(test IN LISTS tests_${suite})
      math(EXPR slot "${index} * ${parts} / ${count_${suite}} + 1")
      if(slot EQUAL part)
        if(NOT filter STREQUAL "")
          string(APPEND filter ":")
        endif()
        string(APPEND filter "${suite}.${test}")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    add_ctest("${suite}/${part}of${parts}" "${filter}" ${count_${suite}} ${cost})
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
