// GET /api/state as the page polls it: the quarantine kept between answers
// while nothing changed it, whoever changes it, and the tag that lets an
// unchanged answer go as 304.
#include <filesystem>

#include "app/ignore.h"
#include "server/fixture_test.h"
#include "server/handlers.h"

namespace pel::server {
namespace {

namespace fs = std::filesystem;
using uitest::Json;
using uitest::Reply;

class StateTest : public uitest::ServerTest {
 protected:
  // A GET of the state with these extra header lines.
  Reply StateWith(const std::vector<std::string>& lines, bool token = true) const {
    std::vector<std::string> all = lines;
    if (token) all.push_back("X-Token: " + token_);
    return ToReply(pel::testing::HttpCall(port_, "GET", "/api/state", all));
  }
  static std::string TagOf(const Reply& r) {
    const auto tag = r.headers.find("ETag");
    return tag == r.headers.end() ? "" : tag->second;
  }

  // A folder moved into quarantine by a store of its own, as another
  // process would.
  std::string MoveAside(const std::string& name) {
    const std::string folder = home_ + "/moved/" + name;
    pel::testing::WriteFile(folder + "/f", name);
    auto moved = quarantine::Store(session_->Store().data_dir).Move(folder, "npm-cache", 10);
    EXPECT_TRUE(moved) << moved.error().message;
    return moved ? moved->id : "";
  }
  // Sets the quarantine folder's change time an hour back and lists once,
  // so that the index trusts its stamp and the store gives a version: only
  // then does the server keep the quarantine's text between answers.
  void Settle() {
    ASSERT_TRUE(pel::testing::SetModified(session_->Store().Home(), UnixNanos(Now()) / 1'000'000'000 - 3600));
    session_->Store().List();
    ASSERT_NE(session_->Store().ListVersion(), "");
  }
  // The quarantine as a fresh listing has it.
  Json Listed() const {
    return Json::parse(api::ManifestsJson(quarantine::Store(session_->Store().data_dir).List(), session_->Entries()));
  }
};

// Whoever changes the quarantine behind the server, the next answer shows
// what a fresh listing shows; an answer with nothing changed is the same
// bytes.
TEST_F(StateTest, QuarantineFollowsChangesByOtherStoresAndByHand) {
  struct Case {
    const char* name;
    std::function<void(const std::string& kept)> change;
  };
  const std::vector<Case> cases{
      {"moved by another store", [this](auto&) { MoveAside("later"); }},
      {"restored by another store",
       [this](const std::string& kept) { EXPECT_TRUE(quarantine::Store(session_->Store().data_dir).Restore(kept)); }},
      {"purged by another store",
       [this](const std::string& kept) {
         EXPECT_EQ(quarantine::Store(session_->Store().data_dir).PurgeIDs({kept}).count, 1);
       }},
      {"item folder removed by hand",
       [this](const std::string& kept) { fs::remove_all(session_->Store().Home() + "/" + kept); }},
      {"the index's record removed",
       [this](auto&) { fs::remove(session_->Store().data_dir + "/quarantine-index.json"); }},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(session_->Store().Home());
    fs::remove_all(home_ + "/moved");
    MoveAside("a");
    const std::string kept = MoveAside("b");
    Settle();
    const Reply first = Get("/api/state");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.Parsed()["quarantine"], Listed());
    const Reply again = Get("/api/state");
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(TagOf(again), TagOf(first));

    c.change(kept);
    const Reply later = Get("/api/state");
    ASSERT_EQ(later.status, 200);
    EXPECT_EQ(later.Parsed()["quarantine"], Listed());
    EXPECT_EQ(Get("/api/state").Parsed()["quarantine"], Listed()) << "the answer after a fresh listing";
  }
}

TEST_F(StateTest, AnUnchangedAnswerGoesAs304) {
  Start();
  const Reply full = StateWith({});
  ASSERT_EQ(full.status, 200);
  const std::string tag = TagOf(full);
  ASSERT_GE(tag.size(), 3u);
  EXPECT_TRUE(tag.front() == '"' && tag.back() == '"') << tag;
  EXPECT_EQ(full.headers.find("Cache-Control")->second, "no-store");

  const Reply same = StateWith({"If-None-Match: " + tag});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(TagOf(same), tag);
  // The guard comes first, whatever the client says it has.
  const Reply unguarded = StateWith({"If-None-Match: " + tag}, false);
  EXPECT_EQ(unguarded.status, 403);
  EXPECT_EQ(unguarded.body, "forbidden\n");
  // Only the exact tag is taken as the client's copy.
  for (const std::string& other : {std::string("*"), "W/" + tag, tag + ", \"0\"", tag.substr(1, tag.size() - 2),
                                   std::string("\"0000000000000000\"")}) {
    const Reply r = StateWith({"If-None-Match: " + other});
    EXPECT_EQ(r.status, 200) << other;
    EXPECT_EQ(r.body, full.body) << other;
  }
  const Reply twice = StateWith({"If-None-Match: " + tag, "If-None-Match: " + tag});
  EXPECT_EQ(twice.status, 200);

  // Each change of what the answer holds gives a full answer and a new tag,
  // which then goes as 304 in turn.
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Change> changes{
      {"a scan saved",
       [this] {
         scan::Report result;
         result.scanned_at = Now();
         result.roots = std::vector<std::string>{home_};
         ASSERT_TRUE(session_->Save(result));
       }},
      {"an item moved", [this] { MoveAside("a"); }},
      {"the same quarantine, settled", [this] { Settle(); }},
      {"an item moved into a settled quarantine", [this] { MoveAside("b"); }},
      {"an ignore file written", [this] { pel::testing::WriteFile(*app::IgnoreFilePath(), home_ + "/code\n"); }},
  };
  std::string current = tag;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string before = StateWith({}).body;
    change.make();
    const Reply r = StateWith({"If-None-Match: " + current});
    if (std::string_view(change.name) == "the same quarantine, settled") {
      EXPECT_EQ(r.status, 304) << "the answer did not change, nor may its tag";
      continue;
    }
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body, before);
    EXPECT_NE(TagOf(r), current);
    current = TagOf(r);
    EXPECT_EQ(StateWith({"If-None-Match: " + current}).status, 304);
  }
}

}  // namespace
}  // namespace pel::server
