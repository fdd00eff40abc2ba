# Removes what `make install` wrote into one destination, as its record
# (install_records.cmake) names it: every file, then every folder the
# install created, once it is empty again. Folders that were there before
# the install are never in the record. Give the DESTDIR and prefix of the
# install:
#   DESTDIR=... cmake -DRECORDS=build/install-records -DPREFIX=/usr/local -P uninstall.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_records.cmake)
pel_install_record(record "${RECORDS}" "${PREFIX}")
if(NOT EXISTS "${record}")
  pel_recorded_destinations(recorded "${RECORDS}")
  if(recorded)
    list(JOIN recorded ", " recorded)
    set(recorded " (installs recorded in ${RECORDS}: ${recorded})")
  endif()
  message("Nothing to uninstall from ${record_DESTINATION}: no install there is recorded${recorded}")
  return()
endif()
file(STRINGS "${record}" entries)

set(folders "")
foreach(entry IN LISTS entries)
  set(path "$ENV{DESTDIR}${entry}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND folders "${path}")
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(FATAL_ERROR "could not remove ${path}")
    endif()
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()

# Reverse order puts every folder before its parent.
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(left)
    message(STATUS "Keeping ${folder}: it holds files the install did not write")
  else()
    message(STATUS "Removing ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${record}")
