# Embeds files into the program as byte arrays, regenerated when a file changes.
# The generated source defines `baulotse::embeddedFile(name)` (see src/server/embedded.h).
function(baulotse_embed out_var generated)
  set(inputs)
  string(JOIN "|" joined ${ARGN})
  foreach(f IN LISTS ARGN)
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${generated} -DROOT=${CMAKE_SOURCE_DIR}
            -DFILES=${joined} -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding page files"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
