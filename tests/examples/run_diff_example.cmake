# Makes an example script again as a user would: copies examples/ into a
# fresh folder, runs the real welpor-diff there with the command line of the
# script's "- Made with:" line, and checks the exit status (0), that nothing
# is printed, and that the script it writes is exactly the example's.
#
# Variables: WELPOR_DIFF, EXAMPLES_DIR, EXAMPLE, WORK_DIR.

cmake_minimum_required(VERSION 3.20)

file(STRINGS "${EXAMPLES_DIR}/${EXAMPLE}.pat" made_lines REGEX "^- Made with:[ \t]+welpor-diff[ \t]")
string(REGEX REPLACE "^- Made with:[ \t]+welpor-diff[ \t]+" "" words "${made_lines}")
separate_arguments(arguments UNIX_COMMAND "${words}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB inputs "${EXAMPLES_DIR}/*")
file(COPY ${inputs} DESTINATION "${WORK_DIR}")
file(REMOVE "${WORK_DIR}/${EXAMPLE}.pat")

execute_process(
  COMMAND "${WELPOR_DIFF}" ${arguments}
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 30)

set(failures "")
if(NOT status STREQUAL "0")
  string(APPEND failures "exit status: expected 0, got ${status}\n")
endif()
if(NOT output STREQUAL "" OR NOT errors STREQUAL "")
  string(APPEND failures "it printed:\n${output}${errors}\n")
endif()
file(READ "${EXAMPLES_DIR}/${EXAMPLE}.pat" expected)
if(EXISTS "${WORK_DIR}/${EXAMPLE}.pat")
  file(READ "${WORK_DIR}/${EXAMPLE}.pat" made)
else()
  set(made "(no script)")
endif()
if(NOT made STREQUAL expected)
  string(APPEND failures "the script differs from examples/${EXAMPLE}.pat:\n--- expected\n${expected}--- got\n${made}\n")
endif()
if(NOT failures STREQUAL "")
  message(NOTICE "example ${EXAMPLE} (welpor-diff ${words}):\n${failures}")
  message(FATAL_ERROR "example ${EXAMPLE}: the script made again differs")
endif()
