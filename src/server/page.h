// The interface page: one HTML document with its style inline, and the
// scripts it loads, each a file of its own (the page's policy runs no inline
// script). Assembled from page/ when the program is built.
#pragma once

#include <span>
#include <string_view>

#include "base/embedded.h"

namespace pel::server {

// The document, served unchanged at "/".
std::string_view Page();

// The page's scripts, in the order the document loads them; each is served
// unchanged at "/" + its name.
std::span<const EmbeddedFile> PageScripts();

// The script served at a request path such as "/app.js"; nullptr when the
// path names none.
inline const EmbeddedFile* PageScriptAt(std::string_view path) {
  if (!path.starts_with('/')) return nullptr;
  for (const EmbeddedFile& script : PageScripts())
    if (path.substr(1) == script.name) return &script;
  return nullptr;
}

}  // namespace pel::server
