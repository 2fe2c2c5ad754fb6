# brivel_write_atomic(<path> <content>)
#
# For the build's text scripts: writes <content> to a temporary sibling of <path> and renames it
# over <path>, so that a reader or an interrupted build never sees half a file. An unchanged file
# keeps its time stamp, and what is built from it is not redone. Any failure stops the script
# with a message and a non-zero exit.
function(brivel_write_atomic path content)
  if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
    file(READ "${path}" current)
    if(current STREQUAL content)
      return()
    endif()
  endif()
  string(RANDOM LENGTH 10 suffix)
  set(temp "${path}.tmp-${suffix}")
  # file(WRITE) stops the script itself, with the reason, when it cannot write.
  file(WRITE "${temp}" "${content}")
  file(RENAME "${temp}" "${path}" RESULT renamed)
  if(NOT renamed EQUAL 0)
    file(REMOVE "${temp}")
    message(FATAL_ERROR "cannot replace ${path}: ${renamed}")
  endif()
endfunction()
