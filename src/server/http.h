// The local HTTP server over Boost.Beast: a listener on 127.0.0.1 with a
// port the system picks, the guard in front of every request, the router,
// and the handlers of handlers.h behind it.
//
// Any local program can connect, so every connection is bounded before it
// has proved anything: one event loop reads all requests (a slow or silent
// client costs a socket and a few kilobytes, never a thread), a request's
// head has a size, a line count and a deadline, its body a size and a
// deadline, an idle connection is closed soon, and when too many are open
// the longest-idle one makes room. Handlers run side by side on a task pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "server/server.h"

namespace pel::server {

namespace limits {
inline constexpr size_t kHeadBytes = 16 * 1024;
inline constexpr size_t kHeadLines = 100;
// From a request's first byte to the end of its head.
inline constexpr auto kHeadTime = std::chrono::seconds(10);
// For the whole body (at most 1 MiB, guard.h), and for writing an answer.
inline constexpr auto kBodyTime = std::chrono::seconds(10);
inline constexpr auto kWriteTime = std::chrono::seconds(10);
// Silence before a connection's first request or between two. Well under
// the page's 5-second polling, so the page never races a closing connection
// (it finds it closed and opens a new one), yet long enough to reuse one
// for the 0.7-second polling of a scan.
inline constexpr auto kIdleTime = std::chrono::seconds(2);
// Far above what the page and a browser ever open.
inline constexpr size_t kConnections = 256;
inline constexpr int kBacklog = 512;
// Handlers running at once; more wait for a free worker.
inline constexpr size_t kWorkers = 128;
}  // namespace limits

class HttpServer {
 public:
  // Listens on 127.0.0.1:0 (loopback only, a free port).
  static Result<std::unique_ptr<HttpServer>> Listen();
  ~HttpServer();  // stops serving and waits for the workers

  // "127.0.0.1:PORT", the form the guard expects in the Host header.
  const std::string& Host() const;

  // Starts serving on a background task, answering for `server` (which
  // must outlive this object).
  void Serve(UiServer& server);

  struct Core;

 private:
  explicit HttpServer(std::unique_ptr<Core> core);

  std::unique_ptr<Core> core_;
};

// The page's address: "http://HOST/#TOKEN". The token travels in the
// fragment only, which browsers never send to a server.
std::string PageAddress(const UiServer& server);

}  // namespace pel::server
