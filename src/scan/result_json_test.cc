/*
 * Checks that a scan Report survives the JSON writer and reader: key order, which keys are left
 * out, number ranges, times, replaced bytes, and that writing in pieces or reading through a
 * filter gives the same result as the whole-text paths. Most tests start from Sample() and compare
 * written text with expected fragments, then read it back with FromJson or FromJsonSource.
 */
#include <gtest/gtest.h>

#include "scan/result.h"

namespace pel::scan {
namespace {

// Two items that differ in every optional part: the first has a source and last_used but no env;
// the second has an env with one package but no source or time.
Report Sample() {
  Report r;
  r.scanned_at = FromUnixNanos(1'793'278'992'504'700'000);
  r.roots = std::vector<std::string>{"/home/ann"};
  // The if_deleted text holds < > and &, and the compact-text test expects them written as they
  // are.
  Item plain{.id = "npm-cache",
             .name = "npm package cache",
             .path = "/home/ann/.npm/_cacache",
             .kind = "cache",
             .bytes = 734003200,
             .safety = "redownloadable",
             .cleanable = true,
             .if_deleted = "Packages <a&b>."};
  plain.source = "https://docs.npmjs.com/cli/commands/npm-cache";
  plain.last_used = FromUnixNanos(1'793'000'000'000'000'000);
  Item env{.id = "python-venv",
           .name = "Python virtual environment",
           .path = "/home/ann/p/.venv",
           .kind = "dependencies",
           .safety = "unknown",
           .if_deleted = "x"};
  env.env = envs::Info{.manager = "venv", .packages = {{"numpy", "1.26.4", 1000, 1}}};
  r.items = {plain, env};
  r.dirs_scanned = 12;
  r.duration_ms = 1;
  return r;
}

// Written piece by piece, a large result gives exactly the text written
// whole, in pieces bounded in size; a failed piece stops the writing.
TEST(ResultJsonTest, WrittenInPiecesAsWhole) {
  Report r = Sample();
  // 2002 items is more than one 64-item run, so WriteJson takes the path where a helper thread
  // formats the odd runs; each appended index gives every copy its own path.
  for (int i = 0; i < 2000; ++i) {
    r.items.push_back(r.items[i % 2]);
    r.items.back().path += "/" + std::to_string(i);
  }
  r.warnings = {"one warning"};
  for (const bool indent : {false, true}) {
    std::string joined;
    size_t pieces = 0, largest = 0;
    // The sink only gathers pieces; the joined text must match ToJson to the byte, which shows
    // that runs and slices join without a missing or doubled comma.
    ASSERT_TRUE(WriteJson(r, indent, [&](std::string_view piece) -> Status {
      joined += piece;
      ++pieces;
      largest = std::max(largest, piece.size());
      return Ok();
    }));
    EXPECT_EQ(joined, ToJson(r, indent));
    EXPECT_GT(pieces, 2u);
    // A piece is handed on once the text reaches 65536 bytes, checked after each item or each
    // 2048-byte slice, so it can exceed that size only by one item or slice.
    EXPECT_LT(largest, 70000u);
  }
  int calls = 0;
  // The first flush fails, and WriteResult returns at once, so the sink is never called again, not
  // even for the remaining text.
  auto failed = WriteJson(r, false, [&](std::string_view) -> Status {
    ++calls;
    return Fail("disk full");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
  EXPECT_EQ(calls, 1);
}

TEST(ResultJsonTest, EmptyResult) {
  Report r;
  r.scanned_at = FromUnixNanos(1'793'278'992'000'000'000);
  // With no roots the key is written as null; empty warnings are left out; a time with no fraction
  // of a second has none in the text.
  EXPECT_EQ(ToJson(r, false),
            R"({"scanned_at":"2026-10-29T13:03:12Z","roots":null,"items":[],"dirs_scanned":0,"duration_ms":0})");
}

TEST(ResultJsonTest, KeyOrderAndOmittedKeys) {
  const std::string text = ToJson(Sample(), false);
  // The scan time's nanoseconds end in zeros, and the text shows the fraction with those zeros
  // dropped.
  EXPECT_TRUE(text.starts_with(R"({"scanned_at":"2026-10-29T13:03:12.5047Z","roots":["/home/ann"],"items":[)")) << text;
  EXPECT_NE(text.find(R"("cleanable":true,"if_deleted":"Packages <a&b>.","source":"https://docs.npmjs.com/)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("if_deleted":"x","env":{"manager":"venv","orphaned":false,"packages":[{"name":"numpy",)"
                      R"("version":"1.26.4","bytes":1000,"other_envs":1}]}})"),
            std::string::npos)
      << text;
  // An empty warnings list writes no key, and compact text holds no newline anywhere.
  EXPECT_EQ(text.find("warnings"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(ResultJsonTest, IndentedEndsWithBrace) {
  const std::string text = ToJson(Sample(), true);
  EXPECT_TRUE(
      text.starts_with("{\n  \"scanned_at\": \"2026-10-29T13:03:12.5047Z\",\n  \"roots\": [\n    \"/home/ann\"\n  ]"));
  // Indented text also ends at the closing brace, with no final newline.
  EXPECT_EQ(text.back(), '}');
}

TEST(ResultJsonTest, ReadsBackTheSameValues) {
  Report r = Sample();
  r.warnings = {"one", "two"};
  // A byte that cannot start valid UTF-8 in the path; it is written as the replacement character,
  // so the read-back path differs from the one written.
  r.items[0].path =
      "/home/ann/bad\xff"
      "name";
  auto back = FromJson(ToJson(r, false));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->scanned_at, r.scanned_at);
  EXPECT_EQ(back->roots, r.roots);
  EXPECT_EQ(back->warnings, r.warnings);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[0].last_used, r.items[0].last_used);
  EXPECT_EQ(back->items[0].path, "/home/ann/bad\xef\xbf\xbdname");  // replaced, still valid JSON
  EXPECT_EQ(back->items[0].source, r.items[0].source);
  // The second item had no last_used, so no key was written and the field reads back as no time.
  EXPECT_TRUE(IsNoTime(back->items[1].last_used));
  ASSERT_TRUE(back->items[1].env);
  EXPECT_EQ(back->items[1].env->packages[0].other_envs, 1);
  EXPECT_FALSE(back->items[0].env);
}

TEST(ResultJsonTest, ReasonAndIdentityAreKeptWhenSet) {
  Report r = Sample();
  r.items[0].held_back = kInexactPathReason;
  r.items[0].volume_id = 2049;
  // A file id above the int64 range, written with Uint and read with ReadUint64, so it has to come
  // back unchanged.
  r.items[0].file_id = 18446744073709551557ull;
  const std::string text = ToJson(r, false);
  EXPECT_NE(text.find(std::string(R"("held_back":")") + kInexactPathReason +
                      R"(","volume_id":2049,"file_id":18446744073709551557})"),
            std::string::npos)
      << text;
  auto back = FromJson(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->items[0].held_back, kInexactPathReason);
  EXPECT_EQ(back->items[0].volume_id, 2049u);
  EXPECT_EQ(back->items[0].file_id, 18446744073709551557ull);
  // Left out when unset.
  EXPECT_EQ(ToJson(Sample(), false).find("held_back"), std::string::npos);
  EXPECT_EQ(ToJson(Sample(), false).find("file_id"), std::string::npos);
}

// What an item frees is written only where it differs from its size, after
// the item's specified keys; the scan's sum and the duplicate groups read
// back as written, and a last scan without them reads as freeing its sizes.
TEST(ResultJsonTest, FreesAndDuplicatesReadBack) {
  Report r = Sample();
  r.items[1].bytes = 5000;
  r.items[1].frees = 0;
  // Equal to bytes, so WriteItem leaves frees out and the read gives nullopt rather than the
  // value.
  r.items[0].frees = r.items[0].bytes;  // no news: not written
  r.cleanable_frees = 734003200;
  r.duplicates = {{"ab12",
                   150000000,
                   {{"/h/a", "ollama-models", "Ollama models", "llama:7b", "ollama rm", true},
                    {"/h/b", "lmstudio-models", "LM Studio models", "", "", false}},
                   150000000}};
  const std::string text = ToJson(r, false);
  // frees comes after env, the last key the item writes here: 0 differs from bytes 5000, so it is
  // kept.
  EXPECT_NE(text.find(R"("other_envs":1}]},"frees":0})"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("frees":734003200)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("duration_ms":1,"cleanable_frees":734003200,"duplicates":[{"sha256":"ab12","bytes":150000000,)"
                      R"("frees":150000000,"copies":[{"path":"/h/a","id":"ollama-models","name":"Ollama models",)"
                      R"("model":"llama:7b","remove_with":"ollama rm","digest_from_name":true},)"
                      R"({"path":"/h/b","id":"lmstudio-models","name":"LM Studio models"}]}]})"),
            std::string::npos)
      << text;
  auto back = FromJson(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->items[1].frees, 0);
  EXPECT_FALSE(back->items[0].frees);
  EXPECT_EQ(back->cleanable_frees, 734003200);
  ASSERT_EQ(back->duplicates.size(), 1u);
  EXPECT_EQ(back->duplicates[0].copies[0].model, "llama:7b");
  EXPECT_TRUE(back->duplicates[0].copies[0].named_digest);
  // The second copy wrote neither model nor remove_with, and both read back empty.
  EXPECT_EQ(back->duplicates[0].copies[1].remove_with, "");
  // Writing again what was read gives the same text, so nothing left out is restored with a
  // different value.
  EXPECT_EQ(ToJson(*back, false), text);
  // A last scan without cleanable_frees or duplicates reads as nullopt and an empty list.
  auto old = FromJson(ToJson(Sample(), false));
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->cleanable_frees);
  EXPECT_TRUE(old->duplicates.empty());
}

// A last scan without a time (damaged, or written by hand) is saved again by
// the app; it must write and read back as having no time.
TEST(ResultJsonTest, ScanWithoutTimeWritesTheZeroTimeAndReadsBack) {
  // A null scanned_at and the zero-time text for last_used both read as no time.
  auto r = FromJson(R"({"scanned_at":null,"items":[{"id":"a","last_used":"0001-01-01T00:00:00Z"}]})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(IsNoTime(r->scanned_at));
  EXPECT_TRUE(IsNoTime(r->items[0].last_used));
  const std::string text = ToJson(*r, false);
  // No time is written as the zero-time text rather than null, and it reads back as no time.
  EXPECT_TRUE(text.starts_with(R"({"scanned_at":"0001-01-01T00:00:00Z",)")) << text;
  auto back = FromJson(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_TRUE(IsNoTime(back->scanned_at));
  EXPECT_EQ(ToJson(*back, false), text);
}

TEST(ResultJsonTest, UnknownKeysIgnoredGarbageRefused) {
  auto r = FromJson(R"({"scanned_at":"2026-10-29T13:03:12Z","future":{"x":1},"items":[{"id":"a","new":2}]})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->items[0].id, "a");
  EXPECT_FALSE(r->roots);
  // Each is refused: empty or unfinished text, a top-level array where an object is needed, a
  // string for a number, and times that ParseRfc3339 rejects.
  for (const char* bad : {"", "{", "[]", R"({"items":[{"bytes":"big"}]})", R"({"scanned_at":"yesterday"})",
                          R"({"scanned_at":"1000-01-01T00:00:00Z"})"})
    EXPECT_FALSE(FromJson(bad)) << bad;
}

// A number must be an integer its field can hold; anything else fails the
// read like a wrong type (and is never converted, which would be undefined
// for 1e40).
TEST(ResultJsonTest, NumbersOutOfRangeRefused) {
  // Fractions, exponents beyond the range, one past INT64_MAX or UINT64_MAX, and negatives for
  // unsigned fields all fail the read, at the top level and inside nested items, envs and
  // packages.
  const char* bad[] = {
      R"({"dirs_scanned":1.0e40})",
      R"({"duration_ms":-1e40})",
      R"({"dirs_scanned":1.5})",
      R"({"duration_ms":9223372036854775808})",
      R"({"items":[{"bytes":1.0e40}]})",
      R"({"items":[{"file_id":-1}]})",
      R"({"items":[{"volume_id":18446744073709551616}]})",
      R"({"items":[{"env":{"manager":"venv","packages":[{"bytes":1e300}]}}]})",
      R"({"items":[{"env":{"packages":[{"other_envs":-1e19}]}}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(FromJson(text)) << text;
  // The largest values each field can hold are still accepted.
  auto good = FromJson(R"({"dirs_scanned":9223372036854775807,"items":[{"file_id":18446744073709551615}]})");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->dirs_scanned, INT64_MAX);
  EXPECT_EQ(good->items[0].file_id, UINT64_MAX);
}

// A filtered read keeps only the items asked for, whole, and still checks
// every item it drops: damage after the kept one fails the read.
TEST(ResultJsonTest, FilteredReadKeepsAskedItemsAndChecksTheRest) {
  auto read = [](const std::string& text, const ItemFilter& keep) {
    size_t at = 0;
    return FromJsonSource(
        [&](char* buffer, size_t size) -> pel::Result<size_t> {
          const size_t n = std::min(size, text.size() - at);
          std::copy_n(text.data() + at, n, buffer);
          at += n;
          return n;
        },
        keep);
  };
  const auto first_only = [](const Item& it) { return it.path == "/home/ann/.npm/_cacache"; };
  std::string text = ToJson(Sample(), false);
  auto kept = read(text, first_only);
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_EQ(kept->items.size(), 1u);
  EXPECT_EQ(kept->items[0].source, "https://docs.npmjs.com/cli/commands/npm-cache");
  EXPECT_EQ(kept->dirs_scanned, 12);

  // The damaged item comes after the one kept, so failing now shows that items the filter drops
  // are still fully read and checked.
  text.insert(text.find(R"(],"dirs_scanned")"), R"(,{"path":"/x","bytes":"big"})");
  EXPECT_FALSE(read(text, first_only));
}

}  // namespace
}  // namespace pel::scan
