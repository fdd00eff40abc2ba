#include "server/http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/strings.h"
#include "server/guard.h"
#include "server/handlers.h"
#include "server/page.h"
#include "server/task_pool.h"

namespace pel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;

namespace {

// A connection's read buffer: a whole head, and body bytes in pieces of
// what is left.
constexpr size_t kBufferBytes = 2 * limits::kHeadBytes;

using BodyHandler = void (*)(UiServer&, std::string_view, Answer&);
// Given the request's If-None-Match ("" when absent or repeated).
using TaggedHandler = void (*)(UiServer&, std::string_view if_none_match, Answer&);

struct Route {
  const char* method;
  const char* path;
  // Exactly one of these is set.
  void (*plain)(UiServer&, Answer&);
  BodyHandler with_body;
  TaggedHandler tagged = nullptr;
};

void ServePage(UiServer&, Answer& w) { w = {200, Answer::Kind::Html, std::string(Page())}; }

const Route kRoutes[] = {
    {"GET", "/", ServePage, nullptr},
    {"GET", "/api/state", nullptr, nullptr, api::State},
    {"POST", "/api/scan", nullptr, api::StartScan},
    {"POST", "/api/plan", nullptr, api::Plan},
    {"POST", "/api/clean", nullptr, api::Clean},
    {"POST", "/api/delete", nullptr, api::Del},
    {"POST", "/api/restore", nullptr, api::Restore},
    {"POST", "/api/purge", api::Purge, nullptr},
    {"POST", "/api/reveal", nullptr, api::Reveal},
    {"POST", "/api/open", nullptr, api::Open},
    {"POST", "/api/ignore", nullptr, api::Ignore},
};

using Request = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

// The header's only value; nullopt when absent. `repeated` is set when it
// came more than once.
std::optional<std::string> Single(const Request& req, std::string_view name, bool& repeated) {
  const auto [first, last] = req.equal_range(name);
  if (first == last) return std::nullopt;
  if (std::next(first) != last) repeated = true;
  return std::string(first->value());
}

std::string_view PathOf(const Request& req) {
  const std::string_view target = req.target();
  return target.substr(0, target.find('?'));
}

RequestHead HeadOf(const Request& req) {
  RequestHead head;
  head.path = std::string(PathOf(req));
  head.host = Single(req, "Host", head.repeated);
  head.token = Single(req, "X-Token", head.repeated);
  head.origin = Single(req, "Origin", head.repeated);
  std::vector<std::string> lengths;
  for (auto [it, end] = req.equal_range(http::field::content_length); it != end; ++it)
    lengths.emplace_back(it->value());
  if (!lengths.empty()) head.content_length = Join(lengths, ",");
  return head;
}

// The route for the request, or an answer given without one: the refusal
// of the guard or the router.
std::variant<const Route*, Answer> FindRoute(UiServer& s, const Request& req, Response& res) {
  Answer answer;
  const Verdict verdict = Check(HeadOf(req), s.Host(), s.Token());
  if (verdict == Verdict::Forbidden) {
    WriteError(answer, 403, "forbidden");
    return answer;
  }
  s.Seen();
  if (verdict == Verdict::BodyTooLarge) {
    WriteError(answer, 400, "bad request: the body is over 1 MiB");
    return answer;
  }
  const std::string_view path = PathOf(req), method = req.method_string();
  const Route* on_path = nullptr;
  for (const Route& r : kRoutes) {
    if (path != r.path) continue;
    on_path = &r;
    const bool head_of_get = method == "HEAD" && std::string_view(r.method) == "GET";
    if (method == r.method || head_of_get) return &r;
  }
  if (!on_path) {
    WriteError(answer, 404, "not found");
    return answer;
  }
  WriteError(answer, 405, "method not allowed");
  res.set(http::field::allow, on_path->method);
  return answer;
}

const char* ContentType(Answer::Kind kind) {
  switch (kind) {
    case Answer::Kind::Json:
      return "application/json";
    case Answer::Kind::Text:
      return "text/plain; charset=utf-8";
    case Answer::Kind::Html:
      return "text/html; charset=utf-8";
    case Answer::Kind::Empty:
      break;
  }
  return nullptr;
}

// The answer into res, whose status and headers may already be set. The
// body is moved, not copied: a state answer runs to megabytes.
void Fill(Response& res, Answer& answer, bool head_only) {
  res.result(answer.status);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  if (const char* type = ContentType(answer.kind)) res.set(http::field::content_type, type);
  if (answer.kind == Answer::Kind::Html) res.set("Content-Security-Policy", PagePolicy());
  if (!answer.tag.empty()) res.set(http::field::etag, answer.tag);
  res.body() = std::move(answer.body);
  res.prepare_payload();
  if (head_only) res.body().clear();  // the length stays that of the GET
}

class Connection;

}  // namespace

