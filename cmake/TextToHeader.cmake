# Wraps a text file in a C++ header as `inline constexpr std::string_view NAME`.
#   cmake -DINPUT=<text file> -DOUTPUT=<header> -DNAME=<identifier> [-DSCRIPT=ON] -P TextToHeader.cmake
# With SCRIPT, the text is a script whose comment lines, indentation and empty lines are left out:
# they are for its reader, and the program carries the text. Only for a script none of whose
# texts (template literals included) runs over a line end, and with no block comments.
include(${CMAKE_CURRENT_LIST_DIR}/WriteAtomic.cmake)
foreach(variable INPUT OUTPUT NAME)
  if(NOT ${variable})
    message(FATAL_ERROR "TextToHeader: ${variable} is not set")
  endif()
endforeach()
file(READ ${INPUT} text)
if(SCRIPT)
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "\n${text}")
  string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
endif()
set(delim "__brivel_text__")
brivel_write_atomic(${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\nnamespace shell {\ninline constexpr std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n}\n")
