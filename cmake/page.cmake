# Assembles the interface page and writes a C++ source that holds it, so that
# the binary serves it without any file. Every <link rel="stylesheet"
# href="NAME"> of index.html becomes <style> + NAME's contents + </style>;
# every <script src="NAME"></script> stays as it is, and NAME's contents are
# kept beside the document, to be served as a file of its own (the page's
# policy runs no inline script). NAME is a file beside index.html.
# Everything else is kept byte for byte.
# Run as: cmake -DDIR=src/server/page -DHTML=out.html -DOUT=page.cc -P page.cmake
# The source defines `std::string_view pel::server::Page()` and
# `std::span<const pel::EmbeddedFile> pel::server::PageScripts()` (in the order
# the document loads them).
file(READ "${DIR}/index.html" page)

function(check_name tag name)
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+$" OR NOT EXISTS "${DIR}/${name}")
    message(FATAL_ERROR "page: ${tag} names no file beside index.html")
  endif()
endfunction()

set(style_tag "<link rel=\"stylesheet\" href=\"([^\"]*)\">")
string(REGEX MATCHALL "${style_tag}" tags "${page}")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "${style_tag}" "\\1" name "${tag}")
  check_name("${tag}" "${name}")
  file(READ "${DIR}/${name}" contents)
  string(REPLACE "${tag}" "<style>${contents}</style>" page "${page}")
endforeach()

# The bytes of a file as a C array initialiser, and their count.
function(c_bytes path out_bytes out_len)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR len "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_len} "${len}" PARENT_SCOPE)
endfunction()

set(script_tag "<script src=\"([^\"]*)\"></script>")
string(REGEX MATCHALL "${script_tag}" tags "${page}")
set(scripts "")
set(table "")
set(index 0)
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "${script_tag}" "\\1" name "${tag}")
  check_name("${tag}" "${name}")
  c_bytes("${DIR}/${name}" bytes len)
  string(APPEND scripts "const char kScript${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(kScript${index}, ${len})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${HTML}.new" "${page}")
file(COPY_FILE "${HTML}.new" "${HTML}" ONLY_IF_DIFFERENT)

c_bytes("${HTML}" bytes len)
set(body "#include <string_view>\n\n#include \"server/page.h\"\n\nnamespace pel::server {\n\nnamespace {\n")
string(APPEND body "const char kPage[] = {${bytes} 0};\n${scripts}")
string(APPEND body "const EmbeddedFile kScripts[] = {\n${table}    {\"\", {}}};\n}  // namespace\n\n")
string(APPEND body "std::string_view Page() { return {kPage, ${len}}; }\n\n")
string(APPEND body "std::span<const EmbeddedFile> PageScripts() { return {kScripts, ${index}}; }\n\n")
string(APPEND body "}  // namespace pel::server\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
