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

}  // namespace
}  // namespace pel
