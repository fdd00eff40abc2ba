// The desktop app's server from end to end: the built binary with a
// temporary home and data folder, driven over HTTP like the page drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil.h"
#include "tests/ui_e2e_fixture.h"

namespace pel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// An npm project around each of these node_modules folders, for a scan to find.
void WriteNpmProjects(const std::vector<std::string>& modules_folders) {
  for (const std::string& modules : modules_folders) {
    WriteFile(std::filesystem::path(modules).parent_path().string() + "/package-lock.json", "{}");
    WriteFile(modules + "/dep/index.js", std::string(20000, 'x'));
  }
}

TEST_F(UiTest, NoWindowPrintsTheAddressAndServesUntilStopped) {
  WriteFile(home_ + "/code/app/package-lock.json", "{}");
  WriteFile(home_ + "/code/app/node_modules/dep/index.js", std::string(20000, 'x'));
  const std::string modules = tmp_ / "home/code/app/node_modules";
  auto app = Launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;

  // The page itself needs no token; everything else does.
  const auto doc = page.Get("/", false);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(page.Get("/api/state", false)->status, 403);

  // Scan, plan, move, see it gone, undo.
  ASSERT_EQ(page.Post("/api/scan", {{"roots", Json::array()}})->status, 202);
  Json s = page.AfterScan();
  ASSERT_TRUE(s.contains("scan")) << s.dump();
  EXPECT_EQ(s["scan_error"], "");
  const auto plan = page.Post("/api/plan", {{"paths", {modules}}});
  ASSERT_EQ(plan->status, 200) << plan->body;
  EXPECT_EQ(Json::parse(plan->body)[0]["Path"], modules);
  const auto moved = page.Post("/api/clean", {{"paths", {modules}}});
  ASSERT_EQ(moved->status, 200) << moved->body;
  const Json result = Json::parse(moved->body);
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["failed"], Json::array());
  EXPECT_FALSE(std::filesystem::exists(modules));
  s = page.State();
  EXPECT_EQ(s["quarantine"].size(), 1u);
  for (const Json& item : s["scan"]["items"]) EXPECT_NE(item["path"], modules);
  const auto restored = page.Post("/api/restore", {{"ids", {result["moved"][0]["id"]}}});
  EXPECT_EQ(restored->body, "{\"restored\":1}\n");
  EXPECT_TRUE(std::filesystem::exists(modules + "/dep/index.js"));

  // Nothing else was printed, and the program runs on.
  EXPECT_EQ(app->Pending(std::chrono::milliseconds(200)), "");
  EXPECT_FALSE(app->WaitExit(std::chrono::milliseconds(500)));
}

// Both front ends keep the last scan the same way: a clean in a terminal
// takes the moved item out of the stored last scan, so the app opened next
// shows it gone without a rescan, and the item left behind stays; so does
// the app already open.
TEST_F(UiTest, TerminalCleanLeavesTheMovedItemOutOfTheNextAppsScan) {
  const std::string moved = home_ + "/one/node_modules", kept = home_ + "/two/node_modules";
  WriteNpmProjects({moved, kept});
  const testing::ProcessResult scanned = Run({"scan", "--root", home_});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const testing::ProcessResult cleaned = Run({"clean", "--yes", moved});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  ASSERT_FALSE(std::filesystem::exists(moved));

  const auto paths_of = [](const Json& scan) {
    std::vector<std::string> paths;
    for (const Json& item : scan["items"]) paths.push_back(item["path"]);
    return paths;
  };
  const Json stored = Json::parse(testing::ReadFileText(data_ + "/pellarund/last-scan.json"));
  EXPECT_EQ(paths_of(stored), std::vector<std::string>{testing::Native(kept)});

  auto app = Launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  Json state = page.State();
  ASSERT_TRUE(state.contains("scan")) << state.dump();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{testing::Native(kept)});
  EXPECT_EQ(state["quarantine"].size(), 1u);

  // The running app serves its last scan from memory; a clean in a
  // terminal meanwhile shows at its next request.
  const testing::ProcessResult again = Run({"clean", "--yes", kept});
  ASSERT_EQ(again.status, 0) << again.err;
  state = page.State();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{});
  EXPECT_EQ(state["quarantine"].size(), 2u);
}

// The running app keeps the quarantine's text while nothing changed it; a
// clean or a restore in a terminal shows at its next answer all the same,
// also once the quarantine has been still long enough for the text to be
// kept (its folder's change time is set back for that).
TEST_F(UiTest, TerminalCleanAndRestoreShowInTheOpenAppsQuarantine) {
  const std::string first = home_ + "/one/node_modules", second = home_ + "/two/node_modules";
  WriteNpmProjects({first, second});
  const auto run = [&](std::vector<std::string> args) {
    const testing::ProcessResult done = Run(std::move(args));
    EXPECT_EQ(done.status, 0) << done.err;
  };
  run({"scan", "--root", home_});
  run({"clean", "--yes", first});

  auto app = Launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  const auto settle = [&] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t hour_ago = std::chrono::duration_cast<std::chrono::seconds>(now).count() - 3600;
    ASSERT_TRUE(testing::SetModified(data_ + "/pellarund/quarantine", hour_ago));
    for (int i = 0; i < 3; ++i) page.State();
  };
  const auto held = [&] {
    const Json state = page.State();
    std::vector<std::string> paths;
    for (const Json& item : state["quarantine"]) paths.push_back(item["original_path"]);
    return paths;
  };
  settle();
  ASSERT_EQ(held(), std::vector<std::string>{testing::Native(first)});
  run({"clean", "--yes", second});
  EXPECT_EQ(held().size(), 2u);
  settle();
  const Json state = page.State();
  ASSERT_EQ(state["quarantine"].size(), 2u);
  std::string first_id;
  for (const Json& item : state["quarantine"])
    if (item["original_path"] == testing::Native(first)) first_id = item["id"];
  run({"restore", first_id});
  EXPECT_EQ(held(), std::vector<std::string>{testing::Native(second)});
}

}  // namespace
}  // namespace pel
