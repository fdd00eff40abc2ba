// The test helpers that are the same on every platform.
#include <cctype>
#include <cstdio>
#include <string>

#include "tests/testutil.h"

namespace pel::testing {

std::function<std::string(const std::string&)> EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

std::string ReadStream(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, stream)) text.append(buffer, n);
  return text;
}

bool HoldsWholeAnswer(const std::string& reply) {
  const size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  std::string head = reply.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t length_at = head.find("\r\ncontent-length: ");
  if (length_at == std::string::npos) return false;
  const size_t length = std::stoul(head.substr(length_at + 18));
  return reply.size() >= head_end + 4 + length;
}

}  // namespace pel::testing
