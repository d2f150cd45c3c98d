# Checks that the man page and the user's guide name every option and every
# exit status of welpor-diff, as its usage text gives them.
#
# Variables: WELPOR_DIFF, MAN_PAGE, GUIDE.

cmake_minimum_required(VERSION 3.20)

set(PROGRAM "${WELPOR_DIFF}")
include("${CMAKE_CURRENT_LIST_DIR}/usage_and_documents.cmake")
file(READ "${GUIDE}" guide)
set(failures "")
foreach(option IN LISTS options)
  string(FIND "${man}" "${option}" in_man)
  string(FIND "${guide}" "${option}" in_guide)
  if(in_man EQUAL -1)
    string(APPEND failures "the man page does not name ${option}\n")
  endif()
  if(in_guide EQUAL -1)
    string(APPEND failures "the guide does not name ${option}\n")
  endif()
endforeach()
foreach(code RANGE 0 5)
  string(REGEX MATCH "\n\\.B ${code}\n" in_man "${man}")
  string(REGEX MATCH "\\| ${code} \\|" in_guide "${guide}")
  if(NOT in_man)
    string(APPEND failures "the man page does not list exit status ${code}\n")
  endif()
  if(NOT in_guide)
    string(APPEND failures "the guide's welpor-diff section does not list exit status ${code}\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
