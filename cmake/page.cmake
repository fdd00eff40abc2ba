# Assembles the interface page into one self-contained document and writes a
# C++ source that holds it, so that the binary serves it without any file.
# Every <link rel="stylesheet" href="NAME"> becomes <style> + NAME's contents
# + </style>, every <script src="NAME"></script> becomes <script> + NAME's
# contents + </script>; NAME is a file beside index.html. Everything else is
# kept byte for byte.
# Run as: cmake -DDIR=src/ui/page -DHTML=out.html -DOUT=page.cc -P page.cmake
# The source defines `std::string_view pel::ui::Page()`.
file(READ "${DIR}/index.html" page)

function(inline_tags pattern open close)
  string(REGEX MATCHALL "${pattern}" tags "${page}")
  foreach(tag IN LISTS tags)
    string(REGEX REPLACE "${pattern}" "\\1" name "${tag}")
    if(NOT name MATCHES "^[A-Za-z0-9_.-]+$" OR NOT EXISTS "${DIR}/${name}")
      message(FATAL_ERROR "page: ${tag} names no file beside index.html")
    endif()
    file(READ "${DIR}/${name}" contents)
    string(REPLACE "${tag}" "${open}${contents}${close}" page "${page}")
  endforeach()
  set(page "${page}" PARENT_SCOPE)
endfunction()

inline_tags("<link rel=\"stylesheet\" href=\"([^\"]*)\">" "<style>" "</style>")
inline_tags("<script src=\"([^\"]*)\"></script>" "<script>" "</script>")

file(WRITE "${HTML}.new" "${page}")
file(COPY_FILE "${HTML}.new" "${HTML}" ONLY_IF_DIFFERENT)

file(READ "${HTML}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR len "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "#include <string_view>\n\n#include \"ui/page.h\"\n\nnamespace pel::ui {\n\nnamespace {\n")
string(APPEND body "const char kPage[] = {${bytes} 0};\n}  // namespace\n\n")
string(APPEND body "std::string_view Page() { return {kPage, ${len}}; }\n\n}  // namespace pel::ui\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
