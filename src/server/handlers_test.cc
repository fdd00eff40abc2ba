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

namespace pel::server {
namespace {

namespace fs = std::filesystem;
using uitest::Json;
using uitest::Reply;

// Fixture for the handler tests. It adds two node projects, the paths under home_ that the tests
// clean, and helpers that either scan real files or store hand-made items as the last scan; Start,
// Post, State and session_ come from uitest::ServerTest.
class HandlersTest : public uitest::ServerTest {
 protected:
  // Two node projects, an npm cache and Claude Code sessions, scanned.
  void ScanHome() {
    // Each node_modules gets a package-lock.json beside it and a 30000-byte file inside it, which
    // is why the plan test expects definition "node-modules" and more than 30000 bytes.
    for (const std::string& modules : {web_, api_}) {
      pel::testing::WriteFile(fs::path(modules).parent_path().string() + "/package-lock.json", "{}");
      pel::testing::WriteFile(modules + "/dep/index.js", std::string(30000, 'x'));
    }
    pel::testing::WriteFile(home_ + "/.npm/_cacache/index-v5/00/aa", std::string(9000, 'c'));
    pel::testing::WriteFile(sessions_ + "/p/1.jsonl", "{}\n");
    // A failing ASSERT here returns from this helper only; the calling test carries on after it.
    const auto scanned = session_->Scan({}, nullptr);
    ASSERT_FALSE(scanned.error) << scanned.error->message;
  }
  std::vector<std::string> LastScanPaths() {
    // Expects a saved last scan to exist, so call it only after ScanHome or SaveItems.
    const auto last = session_->LastScan();
    std::vector<std::string> paths;
    for (const scan::Item& item : last.value().result.items) paths.push_back(item.path);
    return paths;
  }
  static bool Contains(const std::vector<std::string>& list, const std::string& one) {
    return std::find(list.begin(), list.end(), one) != list.end();
  }
  // Saves a last scan of hand-made items.
  void SaveItems(std::vector<scan::Item> items) {
    // The report is dated now and has home_ as its only root, so the session treats it as a fresh
    // scan of the test home.
    scan::Report result;
    result.scanned_at = Now();
    result.roots = std::vector<std::string>{home_};
    result.items = std::move(items);
    ASSERT_TRUE(session_->Save(result));
  }

