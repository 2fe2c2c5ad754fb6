# brivel_embed_assets(<lib-target> DIST_DIR <dir> [DEPENDS <files/targets>...] [REPLACE KEY=FILE...])
#
# Makes the STATIC library <lib-target> that defines desktop::embedded_assets() over every file
# below DIST_DIR (see tools/embed). Each REPLACE stores FILE's bytes under KEY after the script
# hashes were taken from the original, which yields a table whose page no longer matches its hash.
#
# The table is made again when a DEPENDS entry, a REPLACE file, the generator or the front-end
# build's stamp (BRIVEL_DIST_STAMP, target frontend_dist) changes. The generator leaves unchanged
# outputs alone, and Ninja's restat then skips recompiling them.
function(brivel_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIST_DIR" "DEPENDS;REPLACE")
  if(NOT ARG_DIST_DIR)
    message(FATAL_ERROR "brivel_embed_assets(${target}): DIST_DIR is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brivel_embed_assets(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  get_filename_component(dist_dir "${ARG_DIST_DIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed)
  set(table ${out_dir}/assets_table.cpp)
  set(blob_asm ${out_dir}/assets_blob.s)
  set(blob ${out_dir}/assets.bin)
  set(stamp ${out_dir}/embed.stamp)

  set(replace_args "")
  set(depends brivel-embed ${ARG_DEPENDS})
  foreach(replacement IN LISTS ARG_REPLACE)
    if(NOT replacement MATCHES "^(/[^=]*)=(.+)$")
      message(FATAL_ERROR "brivel_embed_assets(${target}): REPLACE wants /KEY=FILE, got '${replacement}'")
    endif()
    get_filename_component(replacement_file "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND replace_args --replace "${CMAKE_MATCH_1}=${replacement_file}")
    list(APPEND depends ${replacement_file})
  endforeach()
  if(DEFINED BRIVEL_DIST_STAMP)
    list(APPEND depends ${BRIVEL_DIST_STAMP})
  endif()
  if(TARGET frontend_dist)
    list(APPEND depends frontend_dist)
  endif()

  # The stamp is the one output that is always touched; the generated files are byproducts that
  # keep their time stamps when their content did not change.
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${table} ${blob_asm} ${blob}
    COMMAND brivel-embed --dist ${dist_dir} --out ${out_dir} ${replace_args}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends}
    COMMENT "Embedding the front-end build into ${target}"
    VERBATIM)

  add_library(${target} STATIC ${table} ${blob_asm} ${stamp})
  set_source_files_properties(${blob_asm} PROPERTIES LANGUAGE ASM OBJECT_DEPENDS ${blob})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC brivel_shell_core)
endfunction()
