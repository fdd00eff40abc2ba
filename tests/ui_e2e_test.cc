// The desktop app's server from end to end: the built binary with a
// temporary home and data folder, driven over HTTP like the page drives it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testutil.h"
#include "tests/ui_e2e_fixture.h"

namespace pel {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST_F(UiTest, NoWindowPrintsTheAddressAndServesUntilStopped) {
  WriteFile(home + "/code/app/package-lock.json", "{}");
  WriteFile(home + "/code/app/node_modules/dep/index.js", std::string(20000, 'x'));
  const std::string modules = tmp / "home/code/app/node_modules";
  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  ASSERT_GT(page.port, 0) << *line;

  // The page itself needs no token; everything else does.
  const auto doc = page.get("/", false);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(page.get("/api/state", false)->status, 403);

  // Scan, plan, move, see it gone, undo.
  ASSERT_EQ(page.post("/api/scan", {{"roots", json::array()}})->status, 202);
  json s = page.afterScan();
  ASSERT_TRUE(s.contains("scan")) << s.dump();
  EXPECT_EQ(s["scan_error"], "");
  const auto plan = page.post("/api/plan", {{"paths", {modules}}});
  ASSERT_EQ(plan->status, 200) << plan->body;
  EXPECT_EQ(json::parse(plan->body)[0]["Path"], modules);
  const auto moved = page.post("/api/clean", {{"paths", {modules}}});
  ASSERT_EQ(moved->status, 200) << moved->body;
  const json result = json::parse(moved->body);
  ASSERT_EQ(result["moved"].size(), 1u);
  EXPECT_EQ(result["failed"], json::array());
  EXPECT_FALSE(std::filesystem::exists(modules));
  s = page.state();
  EXPECT_EQ(s["quarantine"].size(), 1u);
  for (const json& item : s["scan"]["items"]) EXPECT_NE(item["path"], modules);
  const auto restored = page.post("/api/restore", {{"ids", {result["moved"][0]["id"]}}});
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
  const std::string moved = home + "/one/node_modules", kept = home + "/two/node_modules";
  for (const std::string& modules : {moved, kept}) {
    WriteFile(std::filesystem::path(modules).parent_path().string() + "/package-lock.json", "{}");
    WriteFile(modules + "/dep/index.js", std::string(20000, 'x'));
  }
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), testing::BinaryPath());
    return testing::RunProcess(args, env());
  };
  const testing::ProcessResult scanned = run({"scan", "--root", home});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const testing::ProcessResult cleaned = run({"clean", "--yes", moved});
  ASSERT_EQ(cleaned.status, 0) << cleaned.err;
  ASSERT_FALSE(std::filesystem::exists(moved));

  const auto paths_of = [](const json& scan) {
    std::vector<std::string> paths;
    for (const json& item : scan["items"]) paths.push_back(item["path"]);
    return paths;
  };
  const json stored = json::parse(testing::ReadFileText(data + "/pellarund/last-scan.json"));
  EXPECT_EQ(paths_of(stored), std::vector<std::string>{testing::Native(kept)});

  auto app = launch({"ui", "--no-window"});
  const auto line = app->ReadLine(std::chrono::seconds(30));
  ASSERT_TRUE(line) << "no address printed";
  const Page page(*line);
  json state = page.state();
  ASSERT_TRUE(state.contains("scan")) << state.dump();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{testing::Native(kept)});
  EXPECT_EQ(state["quarantine"].size(), 1u);

  // The running app serves its last scan from memory; a clean in a
  // terminal meanwhile shows at its next request.
  const testing::ProcessResult again = run({"clean", "--yes", kept});
  ASSERT_EQ(again.status, 0) << again.err;
  state = page.state();
  EXPECT_EQ(paths_of(state["scan"]), std::vector<std::string>{});
  EXPECT_EQ(state["quarantine"].size(), 2u);
}

}  // namespace
}  // namespace pel
