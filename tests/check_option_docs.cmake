# Checks that the documents name every option that welpor's usage text
# gives: the man page's SYNOPSIS and OPTIONS, the README, and the guide's
# table of the command line (section 2) and its quick reference (section 16).
#
# Variables: WELPOR, MAN_PAGE, README, GUIDE.

cmake_minimum_required(VERSION 3.20)

set(PROGRAM "${WELPOR}")
include("${CMAKE_CURRENT_LIST_DIR}/usage_and_documents.cmake")
file(READ "${README}" readme)
file(READ "${GUIDE}" guide)
string(REGEX MATCH "\\.SH SYNOPSIS.*\\.SH DESCRIPTION" synopsis "${man}")
string(REGEX MATCH "## 2\\. The command line.*## 3\\." commandLine "${guide}")
string(REGEX MATCH "## 16\\. Quick reference.*## 17\\." quickReference "${guide}")
# "-v, --verbose": a synopsis may give an option by its short name.
string(REGEX MATCHALL "  -[a-z], --[a-z-]+" pairs "${usage}")
foreach(pair IN LISTS pairs)
  string(REGEX REPLACE "^  (-[a-z]), (--[a-z-]+)$" "\\2" long "${pair}")
  string(REGEX REPLACE "^  (-[a-z]), (--[a-z-]+)$" "\\1" short "${pair}")
  set(short_of${long} "${short}")
endforeach()
set(failures "")
foreach(option IN LISTS options)
  foreach(place IN ITEMS man readme commandLine synopsis quickReference)
    string(FIND "${${place}}" "${option}" found)
    set(short "${short_of${option}}")
    if(found EQUAL -1 AND short AND (place STREQUAL "synopsis" OR place STREQUAL "quickReference"))
      string(FIND "${${place}}" "${short}" found)
    endif()
    if(found EQUAL -1)
      string(APPEND failures "${place} does not name ${option}\n")
    endif()
  endforeach()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
