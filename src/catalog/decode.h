// Strict decoding of one definition file (private to the catalogue).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/entry.h"

namespace pel::catalog {

// One definition file as written.
struct DefinitionFile {
  std::string tool;
  std::string homepage;
  std::vector<Entry> entries;    // Tool not yet filled in
  std::vector<int> entry_lines;  // the line each entry begins on
};

// Decodes the first YAML document of text. Fails on a syntax error, an empty
// input, a key the format does not declare, a key given twice in one
// mapping, or a value of the wrong type; the message names the line. Later
// documents are not read.
Result<DefinitionFile> DecodeDefinitionFile(const std::string& text);

}  // namespace pel::catalog
