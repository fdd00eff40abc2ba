// The app's icon, compiled in from data/icons (the 256-pixel PNG).
#pragma once

#include <span>

#include "base/embedded.h"

namespace pel::window {

std::span<const EmbeddedFile> IconFiles();

}  // namespace pel::window
