# Embeds files into the program as byte arrays, regenerated when a file changes.
# Arguments after `generated` come in pairs: the name the program asks for ("ui/app.js")
# and the file's absolute path (a source file, or one generated at build time).
# The generated source defines `baulotse::embeddedFile(name)` (see src/server/embedded.h).
function(baulotse_embed out_var generated)
  set(pairs)
  set(inputs)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest name path)
    list(APPEND pairs "${name}=${path}")
    list(APPEND inputs ${path})
  endwhile()
  string(JOIN "|" joined ${pairs})
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${generated} -DFILES=${joined}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding page files"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()

# Makes the page script from ui/app.js: the server's reserved project names (read from
# src/projects/project_names.h, the one list) and the built-in domain are filled in, so
# the page's name check and the server's never disagree.
function(baulotse_page_script out_var generated)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/ui/app.js
            -DNAMES=${CMAKE_SOURCE_DIR}/src/projects/project_names.h
            -DDEFAULT_DOMAIN=${BAULOTSE_DOMAIN} -DOUTPUT=${generated}
            -P ${CMAKE_SOURCE_DIR}/cmake/page_script.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/ui/app.js ${CMAKE_SOURCE_DIR}/src/projects/project_names.h
            ${CMAKE_SOURCE_DIR}/cmake/page_script.cmake
    COMMENT "Filling in the page script's reserved names"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
