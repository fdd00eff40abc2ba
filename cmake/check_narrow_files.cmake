# Fails when a file of src/ that the Windows build compiles opens a file by
# a narrow-character path: the C run-time and the *A calls take such a path
# in the ANSI code page, so a user whose name or project has letters outside
# it reads nothing. Files are read through the platform's calls (fs.h,
# folder.h, durable.h), which are wide on Windows. POSIX-only files and
# tests are not looked at.
#   cmake -DSOURCE_DIR=. -P cmake/check_narrow_files.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(narrow_calls
    "fopen\\(" "freopen\\(" "std::(i|o)?fstream" "std::basic_(i|o)?fstream" "(^|[^A-Za-z0-9_])_open\\(" "(^|[^A-Za-z0-9_])_sopen(_s)?\\("
    "CreateFileA\\(" "CreateFile2A" "FindFirstFileA" "FindFirstFileExA" "GetFileAttributesA" "GetFileAttributesExA"
    "DeleteFileA" "MoveFileA" "MoveFileExA" "CopyFileA" "CreateDirectoryA" "RemoveDirectoryA" "LoadLibraryA"
    "GetFullPathNameA" "CreateProcessA")
list(JOIN narrow_calls "|" pattern)

# file@call: the one call allowed in that file, and why.
set(allowed
    # The console devices, whose names are ASCII; no file is opened.
    "src/platform/system_win32.cc@freopen\\(\"CON(OUT|IN)\\$\"")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.h)
set(failures "")
foreach(source IN LISTS sources)
  if(source MATCHES "_test\\.(cc|h)$" OR source MATCHES "_posix\\.(cc|h)$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^//")
      continue()
    endif()
    set(ok FALSE)
    foreach(entry IN LISTS allowed)
      string(FIND "${entry}" "@" at)
      string(SUBSTRING "${entry}" 0 ${at} allowed_file)
      math(EXPR after "${at} + 1")
      string(SUBSTRING "${entry}" ${after} -1 allowed_call)
      if(source STREQUAL allowed_file AND line MATCHES "${allowed_call}")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND failures "${source}: ${line}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "A file opened by a narrow-character path (read it through the platform's calls):\n  ${text}")
endif()
