# Runs one example as a user would: copies examples/ into a fresh folder, runs
# the real binary there with the command line of the script's "- Run:" line,
# and checks the exit status (0), standard output (exactly the .expected
# file), standard error (empty) and the bytes of every file afterwards: a
# file with a results/<example>/<name>.hex dump must hold those bytes, every
# other file must be as it was, and no other file may appear.
#
# Variables: WELPOR, EXAMPLES_DIR, EXAMPLE, RESULTS_DIR, WORK_DIR.

cmake_minimum_required(VERSION 3.20)

set(failures "")
function(fail text)
  set(failures "${failures}${text}\n" PARENT_SCOPE)
endfunction()

function(read_run_line script out)
  file(STRINGS "${script}" run_lines REGEX "^- Run:[ \t]+welpor[ \t]")
  list(LENGTH run_lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${script} must hold exactly one line '- Run:  welpor ...', not ${count}.")
  endif()
  string(REGEX REPLACE "^- Run:[ \t]+welpor[ \t]+" "" words "${run_lines}")
  separate_arguments(words UNIX_COMMAND "${words}")
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

function(hex_of file out)
  file(READ "${file}" bytes HEX)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(expected_hex dump out)
  file(READ "${dump}" text)
  string(REGEX REPLACE "[ \t\r\n]" "" text "${text}")
  string(TOLOWER "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The inputs: everything in examples/ but the expected outputs.
file(GLOB inputs RELATIVE "${EXAMPLES_DIR}" "${EXAMPLES_DIR}/*")
list(FILTER inputs EXCLUDE REGEX "\\.expected$")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(name IN LISTS inputs)
  file(COPY "${EXAMPLES_DIR}/${name}" DESTINATION "${WORK_DIR}")
endforeach()

read_run_line("${EXAMPLES_DIR}/${EXAMPLE}.pat" arguments)
execute_process(
  COMMAND "${WELPOR}" ${arguments}
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 30)

if(NOT status STREQUAL "0")
  fail("exit status: expected 0, got ${status}")
endif()
if(NOT errors STREQUAL "")
  fail("standard error is not empty:\n${errors}")
endif()
file(READ "${EXAMPLES_DIR}/${EXAMPLE}.expected" expected_output)
if(NOT output STREQUAL expected_output)
  file(WRITE "${WORK_DIR}.stdout" "${output}")
  fail("standard output differs from examples/${EXAMPLE}.expected (the output is in ${WORK_DIR}.stdout):\n--- expected\n${expected_output}--- got\n${output}")
endif()

# Every file afterwards.
file(GLOB dumps RELATIVE "${RESULTS_DIR}" "${RESULTS_DIR}/*.hex")
set(results "")
foreach(dump IN LISTS dumps)
  string(REGEX REPLACE "\\.hex$" "" name "${dump}")
  list(APPEND results "${name}")
  if(NOT EXISTS "${WORK_DIR}/${name}")
    fail("${name} was expected after the run but is missing")
    continue()
  endif()
  expected_hex("${RESULTS_DIR}/${dump}" want)
  hex_of("${WORK_DIR}/${name}" got)
  if(NOT got STREQUAL want)
    fail("${name} does not hold the bytes of results/${EXAMPLE}/${dump}:\n  expected ${want}\n  got      ${got}")
  endif()
endforeach()

file(GLOB after RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
foreach(name IN LISTS after)
  if(name IN_LIST results)
    continue()
  endif()
  if(NOT name IN_LIST inputs)
    fail("the run created ${name}, which no result names")
    continue()
  endif()
  hex_of("${WORK_DIR}/${name}" got)
  hex_of("${EXAMPLES_DIR}/${name}" want)
  if(NOT got STREQUAL want)
    fail("the run changed ${name}, which no result names")
  endif()
endforeach()
foreach(name IN LISTS inputs)
  if(NOT name IN_LIST after)
    fail("the run removed ${name}")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  list(JOIN arguments " " command_line)
  message(NOTICE "example ${EXAMPLE} (welpor ${command_line}):\n${failures}")
  message(FATAL_ERROR "example ${EXAMPLE} failed")
endif()
