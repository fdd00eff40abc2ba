// The interface page: one self-contained HTML document (style and script
// inline), assembled from page/ when the program is built.
#pragma once

#include <string_view>

namespace pel::ui {

// The document, served unchanged at "/".
std::string_view Page();

}  // namespace pel::ui
