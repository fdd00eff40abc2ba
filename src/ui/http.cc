#include "ui/http.h"

#include <httplib.h>

#include <functional>
#include <string_view>

#include "base/strings.h"
#include "ui/guard.h"
#include "ui/handlers.h"
#include "ui/page.h"
#include "ui/task_pool.h"

namespace pel::ui {

namespace {

// A connection that stays silent this long before or between requests is
// closed. Well under the page's 5-second polling, so the page never races a
// closing connection (it finds it closed and opens a new one), yet long
// enough to reuse one connection for the 0.7-second polling of a scan.
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kRequestsPerConnection = 100;
// How long one read or write may stall in the middle of a request. Nothing
// on the loopback interface stalls that long unless it means to.
constexpr time_t kReadWriteSeconds = 5;
// Every connection holds a worker while it lives; with this many, idle or
// slow connections (64 and more) cannot keep the page's requests waiting.
constexpr size_t kMaxWorkers = 128;

// Scripts run only from the page's own files, so markup that slipped into
// the page could never run as script.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

using BodyHandler = void (*)(uiServer&, std::string_view, Answer&);

struct Route {
  const char* method;
  const char* path;
  // Exactly one of these is set.
  void (*plain)(uiServer&, Answer&);
  BodyHandler with_body;
};

void page(uiServer&, Answer& w) { w = {200, Answer::Kind::Html, std::string(Page())}; }

const Route kRoutes[] = {
    {"GET", "/", page, nullptr},
    {"GET", "/api/state", api::state, nullptr},
    {"POST", "/api/scan", nullptr, api::startScan},
    {"POST", "/api/plan", nullptr, api::plan},
    {"POST", "/api/clean", nullptr, api::clean},
    {"POST", "/api/delete", nullptr, api::del},
    {"POST", "/api/restore", nullptr, api::restore},
    {"POST", "/api/purge", api::purge, nullptr},
    {"POST", "/api/reveal", nullptr, api::reveal},
    {"POST", "/api/open", nullptr, api::open},
    {"POST", "/api/ignore", nullptr, api::ignore},
};

// The body is moved, not copied: a state answer runs to megabytes.
void setBody(httplib::Response& res, std::string body, const char* type) {
  res.body = std::move(body);
  res.set_header("Content-Type", type);
}

void send(Answer& answer, httplib::Response& res) {
  res.status = answer.status;
  res.set_header("Cache-Control", "no-store");
  switch (answer.kind) {
    case Answer::Kind::Empty:
      break;
    case Answer::Kind::Json:
      setBody(res, std::move(answer.body), "application/json");
      break;
    case Answer::Kind::Text:
      setBody(res, std::move(answer.body), "text/plain; charset=utf-8");
      break;
    case Answer::Kind::Html:
      res.set_header("Content-Security-Policy", kPagePolicy);
      setBody(res, std::move(answer.body), "text/html; charset=utf-8");
      break;
    case Answer::Kind::Script:
      setBody(res, std::move(answer.body), "text/javascript; charset=utf-8");
      break;
  }
}

// The header's only value; nullopt when absent. `repeated` is set when it
// came more than once.
std::optional<std::string> single(const httplib::Request& req, const char* name, bool& repeated) {
  const size_t count = req.get_header_value_count(name);
  if (count > 1) repeated = true;
  return count == 0 ? std::nullopt : std::optional(req.get_header_value(name));
}

RequestHead headOf(const httplib::Request& req) {
  RequestHead head;
  head.path = req.path;
  head.host = single(req, "Host", head.repeated);
  head.token = single(req, "X-Token", head.repeated);
  head.origin = single(req, "Origin", head.repeated);
  const size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 0) {
    std::vector<std::string> values;
    for (size_t i = 0; i < lengths; ++i) values.push_back(req.get_header_value("Content-Length", i));
    head.content_length = Join(values, ",");
  }
  return head;
}

bool hasBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// Answers without the router: the body, if any, stays unread, so the
// connection cannot carry another request and the client is told to close.
httplib::Server::HandlerResponse refuse(const httplib::Request& req, httplib::Response& res, Answer& answer) {
  send(answer, res);
  if (hasBody(req)) res.set_header("Connection", "close");
  return httplib::Server::HandlerResponse::Handled;
}

// The guard, then the router's refusals (404, 405). Runs before any of the
// body is read; a request it lets through goes to its route's handler.
httplib::Server::HandlerResponse guard(uiServer& s, const httplib::Request& req, httplib::Response& res) {
  Answer answer;
  const Verdict verdict = Check(headOf(req), s.host(), s.token());
  if (verdict == Verdict::Forbidden) {
    writeError(answer, 403, "forbidden");
    return refuse(req, res, answer);
  }
  s.seen();
  if (verdict == Verdict::BodyTooLarge) {
    writeError(answer, 400, "bad request: the body is over 1 MiB");
    return refuse(req, res, answer);
  }
  if (PageScriptAt(req.path)) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    writeError(answer, 405, "method not allowed");
    res.set_header("Allow", "GET");
    return refuse(req, res, answer);
  }
  const Route* on_path = nullptr;
  for (const Route& route : kRoutes) {
    if (req.path != route.path) continue;
    on_path = &route;
    const bool head_of_get = req.method == "HEAD" && std::string_view(route.method) == "GET";
    if (req.method == route.method || head_of_get) return httplib::Server::HandlerResponse::Unhandled;
  }
  if (!on_path) {
    writeError(answer, 404, "not found");
    return refuse(req, res, answer);
  }
  writeError(answer, 405, "method not allowed");
  res.set_header("Allow", on_path->method);
  return refuse(req, res, answer);
}

