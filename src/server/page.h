// The interface page: one HTML document with its style and its scripts
// inline, so that loading it takes one request besides the state. Assembled
// from page/ when the program is built.
#pragma once

#include <string_view>

namespace pel::server {

// The document, served unchanged at "/".
std::string_view Page();

// The document's Content-Security-Policy: scripts run only where their
// SHA-256 is listed, which the build lists for the page's own scripts, so
// markup that slipped into the page could never run as script.
std::string_view PagePolicy();

}  // namespace pel::server
