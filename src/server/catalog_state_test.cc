// The state answer names the user's catalogue files that were left out, so
// that the app can say what the command line says on standard error.
#include <cstdio>

#include "server/fixture_test.h"

namespace pel::server {
namespace {

class CatalogStateTest : public uitest::ServerTest {
 protected:
  void SetUp() override {
    vars_.Set("XDG_CONFIG_HOME", home_ + "/.config");
    pel::testing::WriteFile(home_ + "/.config/pellarund/catalog.d/bad.yaml", "tool: T\nentries:\n  - id: Bad\n");
    ServerTest::SetUp();
  }
};

TEST_F(CatalogStateTest, NamesSkippedUserFilesOnce) {
  Start();
  const std::string file = home_ + "/.config/pellarund/catalog.d/bad.yaml";
  EXPECT_EQ(State()["catalog_problems"], uitest::Json::array({file + ": line 3: Bad: id must be kebab-case"}));
  std::rewind(notices_);
  EXPECT_EQ(pel::testing::ReadStream(notices_),
            "catalogue file skipped: " + file + ": line 3: Bad: id must be kebab-case\n");
}

}  // namespace
}  // namespace pel::server
