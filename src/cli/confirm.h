// The yes/no question the commands ask before they move or delete.
#pragma once

#include <cstdio>
#include <string>

namespace pel::cli {

// Asks "question [y/N] " and reads one line: yes only for "y" or "yes" in
// any letter case and with blanks around it; end of input is no.
bool Confirm(const std::string& question, std::FILE* in = stdin, std::FILE* out = stdout);

}  // namespace pel::cli
