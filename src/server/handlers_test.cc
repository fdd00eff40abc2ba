// The API's actions on a real session: plan, clean, delete, the session's markCleaned,
// restore, purge, reveal and open, with every refusal they answer.
#include "server/handlers.h"

#include <filesystem>
#include <thread>

#include "app/ignore.h"
#include "envs/envs.h"
#include "paths/paths.h"
#include "scan/sizer.h"
#include "server/fixture_test.h"

namespace pel::ui {
namespace {

namespace fs = std::filesystem;
using uitest::json;
using uitest::Reply;

class HandlersTest : public uitest::ServerTest {
 protected:
  // Two node projects, an npm cache and Claude Code sessions, scanned.
  void scanHome() {
    for (const std::string& modules : {web, api}) {
      pel::testing::WriteFile(fs::path(modules).parent_path().string() + "/package-lock.json", "{}");
      pel::testing::WriteFile(modules + "/dep/index.js", std::string(30000, 'x'));
    }
    pel::testing::WriteFile(home + "/.npm/_cacache/index-v5/00/aa", std::string(9000, 'c'));
    pel::testing::WriteFile(sessions + "/p/1.jsonl", "{}\n");
    const auto scanned = session->scan({}, nullptr);
    ASSERT_FALSE(scanned.error) << scanned.error->message;
  }
  std::vector<std::string> lastScanPaths() {
    const auto last = session->lastScan();
    std::vector<std::string> paths;
    for (const scan::Item& item : last.value().result.Items) paths.push_back(item.Path);
    return paths;
  }
  static bool contains(const std::vector<std::string>& list, const std::string& one) {
    return std::find(list.begin(), list.end(), one) != list.end();
  }
  // Saves a last scan of hand-made items.
  void saveItems(std::vector<scan::Item> items) {
    scan::Result result;
    result.ScannedAt = Now();
    result.Roots = std::vector<std::string>{home};
    result.Items = std::move(items);
    ASSERT_TRUE(session->save(result));
  }

