# Assembles the interface page into one document and writes a C++ source that
# holds it, so that the binary serves it without any file and the browser
# needs no request for it beyond the document. Every <link rel="stylesheet"
# href="NAME"> of index.html becomes <style> + NAME's contents + </style>, and
# every <script src="NAME"></script> becomes <script> + NAME's contents +
# </script>. The page's policy runs an inline script only when its SHA-256
# is listed, so the source also holds the policy with one hash per script:
# markup that slipped into the page still never runs as script. NAME is a
# file beside index.html. Everything else is kept byte for byte.
# Run as: cmake -DDIR=src/server/page -DHTML=out.html -DOUT=page.cc -P page.cmake
# The source defines `std::string_view pel::server::Page()` and
# `std::string_view pel::server::PagePolicy()`.
file(READ "${DIR}/index.html" page)

function(check_name tag name)
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+$" OR NOT EXISTS "${DIR}/${name}")
    message(FATAL_ERROR "page: ${tag} names no file beside index.html")
  endif()
endfunction()

# Standard base64 of the bytes a string of hex digits spells, as a policy's
# hash source wants them.
function(hex_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hexlen)
  set(text "")
  set(at 0)
  while(at LESS hexlen)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" grouplen)
    math(EXPR kept "${grouplen} / 2 + 1")
    while(grouplen LESS 6)
      string(APPEND group "0")
      string(LENGTH "${group}" grouplen)
    endwhile()
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      if(kept GREATER 0)
        math(EXPR sextet "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${sextet} 1 letter)
        string(APPEND text "${letter}")
        math(EXPR kept "${kept} - 1")
      else()
        string(APPEND text "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(style_tag "<link rel=\"stylesheet\" href=\"([^\"]*)\">")
string(REGEX MATCHALL "${style_tag}" tags "${page}")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "${style_tag}" "\\1" name "${tag}")
  check_name("${tag}" "${name}")
  file(READ "${DIR}/${name}" contents)
  string(REPLACE "${tag}" "<style>${contents}</style>" page "${page}")
endforeach()

set(script_tag "<script src=\"([^\"]*)\"></script>")
string(REGEX MATCHALL "${script_tag}" tags "${page}")
set(hashes "")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "${script_tag}" "\\1" name "${tag}")
  check_name("${tag}" "${name}")
  file(READ "${DIR}/${name}" contents)
  string(TOLOWER "${contents}" lowered)
  string(FIND "${lowered}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "page: ${name} holds </script, which would end it inline")
  endif()
  file(SHA256 "${DIR}/${name}" hex)
  hex_base64("${hex}" digest)
  string(APPEND hashes " 'sha256-${digest}'")
  string(REPLACE "${tag}" "<script>${contents}</script>" page "${page}")
endforeach()
set(policy "default-src 'none'; script-src${hashes}; style-src 'unsafe-inline'; img-src data:; ")
string(APPEND policy "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

# The bytes of a file as a C array initialiser, and their count.
function(c_bytes path out_bytes out_len)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR len "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_len} "${len}" PARENT_SCOPE)
endfunction()

file(WRITE "${HTML}.new" "${page}")
file(COPY_FILE "${HTML}.new" "${HTML}" ONLY_IF_DIFFERENT)

c_bytes("${HTML}" bytes len)
set(body "#include <string_view>\n\n#include \"server/page.h\"\n\nnamespace pel::server {\n\nnamespace {\n")
string(APPEND body "const char kPage[] = {${bytes} 0};\n")
string(APPEND body "}  // namespace\n\n")
string(APPEND body "std::string_view Page() { return {kPage, ${len}}; }\n\n")
string(APPEND body "std::string_view PagePolicy() {\n  return \"${policy}\";\n}\n\n")
string(APPEND body "}  // namespace pel::server\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
