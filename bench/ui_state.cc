// Benchmark of the app's state answer: GET /api/state over a real loopback
// connection, against a last scan of 10,000 items and a quarantine of 5
// or 5,000 items, as the page polls it (every 0.7 s during a scan, every
// 5 s otherwise). Reports the median of single requests.
//
//   state/warm/N: the last scan and the quarantine unchanged since the
//       previous request (the quarantine settled: its last change more than
//       the clock's step ago)
//   state/unchanged/N: the same, asked with the answer's tag (304)
//   state/changed/N: the last scan written again before every request
//   state/handler/N: the answer built in-process, without HTTP
//
// usage: ui_state [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "app/session.h"
#include "server/guard.h"
#include "server/handlers.h"
#include "server/http.h"
#include "server/server.h"

namespace {

namespace fs = std::filesystem;
using namespace pel;

constexpr int kItems = 10000;

scan::Report LastScan(const std::string& home) {
  scan::Report r;
  r.scanned_at = Now();
  r.roots = std::vector<std::string>{home};
  r.dirs_scanned = 250000;
  for (int i = 0; i < kItems; ++i) {
    scan::Item item;
    item.id = i % 10 ? "node-modules" : "pip-cache";
    item.name = "node_modules (per project)";
    item.path = home + "/code/project-" + std::to_string(i) + "/node_modules";
    item.kind = "dependencies";
    item.bytes = 100000000 + i;
    item.safety = "redownloadable";
    item.cleanable = true;
    item.if_deleted = "Run `npm install` (or pnpm / yarn) in the project to restore.";
    item.source = "https://docs.npmjs.com/cli/configuring-npm/folders";
    item.last_used = Now() - std::chrono::hours(i % 500);
    r.items.push_back(std::move(item));
  }
  return r;
}

// A home, a data folder, a stored scan, history and a quarantine of n items,
// served on a loopback port; kept for the whole run.
struct App {
  explicit App(int quarantined) {
    root = fs::temp_directory_path() / ("pellarund-bench-state-" + std::to_string(quarantined));
    fs::remove_all(root);
    const std::string home = root + "/home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    session.emplace(std::move(*app::NewSession()));
    result = LastScan(home);
    for (int i = 0; i < quarantined; ++i) {
      const std::string folder = home + "/moved/" + std::to_string(i);
      fs::create_directories(folder);
      if (!session->Store().Move(folder, "node-modules", 4096)) std::abort();
    }
    if (!session->Save(result) || !session->Record(result)) std::abort();
    // The index trusts a quarantine folder's stamp only once the folder's
    // change time lies the clock's step behind: until then every listing
    // reads the names, as it does for a few seconds after every change.
    for (int tries = 0; tries < 100 && session->Store().ListVersion().empty(); ++tries) {
      session->Store().List();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    http = std::move(*server::HttpServer::Listen());
    token = *server::NewToken();
    server = std::make_unique<server::UiServer>(*session, token, http->Host());
    http->Serve(*server);
  }
  ~App() {
    server.reset();
    http.reset();
    fs::remove_all(root);
  }

  std::string root;
  std::optional<app::Session> session;
  scan::Report result;
  std::unique_ptr<server::HttpServer> http;
  std::unique_ptr<server::UiServer> server;
  std::string token;
};

App& AppWith(int quarantined) {
  static std::map<int, std::unique_ptr<App>> apps;
  auto& one = apps[quarantined];
  if (!one) one = std::make_unique<App>(quarantined);
  return *one;
}

// One kept-alive connection, as the page's browser keeps one.
class Client {
 public:
  Client(const std::string& host, std::string token) : host_(host), token_(std::move(token)) {
    const auto colon = host.find(':');
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(socket_, resolver.resolve(host.substr(0, colon), host.substr(colon + 1)));
    // Beast reads at most what the buffer has room for, and no less than 512
    // bytes: an empty buffer would read a 4 MB answer 512 bytes at a time.
    buffer_.reserve(1 << 16);
  }
  struct Reply {
    int status = 0;
    std::string tag, body;
  };
  // The state answer; nullopt when the request failed.
  std::optional<Reply> State(const std::string& if_none_match = "") {
    namespace http = boost::beast::http;
    http::request<http::empty_body> req(http::verb::get, "/api/state", 11);
    req.set(http::field::host, host_);
    req.set("X-Token", token_);
    if (!if_none_match.empty()) req.set(http::field::if_none_match, if_none_match);
    boost::beast::error_code ec;
    http::write(socket_, req, ec);
    http::response_parser<http::string_body> res;
    res.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (!ec) http::read(socket_, buffer_, res, ec);
    if (ec) return std::nullopt;
    return Reply{static_cast<int>(res.get().result_int()), std::string(res.get()[http::field::etag]),
                 std::move(res.get().body())};
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  boost::beast::flat_buffer buffer_;
  std::string host_, token_;
};

void FetchState(benchmark::State& state, bool changed) {
  App& a = AppWith(static_cast<int>(state.range(0)));
  Client client(a.http->Host(), a.token);
  if (!client.State()) std::abort();
  size_t bytes = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      if (!a.session->Save(a.result)) std::abort();
      state.ResumeTiming();
    }
    const auto answer = client.State();
    if (!answer || answer->status != 200) state.SkipWithError("state request failed");
    bytes = answer ? answer->body.size() : 0;
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The page's poll when nothing changed: it names the tag it has.
void Unchanged(benchmark::State& state) {
  App& a = AppWith(static_cast<int>(state.range(0)));
  Client client(a.http->Host(), a.token);
  const auto first = client.State();
  if (!first || first->tag.empty()) std::abort();
  for (auto _ : state) {
    const auto answer = client.State(first->tag);
    if (!answer || answer->status != 304) state.SkipWithError("no 304 for an unchanged state");
  }
}

// The answer built in-process without the HTTP layer: the peer that shows
// what the transport adds.
void HandlerOnly(benchmark::State& state) {
  App& a = AppWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    server::Answer answer;
    server::api::State(*a.server, "", answer);
    if (answer.status != 200) state.SkipWithError("state failed");
    benchmark::DoNotOptimize(answer.body.data());
  }
}

void Warm(benchmark::State& state) { FetchState(state, false); }
void Changed(benchmark::State& state) { FetchState(state, true); }

// Single requests, reported as their median.
void Medians(benchmark::internal::Benchmark* b, int repeats) {
  b->Iterations(1)->Repetitions(repeats)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void BothSizes(benchmark::internal::Benchmark* b) { Medians(b->Arg(5)->Arg(5000), 51); }

BENCHMARK(Warm)->Name("state/warm")->Apply(BothSizes);
BENCHMARK(Unchanged)->Name("state/unchanged")->Apply(BothSizes);
BENCHMARK(HandlerOnly)->Name("state/handler")->Apply(BothSizes);
// Each request reads the rewritten scan again: fewer, slower rounds.
BENCHMARK(Changed)->Name("state/changed")->Arg(5)->Apply([](benchmark::internal::Benchmark* b) { Medians(b, 11); });

}  // namespace

BENCHMARK_MAIN();
