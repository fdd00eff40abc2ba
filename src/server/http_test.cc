// The server over real loopback connections: the guard, the router, the
// headers, the page, the limits on heads and bodies, and connections that
// hold on.
#include "server/http.h"

#include <regex>

#include "base/strings.h"
#include "platform/digest.h"
#include "server/fixture_test.h"
#include "server/guard.h"
#include "server/page.h"

namespace pel::server {
namespace {

using uitest::Json;
using uitest::Reply;

// Fixture helpers that speak raw HTTP/1.1 to the server's loopback port, so a test controls every
// byte of the head, including duplicated, malformed or cut-off lines.
class HttpTest : public uitest::ServerTest {
 protected:
  // Sends the text exactly as given and turns whatever comes back into the fixture's Reply,
  // keeping the status, the body and the headers.
  Reply Raw(const std::string& request) const {
    auto a = pel::testing::ParseAnswer(pel::testing::RawExchange(port_, request));
    return {a.status, std::move(a.body), std::move(a.headers)};
  }
  // One request with the given head lines (each "Name: value") and body.
  Reply Send(const std::string& method, const std::string& path, const std::vector<std::string>& lines,
             const std::string& body = "") const {
    // Content-Length is added only for a non-empty body. Connection: close always comes last, so
    // each call uses a fresh connection and its read ends when the server closes it.
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    for (const std::string& line : lines) request += line + "\r\n";
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Raw(request + "Connection: close\r\n\r\n" + body);
  }
  // The exact Host value the guard accepts, as the fixture gives it.
  std::string HostLine() const { return "Host: " + HostHeader(); }
  std::string TokenLine() const { return "X-Token: " + token_; }
};

// Runs each request through the guard and then the router. Each case checks the status, the exact
// refusal text where one is given, and the headers that every answer carries.
TEST_F(HttpTest, GuardAndRouter) {
  Start();
  const std::string host = HostLine(), tok = TokenLine(), port_text = std::to_string(port_);
  // A port that differs from the server's yet stays in range: 65535 goes down to 65534, and any
  // other port goes up by one.
  const std::string other_port = std::to_string(port_ == 65535 ? port_ - 1 : port_ + 1);
  // The guard decides before the router. An unknown path without the token gets 403, not 404. "/"
  // is the only path served without a token, and only for the exact Host.
  const struct {
    const char* name;
    std::string method, path;
    std::vector<std::string> lines;
    int status;
    const char* body;  // exact text, or nullptr to skip
  } cases[] = {
      {"state", "GET", "/api/state", {host, tok}, 200, nullptr},
      {"localhost with the port", "GET", "/api/state", {"Host: localhost:" + port_text, tok}, 403, "forbidden\n"},
      {"another port", "GET", "/api/state", {"Host: 127.0.0.1:" + other_port, tok}, 403, "forbidden\n"},
      {"missing host", "GET", "/api/state", {tok}, 403, "forbidden\n"},
      {"upper case host", "GET", "/api/state", {"Host: LOCALHOST:" + port_text, tok}, 403, "forbidden\n"},
      {"trailing dot", "GET", "/api/state", {"Host: 127.0.0.1.:" + port_text, tok}, 403, "forbidden\n"},
      {"two hosts", "GET", "/api/state", {host, host, tok}, 403, "forbidden\n"},
      {"missing token", "GET", "/api/state", {host}, 403, "forbidden\n"},
      {"token one short", "GET", "/api/state", {host, "X-Token: " + token_.substr(1)}, 403, "forbidden\n"},
      {"wrong token", "GET", "/api/state", {host, "X-Token: " + std::string(32, '0')}, 403, "forbidden\n"},
      {"same origin", "GET", "/api/state", {host, tok, "Origin: http://" + HostHeader()}, 200, nullptr},
      {"other origin", "POST", "/api/purge", {host, tok, "Origin: http://evil.example"}, 403, "forbidden\n"},
      {"page without token", "GET", "/", {host}, 200, nullptr},
      {"page with a query", "GET", "/?from=menu", {host}, 200, nullptr},
      {"page for another host", "GET", "/", {"Host: localhost:" + port_text}, 403, "forbidden\n"},
      {"head of the page", "HEAD", "/", {host}, 200, nullptr},
      {"unknown path", "GET", "/api/nope", {host, tok}, 404, "not found\n"},
      {"unknown path without token", "GET", "/api/nope", {host}, 403, "forbidden\n"},
      {"page below the root", "GET", "/index.html", {host, tok}, 404, "not found\n"},
      {"post to state", "POST", "/api/state", {host, tok}, 405, "method not allowed\n"},
      {"get of scan", "GET", "/api/scan", {host, tok}, 405, "method not allowed\n"},
      {"put on plan with a body", "PUT", "/api/plan", {host, tok, "Content-Length: 2"}, 405, nullptr},
      {"delete on the page", "DELETE", "/", {host}, 405, "method not allowed\n"},
      {"options without token", "OPTIONS", "/api/scan", {host, "Origin: http://evil.example"}, 403, "forbidden\n"},
  };
  for (const auto& c : cases) {
    const Reply r = Send(c.method, c.path, c.lines);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    // Every answer carries these, and no answer a CORS header.
    EXPECT_EQ(
        r.headers.count("X-Content-Type-Options") && r.headers.find("X-Content-Type-Options")->second == "nosniff",
        true)
        << c.name;
    EXPECT_EQ(r.headers.find("Referrer-Policy")->second, "no-referrer") << c.name;
    for (const auto& [name, value] : r.headers) EXPECT_FALSE(name.starts_with("Access-Control")) << c.name;
    // A 405 also lists, in Allow, the methods the path does accept.
    if (c.status == 405) {
      EXPECT_TRUE(r.headers.count("Allow")) << c.name;
    }
  }
}

// Only requests that pass the guard restart the server's idle clock. A 403 leaves it as it was,
// while a 404 from the router behind the guard restarts it.
TEST_F(HttpTest, OnlyRequestsThatPassTheGuardKeepTheServerAwake) {
  Start();
  EXPECT_FALSE(Server().Idle());
  // At exactly kIdleAfter the server still counts as awake, and one nanosecond more makes it idle,
  // so the comparison is strict.
  Advance(UiServer::kIdleAfter);
  EXPECT_FALSE(Server().Idle()) << "exactly 120 s is not idle";
  Advance(std::chrono::nanoseconds(1));
  EXPECT_TRUE(Server().Idle());
  EXPECT_EQ(Send("GET", "/api/state", {HostLine()}).status, 403);
  EXPECT_TRUE(Server().Idle());
  EXPECT_EQ(Send("GET", "/api/nope", {HostLine(), TokenLine()}).status, 404);
  EXPECT_FALSE(Server().Idle());
}

// The policy's hash source for an inline script: standard base64 of its
// SHA-256.
std::string ScriptHash(const std::string& text) {
  // Base64Url uses '-' and '_'. Mapping them back to '+' and '/' gives the standard alphabet that
  // the policy's hash sources use.
  std::string digest = Base64Url(platform::Sha256(text).value());
  for (char& c : digest) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return "'sha256-" + digest + "'";
}

TEST_F(HttpTest, PageIsTheAssembledDocumentWithItsScriptsHashed) {
  Start();
  const Reply r = Send("GET", "/", {HostLine()});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::string(Page()));
  EXPECT_EQ(r.headers.find("Content-Type")->second, "text/html; charset=utf-8");
  // Built from the sources: every style sheet and every script is inlined,
  // and the policy lets exactly those scripts run.
  const std::string dir = std::string(PELLARUND_SOURCE_DIR) + "/src/server/page/";
  // Rebuilds the page from page/index.html. Each stylesheet link becomes an inline style element,
  // and each script src becomes an inline script whose hash is collected in document order.
  std::string expected = pel::testing::ReadFileText(dir + "index.html");
  const std::regex style(R"re(<link rel="stylesheet" href="([^"]*)">)re");
  // Searching again from the start after each replacement finds the next link, because the inlined
  // element no longer matches the pattern. An empty source file fails the test.
  for (std::smatch m; std::regex_search(expected, m, style);) {
    const std::string contents = pel::testing::ReadFileText(dir + m[1].str());
    ASSERT_FALSE(contents.empty());
    expected.replace(m.position(0), m.length(0), "<style>" + contents + "</style>");
  }
  std::string hashes;
  const std::regex script(R"re(<script src="([^"]*)"></script>)re");
  for (std::smatch m; std::regex_search(expected, m, script);) {
    const std::string contents = pel::testing::ReadFileText(dir + m[1].str());
    ASSERT_FALSE(contents.empty());
    hashes += " " + ScriptHash(contents);
    expected.replace(m.position(0), m.length(0), "<script>" + contents + "</script>");
  }
  // At least one script must have been inlined, or script-src would list no hash at all.
  ASSERT_FALSE(hashes.empty());
  EXPECT_EQ(std::string(Page()), expected);
  EXPECT_EQ(r.headers.find("Content-Security-Policy")->second,
            "default-src 'none'; script-src" + hashes +
                "; style-src 'unsafe-inline'; img-src data:; "
                "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // The page's source files are not served on their own. /app.js goes through the guard like an
  // API path and is refused for lack of a token.
  EXPECT_EQ(Send("GET", "/app.js", {HostLine()}).status, 403) << "nothing but the page goes without the token";
  // A Host without the port is refused even for the page.
  EXPECT_EQ(Send("GET", "/", {"Host: localhost"}).status, 403);
}

// Loopback answers go uncompressed: the library's brotli took close to a
// minute for a large state, and every browser asks for it.
TEST_F(HttpTest, AnswersAreNeverCompressed) {
  Start();
  // Each encoding a browser may offer is tried against both the HTML page and a JSON answer.
  for (const char* accepted : {"br", "gzip", "gzip, deflate, br, zstd"}) {
    for (const char* path : {"/", "/api/state"}) {
      const Reply r = Send("GET", path, {HostLine(), TokenLine(), std::string("Accept-Encoding: ") + accepted});
      EXPECT_EQ(r.status, 200) << path << " " << accepted;
      EXPECT_EQ(r.headers.count("Content-Encoding"), 0u) << path << " " << accepted;
      // The body must match, byte for byte, the one sent without Accept-Encoding, so nothing was
      // encoded under some other header name.
      EXPECT_EQ(r.body, Send("GET", path, {HostLine(), TokenLine()}).body) << path << " " << accepted;
    }
  }
}

TEST_F(HttpTest, JsonAnswersAndStateBeforeAnyScan) {
  Start();
  // Before any scan the state holds exactly eleven members with their starting values.
  const Reply r = Get("/api/state");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(r.headers.find("Cache-Control")->second, "no-store");
  ASSERT_TRUE(r.body.ends_with("}\n"));
  const Json s = r.Parsed();
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  EXPECT_EQ(keys.size(), 11u) << r.body;  // no scan, no growth
  EXPECT_EQ(s["scanning"], false);
  EXPECT_EQ(s["found"], 0);
  EXPECT_EQ(s["dirs"], 0);
  EXPECT_EQ(s["scan_error"], "");
  EXPECT_EQ(s["quarantine"], Json::array());
  EXPECT_EQ(s["max_age_days"], 14);
  EXPECT_EQ(s["home"], home_);
  EXPECT_EQ(s["catalog_problems"], Json::array());
  EXPECT_EQ(s["drives"][0], "/");
  EXPECT_TRUE(s["ignore_file"].get<std::string>().ends_with("/pellarund/ignore")) << r.body;
  EXPECT_EQ(s["ignore_patterns"], 0);
  // Members in the documented order.
  EXPECT_LT(r.body.find("\"scanning\""), r.body.find("\"scan_error\""));
  EXPECT_LT(r.body.find("\"drives\""), r.body.find("\"quarantine\""));
  EXPECT_LT(r.body.find("\"quarantine\""), r.body.find("\"home\""));
}

TEST_F(HttpTest, BodyCap) {
  Start();
  const std::string head = "POST /api/plan HTTP/1.1\r\n" + HostLine() + "\r\n" + TokenLine() + "\r\n";
  // Exactly 1 MiB is read (and then refused as planning work: no scan yet).
  std::string exact = R"({"paths":["/x"],"pad":")";
  // The prefix, the padding and the closing quote and brace add up to exactly kMaxBodyBytes. The
  // body is still valid JSON with a paths member, so it reaches the handler, which refuses it for
  // want of a scan.
  exact += std::string(kMaxBodyBytes - exact.size() - 2, 'p') + "\"}";
  ASSERT_EQ(exact.size(), kMaxBodyBytes);
  Reply r = Post("/api/plan", exact);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "no scan yet; scan first\n");
  // One byte over is refused by its length, even before the body is sent,
  // and the client is told to close the connection.
  r = Raw(head + "Content-Length: 1048577\r\n\r\n" + exact + " ");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "bad request: the body is over 1 MiB\n");
  r = Raw(head + "Content-Length: 1048577\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.headers.find("Connection")->second, "close");
  // 18446744073709551617 is 2^64 + 1, beyond any 64-bit length. It is refused as a bad request
  // rather than wrapped around to a small number.
  r = Raw(head + "Content-Length: 18446744073709551617\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  // A chunked body is counted as it arrives.
  const std::string chunk(512 * 1024, ' ');
  std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // The chunk size 80000 is hex for 524288 bytes (512 KiB). Three chunks make 1.5 MiB, so the
  // running count crosses the cap on the third.
  for (int i = 0; i < 3; ++i) chunked += "80000\r\n" + chunk + "\r\n";
  r = Raw(chunked + "0\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "bad request: the body is over 1 MiB\n");
  // Chunks of 5 and 9 bytes join into {"paths":[]} followed by two spaces. That is a valid body,
  // so the refusal is the handler's "no scan yet", not a parsing error.
  r = Raw(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\n{\"pat\r\n9\r\nhs\":[]}  \r\n0\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "no scan yet; scan first\n");
  // A POST without length or chunks has no body; nothing waits for one.
  r = Raw(head + "Connection: close\r\n\r\n");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "bad request: empty body\n");
  // The server keeps serving.
  EXPECT_EQ(Get("/api/state").status, 200);
}

TEST_F(HttpTest, IdleAndSlowConnectionsDoNotStarveThePage) {
  Start();
  // More silent ones than the server keeps open: the longest idle make room.
  pel::testing::SilentConnections silent(port_, static_cast<int>(limits::kConnections) + 16);
  // Slow ones: a request begun and never finished.
  std::vector<std::unique_ptr<std::thread>> slow;
  for (int i = 0; i < 64; ++i)
    slow.push_back(std::make_unique<std::thread>(
        [this] { pel::testing::RawExchange(port_, "GET /api/state HTTP/1.1\r\nHo", std::chrono::seconds(3)); }));
  // Gives the slow connections time to connect and send their partial heads before the page's
  // request goes out.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Answered while the slow ones are still held, well before any of them
  // times out.
  const auto r = pel::testing::HttpCall(port_, "GET", "/api/state", {TokenLine()}, "", std::chrono::seconds(2));
  EXPECT_EQ(r.status, 200);
  for (auto& t : slow) t->join();
}

TEST_F(HttpTest, HeadLimits) {
  Start();
  // Host, X-Token and Connection are three of the lines.
  const auto lines = [this](size_t extra, size_t each) {
    std::vector<std::string> all = {TokenLine()};
    for (size_t i = 0; i < extra; ++i) all.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(each, 'p'));
    return all;
  };
  // 97 padding lines plus the three fixed lines make exactly 100 and pass, while 98 make 101 and
  // get 431. A 15 KiB line stays under kHeadBytes and 17 KiB goes over. The 64 KiB line is refused
  // by size before its missing token matters.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    int status;
  } cases[] = {
      {"100 lines", lines(limits::kHeadLines - 3, 8), 200},
      {"101 lines", lines(limits::kHeadLines - 2, 8), 431},
      {"a 15 KiB head", lines(1, 15 * 1024), 200},
      {"a 17 KiB head", lines(1, 17 * 1024), 431},
      {"64 KiB without a token", {"X-Flood: " + std::string(64 * 1024, 'x')}, 431},
  };
  for (const auto& c : cases) {
    const auto r = pel::testing::HttpCall(port_, "GET", "/api/state", c.lines);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 431) {
      // The refusal text and Connection: close are the same whether the line count or the size was
      // crossed.
      EXPECT_EQ(r.body, "request head too large: at most 16 KiB in 100 lines\n") << c.name;
      EXPECT_EQ(r.headers.find("Connection")->second, "close") << c.name;
    }
  }
  // A control byte in the Host value makes the head invalid HTTP. It is answered 400, not the
  // guard's 403.
  EXPECT_EQ(Send("GET", "/api/state", {"Host: 127.0.0.1:" + std::to_string(port_) + "\x01", TokenLine()}).status, 400)
      << "not HTTP";
  // The server goes on serving after every refusal above.
  EXPECT_EQ(Get("/api/state").status, 200);
}

TEST_F(HttpTest, DeepAndInvalidBodiesGetValidTextAnswers) {
  Start();
  // In the first case, "{\"paths\":" is 9 bytes; with kMaxBodyBytes - 10 brackets and the closing
  // brace the body is exactly kMaxBodyBytes. So it passes the body cap and is stopped by the
  // nesting cap. The other two cases carry bytes that are not UTF-8.
  const struct {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"a megabyte of brackets", "{\"paths\":" + std::string(kMaxBodyBytes - 10, '[') + "}",
       "bad request: the body nests deeper than 64 levels\n"},
      {"a byte that is not UTF-8", "{\"paths\": \xff\xfe}", "\\xff"},
      {"a cut sequence in a string", "{\"paths\": [\"\xe2\x82\"]}", "\\xe2\\x82"},
  };
  for (const auto& c : cases) {
    const Reply r = Post("/api/plan", c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.headers.find("Content-Type")->second, "text/plain; charset=utf-8") << c.name;
    // The answer shows the bad bytes as escaped text such as \xff, so the answer itself stays
    // valid UTF-8.
    EXPECT_TRUE(IsValidUtf8(r.body)) << c.name << ": not UTF-8";
    EXPECT_NE(r.body.find(c.error), std::string::npos) << c.name << ": " << r.body;
  }
}

}  // namespace
}  // namespace pel::server
