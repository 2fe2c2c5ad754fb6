# Wraps a text file in a C++ header as `inline constexpr std::string_view NAME`.
#   cmake -DINPUT=<text file> -DOUTPUT=<header> -DNAME=<identifier> -P TextToHeader.cmake
include(${CMAKE_CURRENT_LIST_DIR}/WriteAtomic.cmake)
foreach(variable INPUT OUTPUT NAME)
  if(NOT ${variable})
    message(FATAL_ERROR "TextToHeader: ${variable} is not set")
  endif()
endforeach()
file(READ ${INPUT} text)
set(delim "__brivel_text__")
brivel_write_atomic(${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\nnamespace shell {\ninline constexpr std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n}\n")
