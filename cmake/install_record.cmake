# Run after `cmake --install`: adds what install_manifest.txt names to the
# record of that destination (install_records.cmake). An install over an
# earlier one to the same place keeps the earlier record's entries, so the
# folders the first install created are still removed by uninstall.
#   DESTDIR=... cmake -DMANIFEST=build/install_manifest.txt -DRECORDS=build/install-records
#                     -DPREFIX=/usr/local -P install_record.cmake
include(${CMAKE_CURRENT_LIST_DIR}/install_records.cmake)
pel_install_record(record "${RECORDS}" "${PREFIX}")
file(STRINGS "${MANIFEST}" entries)
if(EXISTS "${record}")
  file(STRINGS "${record}" earlier)
  list(PREPEND entries ${earlier})
  list(REMOVE_DUPLICATES entries)
endif()
list(JOIN entries "\n" text)
file(MAKE_DIRECTORY "${RECORDS}")
file(WRITE "${record}.new" "${text}\n")
file(RENAME "${record}.new" "${record}")
file(REMOVE "${MANIFEST}")
message(STATUS "Recorded the install into ${record_DESTINATION} for make uninstall")
