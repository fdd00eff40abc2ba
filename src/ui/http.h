// The local HTTP server over cpp-httplib: a listener on 127.0.0.1 with a
// port the system picks, the guard in front of every request, the router,
// and the handlers of handlers.h behind it.
//
// Time-outs (see http.cc for the reasons): a connection may stay silent for
// 2 s before or between requests, a single read or write may stall for 5 s;
// each connection runs on a worker of its own, up to 128 at once.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "ui/server.h"

namespace httplib {
class Server;
}

namespace pel::ui {

class HttpServer {
 public:
  // Listens on 127.0.0.1:0 (loopback only, a free port).
  static Result<std::unique_ptr<HttpServer>> Listen();
  ~HttpServer();  // stops serving and waits for the workers

  // "127.0.0.1:PORT", the form the guard expects in the Host header.
  const std::string& host() const { return host_; }

  // Starts serving on a background task, with `routes` for the server
  // record (which must outlive this object).
  void Serve(uiServer& server);

 private:
  HttpServer(std::unique_ptr<httplib::Server> http, std::string host);

  std::unique_ptr<httplib::Server> http_;
  std::string host_;
  std::thread task_;
  std::atomic<bool> ended_ = false;
};

// The page's address: "http://HOST/#TOKEN". The token travels in the
// fragment only, which browsers never send to a server.
std::string PageAddress(const uiServer& server);

}  // namespace pel::ui
