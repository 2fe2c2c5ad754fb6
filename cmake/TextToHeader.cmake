# Wraps a text file in a C++ header as `inline constexpr std::string_view NAME`.
file(READ ${INPUT} text)
set(delim "__brivel_text__")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\nnamespace shell {\ninline constexpr std::string_view ${NAME} = R\"${delim}(${text})${delim}\";\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