  std::string web = home + "/code/web/node_modules";
  std::string api = home + "/code/api/node_modules";
  std::string sessions = home + "/.claude/projects";
};

TEST_F(HandlersTest, PlanAndItsRefusals) {
  start();
  Reply r = post("/api/plan", R"({"paths":["/x"]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "no scan yet; scan first\n");
  scanHome();
  r = post("/api/plan", json{{"paths", {web}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const json targets = r.parsed();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]["Path"], web);
  EXPECT_EQ(targets[0]["DefinitionID"], "node-modules");
  EXPECT_GT(targets[0]["Bytes"].get<int64_t>(), 30000);
  EXPECT_EQ(post("/api/plan", R"({"paths":[]})").body, "[]\n");
  // Refusals carry the planner's own text; nothing moves.
  for (const std::string& path : {sessions, home + "/code/web", std::string("relative/node_modules")}) {
    r = post("/api/plan", json{{"paths", {web, path}}}.dump());
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_NE(r.body.find(path), std::string::npos) << r.body;
  }
  EXPECT_TRUE(fs::exists(web));
  EXPECT_TRUE(session->store().List().empty());
}

TEST_F(HandlersTest, CleanMovesAndUpdatesTheLastScan) {
  start();
  scanHome();
  const std::string history = pel::testing::ReadFileText(data + "/pellarund/history.jsonl");
  Reply r = post("/api/clean", json{{"Paths", {web}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const json result = r.parsed();
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["moved"][0]["original_path"], web);
  EXPECT_EQ(result["failed"], json::array());
  EXPECT_EQ(result["bytes"], result["moved"][0]["bytes"]);
  EXPECT_FALSE(fs::exists(web));
  // The stored scan drops the moved item at once and keeps the others.
  const auto paths = lastScanPaths();
  EXPECT_FALSE(contains(paths, web));
  EXPECT_TRUE(contains(paths, api));
  EXPECT_EQ(pel::testing::ReadFileText(data + "/pellarund/history.jsonl"), history) << "no history line";
  const json s = state();
  ASSERT_EQ(s["quarantine"].size(), 1u);
  EXPECT_EQ(s["quarantine"][0]["original_path"], web);
  // It is no longer in the last scan, so it cannot be planned again.
  EXPECT_EQ(post("/api/clean", json{{"paths", {web}}}.dump()).status, 400);
}

// Six cleans at once each take their items out of the stored scan: none of
// them loses another's change.
TEST_F(HandlersTest, ConcurrentCleansAllLeaveTheLastScan) {
  start();
  std::vector<std::string> projects;
  for (int i = 0; i < 6; ++i) {
    const std::string modules = home + "/many/p" + std::to_string(i) + "/node_modules";
    pel::testing::WriteFile(fs::path(modules).parent_path().string() + "/package-lock.json", "{}");
    pel::testing::WriteFile(modules + "/dep/index.js", std::string(30000, 'x'));
    projects.push_back(modules);
  }
  scanHome();
  {
    std::vector<std::jthread> cleans;
    for (const std::string& modules : projects)
      cleans.emplace_back([&, modules] {
        const Reply r = post("/api/clean", json{{"paths", {modules}}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
      });
  }
  const auto paths = lastScanPaths();
  for (const std::string& modules : projects) {
    EXPECT_FALSE(fs::exists(modules));
    EXPECT_FALSE(contains(paths, modules)) << modules;
  }
  EXPECT_TRUE(contains(paths, web));
  EXPECT_EQ(session->store().List().size(), projects.size());
}

TEST_F(HandlersTest, FailedMovesAreListedNotRefused) {
  start();
  scanHome();
  // The quarantine folder cannot be made: every move of the batch fails.
  pel::testing::WriteFile(data + "/pellarund/quarantine", "not a folder");
  const Reply r = post("/api/clean", json{{"paths", {web, api}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const json result = r.parsed();
  EXPECT_EQ(result["moved"], json::array());
  EXPECT_EQ(result["failed"].size(), 2u);
  EXPECT_EQ(result["bytes"], 0);
  EXPECT_TRUE(fs::exists(web) && fs::exists(api));
  EXPECT_TRUE(contains(lastScanPaths(), web));
}

TEST_F(HandlersTest, DeleteMovesThenPurgesExactlyTheMovedItems) {
  start();
  scanHome();
  ASSERT_EQ(post("/api/clean", json{{"paths", {web}}}.dump()).status, 200);
  const Reply r = post("/api/delete", json{{"paths", {api}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const json result = r.parsed();
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["failed"], json::array());
  EXPECT_FALSE(fs::exists(api));
  const auto held = session->store().List();
  ASSERT_EQ(held.size(), 1u) << "the earlier move stays in quarantine";
  EXPECT_EQ(held[0].OriginalPath, web);
  EXPECT_FALSE(contains(lastScanPaths(), api));
}

// Sets or clears the immutable attribute, which even root cannot pass;
// false where the file system has none.
bool setImmutable(const std::string& path, bool on) {
  return pel::testing::RunProcess({"/usr/bin/chattr", on ? "+i" : "-i", path}, {}).status == 0;
}

TEST_F(HandlersTest, DeleteReportsAPurgeThatFailed) {
  start();
  scanHome();
  // A file nothing may remove: the folder moves, its purge fails.
  const std::string locked = api + "/dep/locked";
  pel::testing::WriteFile(locked, "x");
  if (!setImmutable(locked, true)) GTEST_SKIP() << "no immutable files here";
  const Reply r = post("/api/delete", json{{"paths", {api}}}.dump());
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.path().filename() == "locked") setImmutable(entry.path().string(), false);
  ASSERT_EQ(r.status, 200) << r.body;
  const json result = r.parsed();
  EXPECT_EQ(result["moved"].size(), 1u);
  ASSERT_EQ(result["failed"].size(), 1u) << r.body;
  EXPECT_TRUE(result["failed"][0].get<std::string>().starts_with(
      "some items are still in quarantine and can be deleted there: "))
      << r.body;
  EXPECT_FALSE(fs::exists(api));
  EXPECT_FALSE(contains(lastScanPaths(), api));
}

TEST_F(HandlersTest, MarkCleanedDropsAndMeasuresAgain) {
  start();
  const std::string cache = home + "/cache", old_child = cache + "/old", other = home + "/other";
  pel::testing::WriteFile(old_child + "/a", std::string(50000, 'a'));
  pel::testing::WriteFile(cache + "/new/b", std::string(1000, 'b'));
  pel::testing::WriteFile(other + "/c", "c");
  const TimePoint long_ago = Now() - std::chrono::hours(24 * 30);
  saveItems({{.ID = "cache", .Path = cache, .Bytes = 999999, .LastUsed = long_ago},
             {.ID = "gone", .Path = web, .Bytes = 5},
             {.ID = "other", .Path = other, .Bytes = 7, .LastUsed = long_ago}});
  // What a move of web and of the cache's old child leaves on disk.
  fs::remove_all(old_child);
  (void)session->markCleaned({{.ID = "a-1", .OriginalPath = web}, {.ID = "b-2", .OriginalPath = old_child}});
  const auto items = session->lastScan().value().result.Items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Path, cache);
  EXPECT_EQ(items[0].Bytes, scan::Size(cache).bytes);
  EXPECT_LT(items[0].Bytes, 999999);
  EXPECT_GT(items[0].LastUsed, long_ago);
  EXPECT_EQ(items[1].Path, other);
  EXPECT_EQ(items[1].Bytes, 7) << "untouched items keep their numbers";
  // Nothing moved, or no readable last scan: nothing changes.
  const std::string before = pel::testing::ReadFileText(data + "/pellarund/last-scan.json");
  (void)session->markCleaned({});
  EXPECT_EQ(pel::testing::ReadFileText(data + "/pellarund/last-scan.json"), before);
  pel::testing::WriteFile(data + "/pellarund/last-scan.json", "{");
  (void)session->markCleaned({{.ID = "c-3", .OriginalPath = other}});
  EXPECT_EQ(pel::testing::ReadFileText(data + "/pellarund/last-scan.json"), "{");
}

TEST_F(HandlersTest, RestoreGoesOnAfterAFailure) {
  start();
  scanHome();
  const json moved = post("/api/clean", json{{"paths", {web, api}}}.dump()).parsed()["moved"];
  ASSERT_EQ(moved.size(), 2u);
  // The second one cannot go back: its place is taken again.
  pel::testing::WriteFile(api + "/new.txt", "recreated");
  Reply r = post("/api/restore", json{{"ids", {moved[0]["id"], moved[1]["id"]}}}.dump());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1) << r.body;
  EXPECT_NE(r.body.find(api), std::string::npos) << r.body;
  EXPECT_TRUE(fs::exists(web + "/dep/index.js"));
  r = post("/api/restore", R"({"ids":["nope-1","nope-2"]})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "nope-1: not in quarantine\nnope-2: not in quarantine\n");
  EXPECT_EQ(post("/api/restore", R"({"ids":[1]})").status, 400);
  EXPECT_EQ(session->store().List().size(), 1u);
}

TEST_F(HandlersTest, PurgeEmptiesTheQuarantineAndIgnoresTheBody) {
  start();
  Reply r = post("/api/purge", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"purged\":0,\"bytes\":0}\n");
  scanHome();
  const json moved = post("/api/clean", json{{"paths", {web, api}}}.dump()).parsed();
  r = post("/api/purge", "this is not looked at");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.parsed()["purged"], 2);
  EXPECT_EQ(r.parsed()["bytes"], moved["bytes"]);
  EXPECT_TRUE(session->store().List().empty());
}

TEST_F(HandlersTest, PurgeFailureIsAServerError) {
  start();
  scanHome();
  const std::string locked = web + "/dep/locked";
  pel::testing::WriteFile(locked, "x");
  if (!setImmutable(locked, true)) GTEST_SKIP() << "no immutable files here";
  const Reply moved = post("/api/clean", json{{"paths", {web}}}.dump());
  const Reply r = post("/api/purge", "");
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.path().filename() == "locked") setImmutable(entry.path().string(), false);
  ASSERT_EQ(moved.parsed()["moved"].size(), 1u) << moved.body;
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
  EXPECT_EQ(r.headers.find("Content-Type")->second, "text/plain; charset=utf-8");
}

TEST_F(HandlersTest, RevealOnlyItemsOfTheLastScan) {
  start();
  EXPECT_EQ(post("/api/reveal", json{{"path", web}}.dump()).body, "not in the last scan\n");
  scanHome();
  Reply r = post("/api/reveal", json{{"path", web}}.dump());
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  std::string upper = web;
  upper.replace(upper.find("web"), 3, "WEB");
  for (const std::string& path : {upper, web + "/", home + "/code", std::string("")}) {
    r = post("/api/reveal", json{{"path", path}}.dump());
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "not in the last scan\n");
  }
  EXPECT_EQ(post("/api/reveal", R"({"path":["x"]})").status, 400);
  EXPECT_EQ(revealed.all(), std::vector<std::string>{web});
}

TEST_F(HandlersTest, OpenOnlyKnownSecureLinks) {
  start();
  saveItems({{.ID = "a", .Path = web, .Source = "https://example.org/a"},
             {.ID = "b", .Path = api, .Source = "http://example.org/b"}});
  EXPECT_EQ(post("/api/open", json{{"url", envs::kUvCacheDocs}}.dump()).status, 204);
  EXPECT_EQ(post("/api/open", R"({"URL":"https://example.org/a"})").status, 204);
  for (const char* url : {"http://example.org/b", "https://example.org/b", "https://example.org/a/", "",
                          "file:///etc/passwd", "javascript:alert(1)"}) {
    const Reply r = post("/api/open", json{{"url", url}}.dump());
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(r.body, "not a known source link\n") << url;
  }
  EXPECT_EQ(opened.all(), (std::vector<std::string>{envs::kUvCacheDocs, "https://example.org/a"}));
}

}  // namespace
}  // namespace pel::ui

namespace pel::ui {
namespace {

TEST_F(HandlersTest, IgnoreAndKeepMarkers) {
  vars.Set("XDG_CONFIG_HOME", home + "/.config");
  vars.Set("APPDATA", home + "/AppData");
  const std::string file = app::IgnoreFilePath().value();
  start();
  scanHome();
  json s = state();
  EXPECT_EQ(s["ignore_file"], file);
  EXPECT_EQ(s["ignore_patterns"], 0);

  // Only a folder the last scan listed; the file is made on first use.
  EXPECT_EQ(post("/api/ignore", json{{"path", home + "/code"}}.dump()).status, 404);
  EXPECT_FALSE(fs::exists(file));
  Reply r = post("/api/ignore", json{{"path", api}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.parsed()["ignore_file"], file);
  EXPECT_EQ(r.parsed()["ignore_patterns"], 1);
  EXPECT_EQ(pel::testing::ReadFileText(file), paths::Clean(api) + "\n");
  EXPECT_EQ(state()["ignore_patterns"], 1);

  // Kept items carry their reason and are refused; the ignored one is gone.
  pel::testing::WriteFile(home + "/code/web/.pellarund-keep", "");
  scanHome();
  EXPECT_FALSE(contains(lastScanPaths(), api));
  s = state();
  bool seen = false;
  for (const json& item : s["scan"]["items"]) {
    if (item["path"] != web) continue;
    seen = true;
    EXPECT_EQ(item["held_back"], "kept by .pellarund-keep");
    EXPECT_EQ(item["cleanable"], false);
  }
  EXPECT_TRUE(seen);
  r = post("/api/plan", json{{"paths", {web}}}.dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, web + ": kept by .pellarund-keep\n");
}

}  // namespace
}  // namespace pel::ui
