/*
 * Prints a SharedText as its text; the empty one prints nothing.
 */
#include "base/shared_text.h"

#include <ostream>

namespace pel {

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.Str(); }

}  // namespace pel
