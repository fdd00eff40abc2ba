/*
 * Checks the request guard against a table of heads, each differing from a passing API request by
 * one header or value, so that each row shows which check refuses it. The last row also shows that
 * the Host check wins over the length check. Further tests cover the secret comparison over every
 * byte and the shape and freshness of new tokens.
 */
#include "server/guard.h"

#include <gtest/gtest.h>

#include <regex>

namespace pel::server {
namespace {

// The host and token that every head is checked against. Head fills in both by default, so a row
// that changes neither is meant to pass.
const std::string kHost = "127.0.0.1:5000";
const std::string kToken = "0123456789abcdef0123456789abcdef";

struct GuardCase {
  const char* name;
  RequestHead head;
  Verdict expected;
};

// A head for the path with the right host and token unless told otherwise; passing std::nullopt
// leaves that header out, as if the request never sent it.
RequestHead Head(std::string path, std::optional<std::string> host = kHost, std::optional<std::string> token = kToken) {
  RequestHead h;
  h.path = std::move(path);
  h.host = std::move(host);
  h.token = std::move(token);
  return h;
}

// Takes a plain function pointer, so only lambdas without captures fit. Each row's lambda sets one
// more member on a copy of the head.
RequestHead With(RequestHead h, void (*change)(RequestHead&)) {
  change(h);
  return h;
}

// Order matters in the last row: a head with a wrong host and an oversized length must be
// Forbidden, because Check reads the host before the length. 1 MiB is 1048576 bytes and the cap is
// inclusive, so 1048576 passes and 1048577 does not. "-1", "12abc" and "5,5" fail because
// from_chars stops before the end or reads nothing. The 23-digit length fails as out of range.
TEST(Guard, Table) {
  const GuardCase cases[] = {
      {"right host and token", Head("/api/state"), Verdict::Pass},
      {"localhost with the port", Head("/api/state", "localhost:5000"), Verdict::Forbidden},
      {"another port", Head("/api/state", "127.0.0.1:5001"), Verdict::Forbidden},
      {"no port", Head("/api/state", "127.0.0.1"), Verdict::Forbidden},
      {"missing host", Head("/api/state", std::nullopt), Verdict::Forbidden},
      {"upper case name", Head("/api/state", "LOCALHOST:5000"), Verdict::Forbidden},
      {"trailing dot", Head("/api/state", "127.0.0.1.:5000"), Verdict::Forbidden},
      {"trailing dot after port", Head("/api/state", "127.0.0.1:5000."), Verdict::Forbidden},
      {"page needs no token", Head("/", kHost, std::nullopt), Verdict::Pass},
      {"page still needs the host", Head("/", "localhost:5000", std::nullopt), Verdict::Forbidden},
      {"a script's name needs the token", Head("/app.js", kHost, std::nullopt), Verdict::Forbidden},
      {"missing token", Head("/api/state", kHost, std::nullopt), Verdict::Forbidden},
      {"token one short", Head("/api/state", kHost, kToken.substr(1)), Verdict::Forbidden},
      {"token one long", Head("/api/state", kHost, kToken + "0"), Verdict::Forbidden},
      {"wrong token", Head("/api/state", kHost, std::string(32, 'f')), Verdict::Forbidden},
      {"token in upper case", Head("/api/state", kHost, "0123456789ABCDEF0123456789ABCDEF"), Verdict::Forbidden},
      {"empty token", Head("/api/state", kHost, ""), Verdict::Forbidden},
      {"unknown path needs the token", Head("/nope", kHost, std::nullopt), Verdict::Forbidden},
      {"same origin", With(Head("/api/scan"), [](RequestHead& h) { h.origin = "http://127.0.0.1:5000"; }),
       Verdict::Pass},
      {"other origin", With(Head("/api/scan"), [](RequestHead& h) { h.origin = "http://evil.example"; }),
       Verdict::Forbidden},
      {"null origin", With(Head("/api/scan"), [](RequestHead& h) { h.origin = "null"; }), Verdict::Forbidden},
      {"https origin", With(Head("/api/scan"), [](RequestHead& h) { h.origin = "https://127.0.0.1:5000"; }),
       Verdict::Forbidden},
      {"other origin on the page", With(Head("/"), [](RequestHead& h) { h.origin = "http://evil.example"; }),
       Verdict::Forbidden},
      {"repeated header", With(Head("/api/state"), [](RequestHead& h) { h.repeated = true; }), Verdict::Forbidden},
      {"body of exactly 1 MiB", With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "1048576"; }),
       Verdict::Pass},
      {"body one byte over", With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "1048577"; }),
       Verdict::BodyTooLarge},
      {"length beyond 64 bits",
       With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "99999999999999999999999"; }),
       Verdict::BodyTooLarge},
      {"negative length", With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "-1"; }),
       Verdict::BodyTooLarge},
      {"length not a number", With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "12abc"; }),
       Verdict::BodyTooLarge},
      {"two lengths", With(Head("/api/plan"), [](RequestHead& h) { h.content_length = "5,5"; }), Verdict::BodyTooLarge},
      {"forbidden comes before the length",
       With(Head("/api/plan", "localhost:5000"), [](RequestHead& h) { h.content_length = "9999999"; }),
       Verdict::Forbidden},
  };
  // Each row's name is printed with a failure, so a broken row is found by name rather than by its
  // place in the table.
  for (const GuardCase& c : cases) EXPECT_EQ(Check(c.head, kHost, kToken), c.expected) << c.name;
}

// Changing first the first byte and then the last shows that the loop covers the whole string
// instead of stopping at one end. The 31-character prefix is refused by the length comparison
// alone.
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

// Tokens come from two separate calls; with 16 random bytes each, two equal tokens would mean the
// source did not vary.
TEST(Guard, TokensAreFreshLowerCaseHex) {
  const auto a = NewToken();
  const auto b = NewToken();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}"))) << *a;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace pel::server