// What the listener, the connections and the workers share. The event loop
// runs on one thread; `open` is also touched by destructors that may run
// elsewhere, hence its lock.
struct HttpServer::Core {
  std::mutex open_mu;
  std::list<Connection*> open;  // in the order they opened
  asio::io_context loop{1};
  Tcp::acceptor acceptor{loop};
  asio::steady_timer retry{loop};
  TaskPool pool{limits::kWorkers};
  UiServer* server = nullptr;
  std::string host;
  std::thread task;

  void Accept();
  void Admit(Tcp::socket socket);
};

namespace {

using Clock = std::chrono::steady_clock;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Where a connection is: the first two hold nothing but a socket and a
  // buffer, and may be dropped to make room.
  enum class Stage { Idle, Head, Body, Working, Writing };

  Connection(HttpServer::Core& core, Tcp::socket socket) : core_(core), stream_(std::move(socket)) {
    std::lock_guard lock(core_.open_mu);
    where_ = core_.open.insert(core_.open.end(), this);
  }
  ~Connection() { Unlist(); }

  void Start() { AwaitRequest(); }
  Stage Current() const { return stage_; }
  Clock::time_point Since() const { return since_; }

  // Closes the connection for another one; the pending read ends with an
  // error and the last reference goes with it.
  void Drop() {
    Unlist();
    stream_.close();
  }

 private:
  void Enter(Stage stage) {
    stage_ = stage;
    since_ = Clock::now();
  }

  void Unlist() {
    std::lock_guard lock(core_.open_mu);
    if (!listed_) return;
    core_.open.erase(where_);
    listed_ = false;
  }

  // Waits for the next request's first byte, at most the idle time.
  void AwaitRequest() {
    Enter(Stage::Idle);
    if (buffer_.size() > 0) return ReadHead();
    stream_.expires_after(limits::kIdleTime);
    stream_.async_read_some(buffer_.prepare(kBufferBytes - buffer_.size()),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    Enter(Stage::Head);
    head_.emplace();
    head_->header_limit(limits::kHeadBytes);
    // The guard judges the declared length first, so that a refused
    // request is refused for what it is. (Not boost::none: this Beast
    // compares a length with an empty limit as greater.)
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(limits::kHeadTime);
    http::async_read_header(stream_, buffer_, *head_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
  }

  void OnHead(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return Refuse(431, TooLarge());
    // A head that is not HTTP is told so; a connection that ended, timed
    // out or was dropped is simply let go.
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return Refuse(400, "bad request: " + ec.message());
    if (ec) return;
    const Request& req = head_->get();
    keep_alive_ = req.keep_alive();
    if (static_cast<size_t>(std::distance(req.begin(), req.end())) > limits::kHeadLines) return Refuse(431, TooLarge());
    res_.emplace();
    res_->version(req.version());
    head_only_ = req.method() == http::verb::head;
    bool repeated = false;
    if_none_match_ = Single(req, "If-None-Match", repeated).value_or("");
    if (repeated) if_none_match_.clear();
    auto routed = FindRoute(*core_.server, req, *res_);
    if (Answer* answered = std::get_if<Answer>(&routed)) return Respond(*answered, !head_->is_done());
    route_ = std::get<const Route*>(routed);
    if (head_->is_done()) return Run("");
    if (beast::iequals(req[http::field::expect], "100-continue")) return SendContinue();
    ReadBody();
  }

  static std::string TooLarge() {
    return "request head too large: at most " + std::to_string(limits::kHeadBytes / 1024) + " KiB in " +
           std::to_string(limits::kHeadLines) + " lines";
  }

  // Curl and some other clients wait for this before they send a body.
  void SendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(limits::kWriteTime);
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (!ec) self->ReadBody();
                      });
  }

  void ReadBody() {
    Enter(Stage::Body);
    body_.emplace(std::move(*head_));
    body_->body_limit(kMaxBodyBytes);
    stream_.expires_after(limits::kBodyTime);
    http::async_read(stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->Refuse(400, "bad request: the body is over 1 MiB");
      if (ec == http::error::partial_message) return self->Refuse(400, "bad request: the body ended early");
      if (ec == beast::error::timeout || ec == asio::error::operation_aborted) return;
      if (ec) return self->Refuse(400, "bad request: " + ec.message());
      self->Run(std::move(self->body_->get().body()));
    });
  }

  // The handler on a worker; its answer goes back through the loop.
  void Run(std::string body) {
    Enter(Stage::Working);
    core_.pool.Enqueue([self = shared_from_this(), body = std::move(body)]() mutable {
      Answer answer;
      if (self->route_->with_body) {
        self->route_->with_body(*self->core_.server, body, answer);
      } else if (self->route_->tagged) {
        self->route_->tagged(*self->core_.server, self->if_none_match_, answer);
      } else {
        self->route_->plain(*self->core_.server, answer);  // a body, if any, carries nothing here
      }
      auto& loop = self->core_.loop;
      asio::post(loop,
                 [self = std::move(self), answer = std::move(answer)]() mutable { self->Respond(answer, false); });
    });
  }

  // An answer to a request that cannot be carried on: the rest of what the
  // client sent is left unread, and the client is told to close.
  void Refuse(int status, const std::string& message) {
    if (!res_) res_.emplace();
    Answer refusal;
    WriteError(refusal, status, message);
    Respond(refusal, true);
  }

  void Respond(Answer& answer, bool close) {
    Enter(Stage::Writing);
    Fill(*res_, answer, head_only_);
    close_ = close || !keep_alive_;
    res_->keep_alive(!close_);
    stream_.expires_after(limits::kWriteTime);
    http::async_write(stream_, *res_,
                      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnWritten(ec); });
  }

  void OnWritten(beast::error_code ec) {
    if (ec) return;
    if (close_) {
      stream_.socket().shutdown(Tcp::socket::shutdown_send, ec);
      return Drain(0);
    }
    head_.reset();
    body_.reset();
    res_.reset();
    route_ = nullptr;
    head_only_ = false;
    keep_alive_ = false;
    if_none_match_.clear();
    AwaitRequest();
  }

  // After an answer that ends the connection: what the client still sends
  // (the rest of a refused request) is read and dropped for a moment, so
  // that closing with unread bytes does not reset the connection before
  // the client has read the answer.
  void Drain(size_t dropped) {
    if (dropped > kMaxBodyBytes) return;
    if (dropped == 0) {
      Enter(Stage::Idle);
      stream_.expires_after(limits::kIdleTime);  // for all of it, not for each read
    }
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kBufferBytes),
                            [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
                              if (!ec) self->Drain(dropped + n);
                            });
  }

  HttpServer::Core& core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kBufferBytes};
  std::list<Connection*>::iterator where_;
  bool listed_ = true;
  Stage stage_ = Stage::Idle;
  Clock::time_point since_ = Clock::now();

  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  std::optional<Response> res_;
  const Route* route_ = nullptr;
  bool head_only_ = false;
  bool keep_alive_ = false;  // what the request asked for
  std::string if_none_match_;
  bool close_ = false;
};

