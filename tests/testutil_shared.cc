// The test helpers that are the same on every platform.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "tests/testutil.h"

namespace pel::testing {

// Returns a lookup that answers each name from its own moved-in copy of vars, and gives an empty
// string for any name that is not in it.
std::function<std::string(const std::string&)> EnvOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

std::string ReadStream(std::FILE* stream) {
  // Rewinds first so the whole stream is read from its start, whatever was read or written before;
  // the loop ends as soon as fread returns nothing.
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, stream)) text.append(buffer, n);
  return text;
}

bool HoldsWholeAnswer(const std::string& reply) {
  // The head is lowercased so header spelling does not matter. The search starts at "\r\n" so the
  // status line can never match. A reply without Content-Length never counts as whole, so a reader
  // waits for close or timeout.
  const size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  std::string head = reply.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t length_at = head.find("\r\ncontent-length: ");
  if (length_at == std::string::npos) return false;
  // 18 is the length of "\r\ncontent-length: ". For "...\r\nContent-Length: 5\r\n\r\nhello" the
  // length is 5, and the reply is whole once its size reaches head_end + 4 + 5.
  const size_t length = std::stoul(head.substr(length_at + 18));
  return reply.size() >= head_end + 4 + length;
}

bool CaselessLess::operator()(const std::string& a, const std::string& b) const {
  // Compares byte by byte after lowercasing each byte, so "a" sorts before "B" and names that
  // differ only in case are equal.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer r;
  std::smatch m;
  // A reply without an HTTP/1.0 or 1.1 status line at its very start keeps the default status. A
  // reply whose head never ends gets only its status.
  if (!std::regex_search(raw, m, std::regex("^HTTP/1\\.[01] (\\d{3})"))) return r;
  r.status = std::stoi(m[1]);
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::istringstream head(raw.substr(0, end));
  std::string line;
  // Skips the status line; every later line is split at its first colon, and the value is taken
  // from two characters on, past ": ".
  std::getline(head, line);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon != std::string::npos) r.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  const auto length = r.headers.find("Content-Length");
  // The body is at most Content-Length bytes after the blank line, or all the rest when that
  // header is absent; substr stops early on a shorter reply.
  r.body = raw.substr(end + 4, length == r.headers.end() ? std::string::npos : std::stoul(length->second));
  return r;
}

HttpAnswer HttpCall(int port, const std::string& method, const std::string& path, const std::vector<std::string>& lines,
                    const std::string& body, std::chrono::milliseconds timeout) {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const std::string& line : lines) request += line + "\r\n";
  // Content-Length is added only for a non-empty body. "Connection: close" lets the server end the
  // exchange, which also ends RawExchange's reading.
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return ParseAnswer(RawExchange(port, request + "Connection: close\r\n\r\n" + body, timeout));
}

// Windows pipes may carry CRLF line ends; a line is returned without either.
std::optional<std::string> BackgroundProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A line already buffered is returned before any read. Each Fill gets only the time left to
    // one overall deadline, so many small reads cannot stretch past the timeout. A partial line
    // left at the timeout stays buffered.
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Fill(left)) return std::nullopt;
  }
}

std::string BackgroundProcess::Pending(std::chrono::milliseconds wait) {
  // Reads until a wait of length wait brings nothing or the pipe ends. Then it hands back
  // everything buffered, partial line included, and leaves the buffer empty.
  while (Fill(wait)) {
  }
  return std::exchange(buffer_, std::string());
}

}  // namespace pel::testing
