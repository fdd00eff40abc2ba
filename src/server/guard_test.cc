#include "server/guard.h"

#include <gtest/gtest.h>

#include <regex>

namespace pel::ui {
namespace {

const std::string kHost = "127.0.0.1:5000";
const std::string kToken = "0123456789abcdef0123456789abcdef";

struct GuardCase {
  const char* name;
  RequestHead head;
  Verdict expected;
};

RequestHead head(std::string path, std::optional<std::string> host = kHost, std::optional<std::string> token = kToken) {
  RequestHead h;
  h.path = std::move(path);
  h.host = std::move(host);
  h.token = std::move(token);
  return h;
}

RequestHead with(RequestHead h, void (*change)(RequestHead&)) {
  change(h);
  return h;
}

TEST(Guard, Table) {
  const GuardCase cases[] = {
      {"right host and token", head("/api/state"), Verdict::Pass},
      {"localhost with the port", head("/api/state", "localhost:5000"), Verdict::Forbidden},
      {"another port", head("/api/state", "127.0.0.1:5001"), Verdict::Forbidden},
      {"no port", head("/api/state", "127.0.0.1"), Verdict::Forbidden},
      {"missing host", head("/api/state", std::nullopt), Verdict::Forbidden},
      {"upper case name", head("/api/state", "LOCALHOST:5000"), Verdict::Forbidden},
      {"trailing dot", head("/api/state", "127.0.0.1.:5000"), Verdict::Forbidden},
      {"trailing dot after port", head("/api/state", "127.0.0.1:5000."), Verdict::Forbidden},
      {"page needs no token", head("/", kHost, std::nullopt), Verdict::Pass},
      {"page still needs the host", head("/", "localhost:5000", std::nullopt), Verdict::Forbidden},
      {"page script needs no token", head("/app.js", kHost, std::nullopt), Verdict::Pass},
      {"page script still needs the host", head("/app.js", "localhost:5000", std::nullopt), Verdict::Forbidden},
      {"other script needs the token", head("/evil.js", kHost, std::nullopt), Verdict::Forbidden},
      {"script name as a folder needs the token", head("/x/app.js", kHost, std::nullopt), Verdict::Forbidden},
      {"missing token", head("/api/state", kHost, std::nullopt), Verdict::Forbidden},
      {"token one short", head("/api/state", kHost, kToken.substr(1)), Verdict::Forbidden},
      {"token one long", head("/api/state", kHost, kToken + "0"), Verdict::Forbidden},
      {"wrong token", head("/api/state", kHost, std::string(32, 'f')), Verdict::Forbidden},
      {"token in upper case", head("/api/state", kHost, "0123456789ABCDEF0123456789ABCDEF"), Verdict::Forbidden},
      {"empty token", head("/api/state", kHost, ""), Verdict::Forbidden},
      {"unknown path needs the token", head("/nope", kHost, std::nullopt), Verdict::Forbidden},
      {"same origin", with(head("/api/scan"), [](RequestHead& h) { h.origin = "http://127.0.0.1:5000"; }),
       Verdict::Pass},
      {"other origin", with(head("/api/scan"), [](RequestHead& h) { h.origin = "http://evil.example"; }),
       Verdict::Forbidden},
      {"null origin", with(head("/api/scan"), [](RequestHead& h) { h.origin = "null"; }), Verdict::Forbidden},
      {"https origin", with(head("/api/scan"), [](RequestHead& h) { h.origin = "https://127.0.0.1:5000"; }),
       Verdict::Forbidden},
      {"other origin on the page", with(head("/"), [](RequestHead& h) { h.origin = "http://evil.example"; }),
       Verdict::Forbidden},
      {"repeated header", with(head("/api/state"), [](RequestHead& h) { h.repeated = true; }), Verdict::Forbidden},
      {"body of exactly 1 MiB", with(head("/api/plan"), [](RequestHead& h) { h.content_length = "1048576"; }),
       Verdict::Pass},
      {"body one byte over", with(head("/api/plan"), [](RequestHead& h) { h.content_length = "1048577"; }),
       Verdict::BodyTooLarge},
      {"length beyond 64 bits",
       with(head("/api/plan"), [](RequestHead& h) { h.content_length = "99999999999999999999999"; }),
       Verdict::BodyTooLarge},
      {"negative length", with(head("/api/plan"), [](RequestHead& h) { h.content_length = "-1"; }),
       Verdict::BodyTooLarge},
      {"length not a number", with(head("/api/plan"), [](RequestHead& h) { h.content_length = "12abc"; }),
       Verdict::BodyTooLarge},
      {"two lengths", with(head("/api/plan"), [](RequestHead& h) { h.content_length = "5,5"; }), Verdict::BodyTooLarge},
      {"forbidden comes before the length",
       with(head("/api/plan", "localhost:5000"), [](RequestHead& h) { h.content_length = "9999999"; }),
       Verdict::Forbidden},
  };
  for (const GuardCase& c : cases) EXPECT_EQ(Check(c.head, kHost, kToken), c.expected) << c.name;
}

TEST(Guard, SameSecretComparesEveryByte) {
  EXPECT_TRUE(SameSecret(kToken, kToken));
  EXPECT_TRUE(SameSecret("", ""));
  std::string first = kToken, last = kToken;
  first.front() = 'x';
  last.back() = 'x';
  EXPECT_FALSE(SameSecret(first, kToken));
  EXPECT_FALSE(SameSecret(last, kToken));
  EXPECT_FALSE(SameSecret(kToken.substr(0, 31), kToken));
}

TEST(Guard, TokensAreFreshLowerCaseHex) {
  const auto a = NewToken();
  const auto b = NewToken();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}"))) << *a;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace pel::ui
