# `make windows-zip`: the Windows download, WIN_DIR/pellarund-<version>-windows-x64.zip,
# one folder holding the program (stripped), its console companion
# pellarund.com when the build has one, the licence and a read-me, the text
# files with Windows line ends.
#   cmake -DWIN_DIR=build-win -P windows_zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
set(source_dir ${CMAKE_CURRENT_LIST_DIR}/..)
set(name pellarund-${PEL_VERSION}-windows-x64)
set(stage ${WIN_DIR}/zip/${name})
set(zip ${WIN_DIR}/${name}.zip)

if(NOT EXISTS ${WIN_DIR}/pellarund.exe)
  message(FATAL_ERROR "no ${WIN_DIR}/pellarund.exe: make windows builds it")
endif()
find_program(STRIP_PROGRAM x86_64-w64-mingw32-strip REQUIRED)

file(REMOVE_RECURSE ${WIN_DIR}/zip)
file(MAKE_DIRECTORY ${stage})
foreach(program pellarund.exe pellarund.com)
  if(EXISTS ${WIN_DIR}/${program})
    execute_process(COMMAND ${STRIP_PROGRAM} -o ${stage}/${program} ${WIN_DIR}/${program} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

function(copy_crlf from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()
copy_crlf(${source_dir}/LICENSE ${stage}/LICENSE.txt)
configure_file(${source_dir}/packaging/windows-readme.txt ${WIN_DIR}/zip/README.txt @ONLY)
copy_crlf(${WIN_DIR}/zip/README.txt ${stage}/README.txt)
file(REMOVE ${WIN_DIR}/zip/README.txt)

# A fixed time on every entry: the same build gives the same zip.
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip "--mtime=2026-01-01 00:00:00 UTC" ${name}
                WORKING_DIRECTORY ${WIN_DIR}/zip COMMAND_ERROR_IS_FATAL ANY)
file(SIZE ${zip} bytes)
math(EXPR kib "${bytes} / 1024")
message(STATUS "Made ${zip} (${kib} KiB)")
