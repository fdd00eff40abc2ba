# What `make install` puts where, the manual page the build makes, and the
# tests of both. `make install` records what it wrote per destination
# (cmake/install_records.cmake); `make uninstall` removes what the record of
# its destination names.
#
# Keep every install rule of the project in this file, below the first
# install() call, and its folder in PEL_INSTALL_FOLDERS: that call creates
# the folders and records which of them the install added.
include(GNUInstallDirs)

set(PELLARUND_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "bash completion folder, relative to the prefix")
set(PELLARUND_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
    CACHE STRING "zsh completion folder, relative to the prefix")
set(PELLARUND_FISH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
    CACHE STRING "fish completion folder, relative to the prefix")

# The manual page, from its scdoc source.
find_program(SCDOC_PROGRAM scdoc REQUIRED)
set(PEL_MAN_SOURCE ${CMAKE_SOURCE_DIR}/doc/pellarund.1.scd)
set(PEL_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/pellarund.1)
add_custom_command(
  OUTPUT ${PEL_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC_PROGRAM} -DSCDOC_SOURCE=${PEL_MAN_SOURCE} -DOUT=${PEL_MAN_PAGE}
          -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
  DEPENDS ${PEL_MAN_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
  VERBATIM)
add_custom_target(pellarund_man ALL DEPENDS ${PEL_MAN_PAGE})

# The desktop entry and icons of the app, from data/ when they are there.
file(GLOB PEL_DESKTOP_ENTRIES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.desktop)
file(GLOB_RECURSE PEL_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/*.png
     ${CMAKE_SOURCE_DIR}/data/icons/*.svg)

# Folders the rules below write into, for the record of created folders.
set(PEL_INSTALL_FOLDERS
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${PELLARUND_BASH_COMPLETION_DIR}
    ${PELLARUND_ZSH_COMPLETION_DIR} ${PELLARUND_FISH_COMPLETION_DIR})
if(PEL_DESKTOP_ENTRIES)
  list(APPEND PEL_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# data/icons/hicolor/48x48/apps/pellarund.png -> share/icons/hicolor/48x48/apps/
set(PEL_ICON_FOLDERS "")
foreach(icon IN LISTS PEL_ICONS)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data ${icon})
  get_filename_component(folder ${relative} DIRECTORY)
  list(APPEND PEL_ICON_FOLDERS ${CMAKE_INSTALL_DATADIR}/${folder})
endforeach()
list(APPEND PEL_INSTALL_FOLDERS ${PEL_ICON_FOLDERS})
list(REMOVE_DUPLICATES PEL_INSTALL_FOLDERS)

install(CODE "set(pel_install_folders \"${PEL_INSTALL_FOLDERS}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_folders.cmake)

install(TARGETS pellarund RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PEL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completions/pellarund.bash DESTINATION ${PELLARUND_BASH_COMPLETION_DIR}
        RENAME pellarund)
install(FILES ${CMAKE_SOURCE_DIR}/completions/_pellarund DESTINATION ${PELLARUND_ZSH_COMPLETION_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/completions/pellarund.fish DESTINATION ${PELLARUND_FISH_COMPLETION_DIR})
if(PEL_DESKTOP_ENTRIES)
  install(FILES ${PEL_DESKTOP_ENTRIES} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
foreach(icon folder IN ZIP_LISTS PEL_ICONS PEL_ICON_FOLDERS)
  install(FILES ${icon} DESTINATION ${folder})
endforeach()

install(CODE "list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${pel_created_folders})")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORDS=${CMAKE_BINARY_DIR}/install-records -DPREFIX=${CMAKE_INSTALL_PREFIX}
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# Tests: install into a scratch root with `make install`, check the files,
# the manual page and each shell's completion, then `make uninstall`.
set(PEL_INSTALL_TEST ${CMAKE_SOURCE_DIR}/tests/install_test.sh)
set(PEL_INSTALL_ROOT ${CMAKE_BINARY_DIR}/install-test)
add_test(NAME install.make_install COMMAND ${PEL_INSTALL_TEST} make-install ${CMAKE_BINARY_DIR} ${PEL_INSTALL_ROOT})
add_test(NAME install.files COMMAND ${PEL_INSTALL_TEST} files ${CMAKE_BINARY_DIR} ${PEL_INSTALL_ROOT})
add_test(NAME install.manual COMMAND ${PEL_INSTALL_TEST} manual ${CMAKE_BINARY_DIR} ${PEL_INSTALL_ROOT})
foreach(shell bash zsh fish)
  add_test(NAME install.completion.${shell}
           COMMAND ${PEL_INSTALL_TEST} completion-${shell} ${CMAKE_BINARY_DIR} ${PEL_INSTALL_ROOT})
endforeach()
add_test(NAME install.make_uninstall COMMAND ${PEL_INSTALL_TEST} make-uninstall ${CMAKE_BINARY_DIR} ${PEL_INSTALL_ROOT})
set_tests_properties(install.make_install PROPERTIES FIXTURES_SETUP installed)
set_tests_properties(install.files install.manual install.completion.bash install.completion.zsh
                     install.completion.fish PROPERTIES FIXTURES_REQUIRED installed)
set_tests_properties(install.make_uninstall PROPERTIES FIXTURES_CLEANUP installed)

# The Debian package (`make deb`): its files and control fields, lintian, and
# an install into a fresh Debian root kept under deb-root/ (made once, from
# Debian's mirror; skipped unless run as root).
set(PEL_DEB_TEST ${CMAKE_SOURCE_DIR}/tests/install_deb_test.sh)
add_test(NAME install.deb.make COMMAND ${PEL_DEB_TEST} make-deb ${CMAKE_BINARY_DIR})
foreach(step contents control lintian fresh-root)
  string(REPLACE "-" "_" name ${step})
  add_test(NAME install.deb.${name} COMMAND ${PEL_DEB_TEST} ${step} ${CMAKE_BINARY_DIR})
  set_tests_properties(install.deb.${name} PROPERTIES FIXTURES_REQUIRED deb)
endforeach()
set_tests_properties(install.deb.make PROPERTIES FIXTURES_SETUP deb)
set_tests_properties(install.deb.fresh_root PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
# Both build in this folder.
set_tests_properties(install.make_install install.deb.make PROPERTIES RESOURCE_LOCK build_folder)

# scripts/setup's profiles against what the build found and the tests run.
foreach(step build tools light)
  add_test(NAME install.setup.${step} COMMAND ${CMAKE_SOURCE_DIR}/tests/install_setup_test.sh ${step}
                                              ${CMAKE_BINARY_DIR})
endforeach()

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
