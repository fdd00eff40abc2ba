# The record of what one install wrote, kept per destination (DESTDIR and
# prefix together), so that installs to several places can each be undone:
# RECORDS/<destination, "%" and "/" escaped>.txt, its paths without DESTDIR.
# Included by install_record.cmake and uninstall.cmake, which run with the
# working folder of the install, so that a relative DESTDIR means the same.

# The record file of the install into PREFIX under $ENV{DESTDIR}; its
# destination, absolute, in <out>_DESTINATION.
function(pel_install_record out records prefix)
  get_filename_component(destination "$ENV{DESTDIR}${prefix}" ABSOLUTE)
  string(REPLACE "%" "%25" key "${destination}")
  string(REPLACE "/" "%2F" key "${key}")
  set(${out} "${records}/${key}.txt" PARENT_SCOPE)
  set(${out}_DESTINATION "${destination}" PARENT_SCOPE)
endfunction()

# The destinations that hold a recorded install.
function(pel_recorded_destinations out records)
  file(GLOB files "${records}/*.txt")
  set(destinations "")
  foreach(file IN LISTS files)
    get_filename_component(key "${file}" NAME_WLE)
    string(REPLACE "%2F" "/" destination "${key}")
    string(REPLACE "%25" "%" destination "${destination}")
    list(APPEND destinations "${destination}")
  endforeach()
  set(${out} "${destinations}" PARENT_SCOPE)
endfunction()