// The request body, at most 1 MiB. A request without Content-Length and
// not chunked has none (the library would otherwise wait for the client to
// close).
Result<std::string> readBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  std::string body;
  if (req.has_header("Transfer-Encoding")) {
    if (AsciiLower(req.get_header_value("Transfer-Encoding")) != "chunked")
      return Fail("bad request: unsupported transfer encoding");
  } else if (!req.has_header("Content-Length") || req.get_header_value("Content-Length") == "0") {
    return body;
  }
  bool over = false;
  const bool complete = reader([&](const char* data, size_t size) {
    over = body.size() + size > kMaxBodyBytes;
    if (!over) body.append(data, size);
    return !over;
  });
  if (over) return Fail("bad request: the body is over 1 MiB");
  if (!complete) return Fail("bad request: the body ended early");
  return body;
}

void serveBody(uiServer& s, BodyHandler handle, const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) {
  Answer answer;
  auto body = readBody(req, reader);
  if (!body) {
    writeError(answer, 400, body.error().message);
    refuse(req, res, answer);
    return;
  }
  handle(s, *body, answer);
  send(answer, res);
}

void addRoutes(uiServer& s, httplib::Server& http) {
  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    // Answers travel over loopback, where compressing them only costs time:
    // the library's brotli runs at its top quality and takes close to a
    // minute for the state of a 10,000-item scan, and every browser asks for
    // it. Without the header the library sends every answer as it is. The
    // request object is the library's own, not a const one, so it may change.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return guard(s, req, res);
  });
  for (const EmbeddedFile& script : PageScripts()) {
    http.Get("/" + std::string(script.name), [script](const httplib::Request&, httplib::Response& res) {
      Answer answer{200, Answer::Kind::Script, std::string(script.data)};
      send(answer, res);
    });
  }
  for (const Route& route : kRoutes) {
    if (std::string_view(route.method) == "GET") {
      http.Get(route.path, [&s, route](const httplib::Request&, httplib::Response& res) {
        Answer answer;
        route.plain(s, answer);
        send(answer, res);
      });
    } else {
      http.Post(route.path,
                [&s, route](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  if (route.with_body) {
                    serveBody(s, route.with_body, req, res, reader);
                    return;
                  }
                  // The body carries nothing here; it is skipped, not looked at.
                  if (auto skipped = readBody(req, reader); !skipped) {
                    Answer answer;
                    writeError(answer, 400, skipped.error().message);
                    refuse(req, res, answer);
                    return;
                  }
                  Answer answer;
                  route.plain(s, answer);
                  send(answer, res);
                });
    }
  }
}

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::Listen() {
  auto http = std::make_unique<httplib::Server>();
  http->new_task_queue = [] { return new TaskPool(kMaxWorkers); };
  http->set_keep_alive_timeout(kKeepAliveSeconds);
  http->set_keep_alive_max_count(kRequestsPerConnection);
  http->set_read_timeout(kReadWriteSeconds);
  http->set_write_timeout(kReadWriteSeconds);
  http->set_payload_max_length(kMaxBodyBytes);
  http->set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
  const int port = http->bind_to_any_port("127.0.0.1");
  if (port <= 0) return Fail("couldn't listen on 127.0.0.1");
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(http), "127.0.0.1:" + std::to_string(port)));
}

HttpServer::HttpServer(std::unique_ptr<httplib::Server> http, std::string host)
    : http_(std::move(http)), host_(std::move(host)) {}

HttpServer::~HttpServer() {
  http_->stop();
  if (task_.joinable()) task_.join();
}

void HttpServer::Serve(uiServer& server) {
  addRoutes(server, *http_);
  task_ = std::thread([this] {
    http_->listen_after_bind();
    ended_ = true;
  });
  // Until the loop runs, stop() would not reach it; wait for it to start.
  while (!http_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string PageAddress(const uiServer& server) { return "http://" + server.host() + "/#" + server.token(); }

}  // namespace pel::ui
