# Runs at install time, before any file is copied. Creates the folders in
# pel_install_folders (relative to the prefix) and their missing parents,
# readable by everyone whatever the umask (CMake's own folder creation obeys
# it), and notes the ones it created in pel_created_folders. The install adds
# those to install_manifest.txt, so that uninstall removes exactly them.
# Like the manifest's files, they are recorded without DESTDIR.
set(pel_created_folders "")
foreach(folder IN LISTS pel_install_folders)
  set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
  while(NOT EXISTS "$ENV{DESTDIR}${path}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${path}")
    list(APPEND pel_created_folders "${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES pel_created_folders)
# Sorted, every folder comes after its parent.
list(SORT pel_created_folders)
foreach(path IN LISTS pel_created_folders)
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${path}")
  file(CHMOD "$ENV{DESTDIR}${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