  // These initialisers read home_, which the base class has already set, because base members are
  // built before derived ones.
  std::string web_ = home_ + "/code/web/node_modules";
  std::string api_ = home_ + "/code/api/node_modules";
  std::string sessions_ = home_ + "/.claude/projects";
};

// Before any scan every plan is refused. After a scan, one listed path gives one target, and an
// empty list gives an empty array rather than an error.
TEST_F(HandlersTest, PlanAndItsRefusals) {
  Start();
  Reply r = Post("/api/plan", R"({"paths":["/x"]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "no scan yet; scan first\n");
  ScanHome();
  r = Post("/api/plan", Json{{"paths", {web_}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const Json targets = r.Parsed();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]["Path"], web_);
  EXPECT_EQ(targets[0]["DefinitionID"], "node-modules");
  EXPECT_GT(targets[0]["Bytes"].get<int64_t>(), 30000);
  EXPECT_EQ(Post("/api/plan", R"({"paths":[]})").body, "[]\n");
  // Refusals carry the planner's own text; nothing moves.
  for (const std::string& path : {sessions_, home_ + "/code/web", std::string("relative/node_modules")}) {
    r = Post("/api/plan", Json{{"paths", {web_, path}}}.dump());
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_NE(r.body.find(path), std::string::npos) << r.body;
  }
  EXPECT_TRUE(fs::exists(web_));
  EXPECT_TRUE(session_->Store().List().empty());
}

TEST_F(HandlersTest, CleanMovesAndUpdatesTheLastScan) {
  Start();
  ScanHome();
  // The history file is read before the clean so that it can be compared afterwards: cleaning must
  // add no history line.
  const std::string history = pel::testing::ReadFileText(data_ + "/pellarund/history.jsonl");
  // The key is written "Paths" here and "paths" elsewhere, and both are accepted.
  Reply r = Post("/api/clean", Json{{"Paths", {web_}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const Json result = r.Parsed();
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["moved"][0]["original_path"], web_);
  EXPECT_EQ(result["failed"], Json::array());
  // With a single moved item, the total bytes must equal that item's bytes.
  EXPECT_EQ(result["bytes"], result["moved"][0]["bytes"]);
  EXPECT_FALSE(fs::exists(web_));
  // The stored scan drops the moved item at once and keeps the others.
  const auto paths = LastScanPaths();
  EXPECT_FALSE(Contains(paths, web_));
  EXPECT_TRUE(Contains(paths, api_));
  EXPECT_EQ(pel::testing::ReadFileText(data_ + "/pellarund/history.jsonl"), history) << "no history line";
  const Json s = State();
  ASSERT_EQ(s["quarantine"].size(), 1u);
  EXPECT_EQ(s["quarantine"][0]["original_path"], web_);
  // It is no longer in the last scan, so it cannot be planned again.
  EXPECT_EQ(Post("/api/clean", Json{{"paths", {web_}}}.dump()).status, 400);
}

// Six cleans at once each take their items out of the stored scan: none of
// them loses another's change.
TEST_F(HandlersTest, ConcurrentCleansAllLeaveTheLastScan) {
  Start();
  std::vector<std::string> projects;
  // Six extra projects sit under home_/many, so the following scan finds them along with web_ and
  // api_.
  for (int i = 0; i < 6; ++i) {
    const std::string modules = home_ + "/many/p" + std::to_string(i) + "/node_modules";
    pel::testing::WriteFile(fs::path(modules).parent_path().string() + "/package-lock.json", "{}");
    pel::testing::WriteFile(modules + "/dep/index.js", std::string(30000, 'x'));
    projects.push_back(modules);
  }
  ScanHome();
  {
    // The jthreads join when this block ends, so every clean has finished before the last scan is
    // read below.
    std::vector<std::jthread> cleans;
    for (const std::string& modules : projects)
      cleans.emplace_back([&, modules] {
        const Reply r = Post("/api/clean", Json{{"paths", {modules}}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
      });
  }
  const auto paths = LastScanPaths();
  for (const std::string& modules : projects) {
    EXPECT_FALSE(fs::exists(modules));
    EXPECT_FALSE(Contains(paths, modules)) << modules;
  }
  EXPECT_TRUE(Contains(paths, web_));
  // Exactly one quarantine entry per project: the cleans neither merged nor lost moves.
  EXPECT_EQ(session_->Store().List().size(), projects.size());
}

TEST_F(HandlersTest, FailedMovesAreListedNotRefused) {
  Start();
  ScanHome();
  // The quarantine folder cannot be made: every move of the batch fails.
  pel::testing::WriteFile(data_ + "/pellarund/quarantine", "not a folder");
  const Reply r = Post("/api/clean", Json{{"paths", {web_, api_}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const Json result = r.Parsed();
  EXPECT_EQ(result["moved"], Json::array());
  EXPECT_EQ(result["failed"].size(), 2u);
  EXPECT_EQ(result["bytes"], 0);
  EXPECT_TRUE(fs::exists(web_) && fs::exists(api_));
  EXPECT_TRUE(Contains(LastScanPaths(), web_));
}

// The clean comes first so that quarantine already holds an entry when the delete runs. The delete
// must purge only its own move and leave that entry alone.
TEST_F(HandlersTest, DeleteMovesThenPurgesExactlyTheMovedItems) {
  Start();
  ScanHome();
  ASSERT_EQ(Post("/api/clean", Json{{"paths", {web_}}}.dump()).status, 200);
  const Reply r = Post("/api/delete", Json{{"paths", {api_}}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const Json result = r.Parsed();
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["failed"], Json::array());
  EXPECT_FALSE(fs::exists(api_));
  const auto held = session_->Store().List();
  ASSERT_EQ(held.size(), 1u) << "the earlier move stays in quarantine";
  EXPECT_EQ(held[0].original_path, web_);
  EXPECT_FALSE(Contains(LastScanPaths(), api_));
}

// Sets or clears the immutable attribute, which even root cannot pass;
// false where the file system has none.
bool SetImmutable(const std::string& path, bool on) {
  // Runs chattr and counts only exit status 0 as success. Any other result, such as a file system
  // without the attribute or too few rights, returns false.
  return pel::testing::RunProcess({"/usr/bin/chattr", on ? "+i" : "-i", path}, {}).status == 0;
}

TEST_F(HandlersTest, DeleteReportsAPurgeThatFailed) {
  Start();
  ScanHome();
  // A file nothing may remove: the folder moves, its purge fails.
  const std::string locked = api_ + "/dep/locked";
  pel::testing::WriteFile(locked, "x");
  if (!SetImmutable(locked, true)) GTEST_SKIP() << "no immutable files here";
  const Reply r = Post("/api/delete", Json{{"paths", {api_}}}.dump());
  // The attribute is cleared before any ASSERT can return early; otherwise the fixture could not
  // remove the file afterwards.
  for (const auto& entry : fs::recursive_directory_iterator(data_))
    if (entry.path().filename() == "locked") SetImmutable(entry.path().string(), false);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json result = r.Parsed();
  EXPECT_EQ(result["moved"].size(), 1u);
  ASSERT_EQ(result["failed"].size(), 1u) << r.body;
  EXPECT_TRUE(result["failed"][0].get<std::string>().starts_with(
      "some items are still in quarantine and can be deleted there: "))
      << r.body;
  EXPECT_FALSE(fs::exists(api_));
  EXPECT_FALSE(Contains(LastScanPaths(), api_));
}

// Items are hand-made. "cache" had a child moved, so it must be measured again. "gone" is web_, a
// moved original, so it must be dropped. "other" is unrelated and must keep its numbers.
TEST_F(HandlersTest, MarkCleanedDropsAndMeasuresAgain) {
  Start();
  const std::string cache = home_ + "/cache", old_child = cache + "/old", other = home_ + "/other";
  pel::testing::WriteFile(old_child + "/a", std::string(50000, 'a'));
  pel::testing::WriteFile(cache + "/new/b", std::string(1000, 'b'));
  pel::testing::WriteFile(other + "/c", "c");
  // 24 × 30 = 720 hours, a month back, so a re-measured item must show a later last_used.
  const TimePoint long_ago = Now() - std::chrono::hours(24 * 30);
  SaveItems({{.id = "cache", .path = cache, .bytes = 999999, .last_used = long_ago},
             {.id = "gone", .path = web_, .bytes = 5},
             {.id = "other", .path = other, .bytes = 7, .last_used = long_ago}});
  // What a move of web and of the cache's old child leaves on disk.
  fs::remove_all(old_child);
  (void)session_->MarkCleaned({{.id = "a-1", .original_path = web_}, {.id = "b-2", .original_path = old_child}});
  const auto items = session_->LastScan().value().result.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, cache);
  // After old/a is removed, only new/b's 1000 bytes remain, so the fresh size is far below the
  // stored 999999.
  EXPECT_EQ(items[0].bytes, scan::Size(cache).bytes);
  EXPECT_LT(items[0].bytes, 999999);
  EXPECT_GT(items[0].last_used, long_ago);
  EXPECT_EQ(items[1].path, other);
  EXPECT_EQ(items[1].bytes, 7) << "untouched items keep their numbers";
  // Nothing moved, or no readable last scan: nothing changes.
  const std::string before = pel::testing::ReadFileText(data_ + "/pellarund/last-scan.json");
  (void)session_->MarkCleaned({});
  EXPECT_EQ(pel::testing::ReadFileText(data_ + "/pellarund/last-scan.json"), before);
  // An unparsable last scan is left exactly as it is, not rewritten.
  pel::testing::WriteFile(data_ + "/pellarund/last-scan.json", "{");
  (void)session_->MarkCleaned({{.id = "c-3", .original_path = other}});
  EXPECT_EQ(pel::testing::ReadFileText(data_ + "/pellarund/last-scan.json"), "{");
}

TEST_F(HandlersTest, RestoreGoesOnAfterAFailure) {
  Start();
  ScanHome();
  // Both projects go to quarantine; moved[0] is web_ and moved[1] is api_, which the checks below
  // rely on.
  const Json moved = Post("/api/clean", Json{{"paths", {web_, api_}}}.dump()).Parsed()["moved"];
  ASSERT_EQ(moved.size(), 2u);
  // The second one cannot go back: its place is taken again.
  pel::testing::WriteFile(api_ + "/new.txt", "recreated");
  Reply r = Post("/api/restore", Json{{"ids", {moved[0]["id"], moved[1]["id"]}}}.dump());
  EXPECT_EQ(r.status, 409);
  // One newline means one failure line. The web_ restore succeeded and only api_ failed, so a
  // failure does not stop the rest of the batch.
  EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1) << r.body;
  EXPECT_NE(r.body.find(api_), std::string::npos) << r.body;
  EXPECT_TRUE(fs::exists(web_ + "/dep/index.js"));
  r = Post("/api/restore", R"({"ids":["nope-1","nope-2"]})");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "nope-1: not in quarantine\nnope-2: not in quarantine\n");
  // An id that is not a string is a malformed request (400), not a per-id failure (409).
  EXPECT_EQ(Post("/api/restore", R"({"ids":[1]})").status, 400);
  // Only api_'s entry is left: web_'s was restored, and the failed and unknown ids removed
  // nothing.
  EXPECT_EQ(session_->Store().List().size(), 1u);
}

TEST_F(HandlersTest, PurgeEmptiesTheQuarantineAndIgnoresTheBody) {
  Start();
  // On an empty quarantine, purge answers zero items and zero bytes rather than an error.
  Reply r = Post("/api/purge", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"purged\":0,\"bytes\":0}\n");
  ScanHome();
  const Json moved = Post("/api/clean", Json{{"paths", {web_, api_}}}.dump()).Parsed();
  r = Post("/api/purge", "this is not looked at");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Parsed()["purged"], 2);
  // Purged bytes must equal the bytes the clean reported as moved.
  EXPECT_EQ(r.Parsed()["bytes"], moved["bytes"]);
  EXPECT_TRUE(session_->Store().List().empty());
}

TEST_F(HandlersTest, PurgeFailureIsAServerError) {
  Start();
  ScanHome();
  // The locked file goes into quarantine with web_, so the later purge cannot remove it and must
  // answer 500 in plain text.
  const std::string locked = web_ + "/dep/locked";
  pel::testing::WriteFile(locked, "x");
  if (!SetImmutable(locked, true)) GTEST_SKIP() << "no immutable files here";
  const Reply moved = Post("/api/clean", Json{{"paths", {web_}}}.dump());
  const Reply r = Post("/api/purge", "");
  for (const auto& entry : fs::recursive_directory_iterator(data_))
    if (entry.path().filename() == "locked") SetImmutable(entry.path().string(), false);
  ASSERT_EQ(moved.Parsed()["moved"].size(), 1u) << moved.body;
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
  EXPECT_EQ(r.headers.find("Content-Type")->second, "text/plain; charset=utf-8");
}

// Reveal matches the stored path exactly: a different case, a trailing slash, a parent folder or
// an empty string all give 404.
TEST_F(HandlersTest, RevealOnlyItemsOfTheLastScan) {
  Start();
  EXPECT_EQ(Post("/api/reveal", Json{{"path", web_}}.dump()).body, "not in the last scan\n");
  ScanHome();
  Reply r = Post("/api/reveal", Json{{"path", web_}}.dump());
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  std::string upper = web_;
  upper.replace(upper.find("web"), 3, "WEB");
  for (const std::string& path : {upper, web_ + "/", home_ + "/code", std::string("")}) {
    r = Post("/api/reveal", Json{{"path", path}}.dump());
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "not in the last scan\n");
  }
  // A path that is not a string gives 400, and revealed_ shows that only the one matching request
  // reached the file manager.
  EXPECT_EQ(Post("/api/reveal", R"({"path":["x"]})").status, 400);
  EXPECT_EQ(revealed_.All(), std::vector<std::string>{web_});
}

TEST_F(HandlersTest, OpenOnlyKnownSecureLinks) {
  Start();
  // Item a has an https source and item b an http one. Only the https link of a scanned item, or a
  // known docs link, may be opened.
  SaveItems({{.id = "a", .path = web_, .source = "https://example.org/a"},
             {.id = "b", .path = api_, .source = "http://example.org/b"}});
  EXPECT_EQ(Post("/api/open", Json{{"url", envs::kUvCacheDocs}}.dump()).status, 204);
  EXPECT_EQ(Post("/api/open", R"({"URL":"https://example.org/a"})").status, 204);
  // This list refuses the http link even though it is in the scan, an https link not in the scan,
  // a near match with a trailing slash, and the empty, file and javascript schemes.
  for (const char* url : {"http://example.org/b", "https://example.org/b", "https://example.org/a/", "",
                          "file:///etc/passwd", "javascript:alert(1)"}) {
    const Reply r = Post("/api/open", Json{{"url", url}}.dump());
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(r.body, "not a known source link\n") << url;
  }
  EXPECT_EQ(opened_.All(), (std::vector<std::string>{envs::kUvCacheDocs, "https://example.org/a"}));
}

}  // namespace
}  // namespace pel::server

namespace pel::server {
namespace {

TEST_F(HandlersTest, IgnoreAndKeepMarkers) {
  // Both variables point under home_, so the ignore file lands in the test home whichever one the
  // platform reads. They are set before the path is resolved and before the server starts.
  vars_.Set("XDG_CONFIG_HOME", home_ + "/.config");
  vars_.Set("APPDATA", home_ + "/AppData");
  const std::string file = app::IgnoreFilePath().value();
  Start();
  ScanHome();
  Json s = State();
  EXPECT_EQ(s["ignore_file"], file);
  EXPECT_EQ(s["ignore_patterns"], 0);

  // Only a folder the last scan listed; the file is made on first use.
  EXPECT_EQ(Post("/api/ignore", Json{{"path", home_ + "/code"}}.dump()).status, 404);
  EXPECT_FALSE(fs::exists(file));
  Reply r = Post("/api/ignore", Json{{"path", api_}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Parsed()["ignore_file"], file);
  EXPECT_EQ(r.Parsed()["ignore_patterns"], 1);
  // The file holds the path in its paths::Clean form, one pattern per line.
  EXPECT_EQ(pel::testing::ReadFileText(file), paths::Clean(api_) + "\n");
  EXPECT_EQ(State()["ignore_patterns"], 1);

  // Kept items carry their reason and are refused; the ignored one is gone.
  pel::testing::WriteFile(home_ + "/code/web/.pellarund-keep", "");
  ScanHome();
  EXPECT_FALSE(Contains(LastScanPaths(), api_));
  s = State();
  bool seen = false;
  for (const Json& item : s["scan"]["items"]) {
    if (item["path"] != web_) continue;
    seen = true;
    EXPECT_EQ(item["held_back"], "kept by .pellarund-keep");
    EXPECT_EQ(item["cleanable"], false);
  }
  EXPECT_TRUE(seen);
  r = Post("/api/plan", Json{{"paths", {web_}}}.dump());
  EXPECT_EQ(r.status, 400);
  // A planned item that is held back is refused with its path and its reason.
  EXPECT_EQ(r.body, web_ + ": kept by .pellarund-keep\n");
}

}  // namespace
}  // namespace pel::server
