# Run by CPack on the staged tree of the Debian package, before it is packed:
# what Debian's policy asks beyond `make install`.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${usr}/bin")
  message(FATAL_ERROR "deb_tree: no staged tree under ${usr}")
endif()

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deb_tree: gzip ${file} failed")
  endif()
endfunction()

set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB pages "${usr}/share/man/man*/*")
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

# Debian's zsh looks for packaged functions in vendor-completions; the
# site-functions folder of a /usr/local install is the administrator's.
set(zsh_from "${usr}/${CPACK_PEL_ZSH_COMPLETION_DIR}")
set(zsh_to "${usr}/share/zsh/vendor-completions")
if(NOT zsh_from STREQUAL zsh_to AND EXISTS "${zsh_from}/_pellarund")
  file(MAKE_DIRECTORY "${zsh_to}")
  file(CHMOD "${zsh_to}" PERMISSIONS ${folder_mode})
  file(RENAME "${zsh_from}/_pellarund" "${zsh_to}/_pellarund")
  file(GLOB left "${zsh_from}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${zsh_from}")
  endif()
endif()

set(doc "${usr}/share/doc/pellarund")
file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${doc}" PERMISSIONS ${folder_mode})
foreach(name copyright changelog)
  file(COPY_FILE "${CPACK_PEL_PACKAGING_DIR}/${name}" "${doc}/${name}")
  file(CHMOD "${doc}/${name}" PERMISSIONS ${file_mode})
endforeach()
gzip_in_place("${doc}/changelog")
