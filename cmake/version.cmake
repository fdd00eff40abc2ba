# PEL_VERSION: the program's version, as its version request prints it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../src/cli/dispatch.h pel_version_line REGEX "kVersion = \"")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" PEL_VERSION "${pel_version_line}")
if(NOT PEL_VERSION MATCHES "^[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "no version found in src/cli/dispatch.h")
endif()