// The connection to drop for a new one: the one idle longest, else the one
// that has been reading its head longest. Those that passed the guard are
// never dropped.
Connection* Victim(const std::list<Connection*>& open) {
  Connection* pick = nullptr;
  for (const Connection::Stage stage : {Connection::Stage::Idle, Connection::Stage::Head}) {
    for (Connection* c : open) {
      if (c->Current() == stage && (!pick || c->Since() < pick->Since())) pick = c;
    }
    if (pick) return pick;
  }
  return nullptr;
}

}  // namespace

void HttpServer::Core::Accept() {
  acceptor.async_accept([this](beast::error_code ec, Tcp::socket socket) {
    if (!ec) {
      Admit(std::move(socket));
      return Accept();
    }
    if (ec == asio::error::operation_aborted) return;
    // Out of descriptors, most likely: try again shortly instead of spinning.
    retry.expires_after(std::chrono::milliseconds(50));
    retry.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) Accept();
    });
  });
}

void HttpServer::Core::Admit(Tcp::socket socket) {
  Connection* dropped = nullptr;
  {
    std::lock_guard lock(open_mu);
    if (open.size() >= limits::kConnections) {
      dropped = Victim(open);
      if (!dropped) return;  // every one is busy with a request: the new one goes
    }
  }
  if (dropped) dropped->Drop();
  std::make_shared<Connection>(*this, std::move(socket))->Start();
}

Result<std::unique_ptr<HttpServer>> HttpServer::Listen() {
  auto core = std::make_unique<Core>();
  beast::error_code ec;
  const Tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  core->acceptor.open(loopback.protocol(), ec);
  if (!ec) core->acceptor.bind(loopback, ec);
  if (!ec) core->acceptor.listen(limits::kBacklog, ec);
  if (ec) return Fail("couldn't listen on 127.0.0.1: " + ec.message());
  const auto port = core->acceptor.local_endpoint(ec).port();
  if (ec) return Fail("couldn't listen on 127.0.0.1: " + ec.message());
  core->host = "127.0.0.1:" + std::to_string(port);
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

HttpServer::HttpServer(std::unique_ptr<Core> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() {
  core_->loop.stop();
  if (core_->task.joinable()) core_->task.join();
  // Handlers still running post their answers to the stopped loop, which
  // drops them with the connections when it goes.
  core_->pool.Shutdown();
}

const std::string& HttpServer::Host() const { return core_->host; }

void HttpServer::Serve(UiServer& server) {
  core_->server = &server;
  core_->Accept();
  core_->task = std::thread([core = core_.get()] { core->loop.run(); });
}

std::string PageAddress(const UiServer& server) { return "http://" + server.Host() + "/#" + server.Token(); }

}  // namespace pel::server
