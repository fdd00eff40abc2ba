# `make deb`: a Debian package of what `make install` installs, under /usr,
# made by CPack's DEB generator (cd build && cpack -G DEB). The libraries the
# program links are declared by dpkg-shlibdeps, the crypto library it opens
# at its first digest by hand; GTK and WebKitGTK, which the
# window opens at run time, are recommended: without them the app opens in
# a browser. cmake/deb_tree.cmake finishes the staged tree the way Debian
# wants it (compressed manual page, copyright, changelog).
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
set(PELLARUND_MAINTAINER "pellarund maintainers <maintainers@users.noreply.c-seed-04bfcaa0.example>"
    CACHE STRING "Maintainer field of the Debian package")

# CPack installs without building everything first (the test binaries):
# `make deb` builds what the package holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellarund)
set(CPACK_PACKAGE_VERSION ${PEL_VERSION})
set(CPACK_PACKAGE_CONTACT ${PELLARUND_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The crypto library is opened at the first digest, so no link declares it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgtk-3-0, libwebkit2gtk-4.1-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see and safely clean what developer and AI tools keep on disk")
# CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "pellarund finds package caches, downloaded models, node_modules folders,
build output, Python environments, app caches and session histories, and
explains every folder: what it is, whether it is safe to remove, and what
is lost if it goes. What the user picks is moved into a quarantine on the
same volume, from which it can be restored for 14 days.
.
It has a command line and a desktop app (a local page in a window).")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_tree.cmake)
# Read by deb_tree.cmake, which runs inside CPack.
set(CPACK_PEL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PEL_ZSH_COMPLETION_DIR ${PELLARUND_ZSH_COMPLETION_DIR})
include(CPack)
