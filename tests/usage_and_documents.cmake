# Shared by the checks of the documents: reads the usage text of PROGRAM
# (its --help) into `usage` and the long options it names into `options`,
# and the man page MAN_PAGE into `man`, with its minus signs plain.

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
string(REGEX MATCHALL "--[a-z-]+" options "${usage}")
list(REMOVE_DUPLICATES options)
list(REMOVE_ITEM options "--")
file(READ "${MAN_PAGE}" man)
# The man page writes a minus as \-.
string(REPLACE "\\-" "-" man "${man}")
