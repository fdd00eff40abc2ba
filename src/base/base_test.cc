/*
 * Tests for the base string and time helpers. Quote and EscapeUnprintable escape, Go-style, what
 * Go's strconv.IsPrint refuses. The string tests also cover lowercasing, trimming, UTF-8 checks
 * and URL-safe Base64. For time text, ParseRfc3339 reads into a nanosecond TimePoint and refuses
 * years it cannot hold, while ParseInstant accepts years 1 to 9999. FormatUtc and FormatWithOffset
 * write text that parses back to the same instant.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/time.h"

namespace pel {
namespace {

TEST(QuoteTest, GoStyle) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"scan", "\"scan\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\x01\x7f", "\"\\n\\t\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xc2\x85", "\"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

// What Go's strconv.IsPrint refuses is escaped the way %q writes it; the
// rest stays as it is.
TEST(QuoteTest, EscapesExactlyWhatIsNotPrintable) {
  const struct {
    std::string in, escaped;
  } cases[] = {
      {"\x1b[2J", "\\x1b[2J"},
      {"\a\b\f\v\x01", "\\a\\b\\f\\v\\x01"},
      {"\u00a0", "\\u00a0"},  // no-break space
      {"\u00ad", "\\u00ad"},  // soft hyphen
      {"\u200b\u200c\u200d\u200e\u200f", "\\u200b\\u200c\\u200d\\u200e\\u200f"},
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u2028\u2029\u3000\ufeff", "\\u2028\\u2029\\u3000\\ufeff"},
      {"\ue000\U000F0000", "\\ue000\\U000f0000"},  // private use
      {"\u0378\U0010FFFF", "\\u0378\\U0010ffff"},  // unassigned
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // an encoded surrogate is not UTF-8
      {"a b~\u00a1\u00e9\u0301\u4e2d\ufffd\U0001F600\U00031350",
       "a b~\u00a1\u00e9\u0301\u4e2d\ufffd\U0001F600\U00031350"},
  };
  // Each case checks both functions. Quote is EscapeUnprintable's text inside quotes, since none
  // of these inputs holds a quote or backslash.
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeUnprintable(c.in), c.escaped) << c.escaped;
    EXPECT_EQ(Quote(c.in), "\"" + c.escaped + "\"");
  }
  // Only %q escapes quotes and backslashes.
  EXPECT_EQ(EscapeUnprintable("C:\\a \"b\""), "C:\\a \"b\"");
  EXPECT_EQ(Quote("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\"");
  // IsPrint takes code points. 0x110000 is one past the largest code point, so it is refused.
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_FALSE(IsPrint('\t'));
  EXPECT_FALSE(IsPrint(0x110000));
}

TEST(StringsTest, LowerTrimUtf8) {
  EXPECT_EQ(Utf8Lower("ÄÖÜ ABC Ω \xff"), "äöü abc ω \xff");
  // Utf8Lower maps non-ASCII capitals and leaves the invalid byte \xff as it is. AsciiLower
  // changes only A to Z.
  EXPECT_EQ(AsciiLower("ÄB"), "Äb");
  // The space inside is kept; tabs, CR and LF at either end are removed.
  EXPECT_EQ(TrimSpace(" \t/x y\r\n"), "/x y");
  EXPECT_TRUE(IsValidUtf8("héllo"));
  // \xc3 opens a two-byte sequence that never gets its second byte.
  EXPECT_FALSE(IsValidUtf8("a\xc3"));
}

TEST(StringsTest, Base64UrlByRfc4648) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "-_-_"},
      {std::string("\0", 1), "AA=="},
  };
  // The alphabet uses - and _ where standard Base64 has + and /, and = padding is kept.
  for (const auto& c : cases) EXPECT_EQ(Base64Url(c.bytes), c.text) << c.text;
}

TEST(TimeTest, FormatsUtcAndParsesBack) {
  const struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {1'793'278'992'504'700'000, "2026-10-29T13:03:12.5047Z"},
      {1'793'278'992'000'000'000, "2026-10-29T13:03:12Z"},
      {1'793'278'992'000'000'001, "2026-10-29T13:03:12.000000001Z"},
      {0, "1970-01-01T00:00:00Z"},
  };
  // Trailing zeros of the fraction are dropped, as in .5047, and a zero fraction is left out. One
  // nanosecond needs all nine digits.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtc(FromUnixNanos(c.ns)), c.text);
    auto back = ParseRfc3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(UnixNanos(*back), c.ns);
  }
}

TEST(TimeTest, ParsesOffsetsAndRejectsGarbage) {
  // The offset is applied on parsing: 14:03:12.5 at +01:00 is 13:03:12.5 UTC.
  auto t = ParseRfc3339("2026-10-29T14:03:12.5+01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatUtc(*t), "2026-10-29T13:03:12.5Z");
  // These lack a time or a zone, give month 13, carry junk before or after, or have a dot with no
  // digits.
  for (const char* bad : {"", "2026-10-29", "2026-10-29T13:03:12", "2026-13-01T00:00:00Z", "x2026-10-29T13:03:12Z",
                          "2026-10-29T13:03:12Zjunk", "2026-10-29T13:03:12.Z"})
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
}

// A TimePoint counts nanoseconds in 64 bits: times outside the UTC years it
// can hold are refused rather than wrapped around; the first and last
// instants read and write back, whatever the offset.
TEST(TimeTest, YearsATimePointCannotHoldAreOutOfRange) {
  // Only UTC years 1678 to 2261 are accepted, judged after the offset is applied.
  // 1678-01-01T00:00:00+00:01 is a minute before 1678 in UTC, so it is refused.
  for (const char* outside :
       {"0001-01-01T00:00:00Z", "1677-12-31T23:59:59Z", "2262-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999-23:59",
        "1678-01-01T00:00:00+00:01", "2261-12-31T23:59:00-00:01"}) {
    auto t = ParseRfc3339(outside);
    ASSERT_FALSE(t) << outside;
    // The message says "out of range", which tells this refusal apart from bad syntax.
    EXPECT_NE(t.error().message.find("out of range"), std::string::npos) << t.error().message;
  }
  const struct {
    const char* in;
    const char* utc;
  } edges[] = {
      {"1677-12-31T23:59:00-00:01", "1678-01-01T00:00:00Z"},
      {"2262-01-01T00:00:59.999999999+00:01", "2261-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : edges) {
    auto t = ParseRfc3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(FormatUtc(*t), c.utc);
    // A ±14 hour offset moves each edge's local year outside 1678 to 2261, yet the text must still
    // parse back to the same instant.
    for (int offset : {-14 * 3600, 14 * 3600}) {
      auto back = ParseRfc3339(FormatWithOffset(*t, offset));
      ASSERT_TRUE(back) << FormatWithOffset(*t, offset);
      EXPECT_EQ(*back, *t);
    }
  }
}

// Instants hold what files anyone may edit can say: every year RFC 3339
// writes reads and writes back, and hours between any two never overflow.
TEST(TimeTest, InstantsOfAnyYear) {
  const struct {
    const char* in;
    const char* utc;
  } cases[] = {
      {"0001-01-01T00:00:01Z", "0001-01-01T00:00:01Z"},
      {"2999-06-01T12:00:00.25Z", "2999-06-01T12:00:00.25Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
      {"2026-10-29T14:03:12.5+01:00", "2026-10-29T13:03:12.5Z"},
  };
  for (const auto& c : cases) {
    // Unlike ParseRfc3339, ParseInstant accepts year 1 and year 9999, and each round trip must
    // return the equal value.
    auto t = ParseInstant(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(FormatUtc(*t), c.utc);
    auto back = ParseInstant(FormatUtc(*t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *t);
  }
  // February 30 is no date. In the other two, the offset puts the UTC instant outside years 1 to
  // 9999.
  for (const char* bad : {"2999-02-30T00:00:00Z", "0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01"})
    EXPECT_FALSE(ParseInstant(bad)) << bad;
  // kNoTime gives an unknown Instant, which formats as kZeroTimeText.
  EXPECT_FALSE(Instant(kNoTime).Known());
  EXPECT_EQ(FormatUtc(Instant(kNoTime)), kZeroTimeText);
  const TimePoint now = FromUnixNanos(1'700'000'000'500'000'000);
  EXPECT_EQ(FormatUtc(Instant(now)), FormatUtc(now));
  const auto hours = [](const char* a, const char* b) { return HoursBetween(*ParseInstant(a), *ParseInstant(b)); };
  // Nearly ten thousand years of hours still fits without overflow.
  EXPECT_EQ(hours("0001-01-01T00:00:00Z", "9999-12-31T23:00:00Z"), 87649415);
  EXPECT_EQ(hours("2026-01-01T01:00:00Z", "2026-01-01T00:00:00.5Z"), 0);  // -0.5 h drops toward zero
  // From 00:00:00.5 to 02:00 is 1.5 hours, truncated toward zero to 1; taken the other way it
  // gives -1.
  EXPECT_EQ(hours("2026-01-01T02:00:00Z", "2026-01-01T00:00:00.5Z"), -1);
  EXPECT_EQ(hours("2026-01-01T00:00:00.5Z", "2026-01-01T02:00:00Z"), 1);
}

TEST(TimeTest, OffsetTextReadsBackToSameInstant) {
  const TimePoint t = FromUnixNanos(1'793'278'992'504'700'000);
  const struct {
    int offset;
    const char* text;
  } cases[] = {
      {0, "2026-10-29T13:03:12.5047Z"},
      {3600, "2026-10-29T14:03:12.5047+01:00"},
      {-(9 * 3600 + 30 * 60), "2026-10-29T03:33:12.5047-09:30"},
      {14 * 3600, "2026-10-30T03:03:12.5047+14:00"},
  };
  for (const auto& c : cases) {
    // -09:30 shows that an offset need not be whole hours, and +14:00 carries the date over into
    // the next day.
    EXPECT_EQ(FormatWithOffset(t, c.offset), c.text);
    auto back = ParseRfc3339(FormatWithOffset(t, c.offset));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, t) << c.text;
  }
}

}  // namespace
}  // namespace pel
