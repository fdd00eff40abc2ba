// The state answer names the user's catalogue files that were left out, so
// that the app can say what the command line says on standard error.
#include <cstdio>

#include "server/fixture_test.h"

namespace pel::ui {
namespace {

class CatalogStateTest : public uitest::ServerTest {
 protected:
  void SetUp() override {
    vars.Set("XDG_CONFIG_HOME", home + "/.config");
    pel::testing::WriteFile(home + "/.config/pellarund/catalog.d/bad.yaml", "tool: T\nentries:\n  - id: Bad\n");
    ServerTest::SetUp();
  }
};

TEST_F(CatalogStateTest, NamesSkippedUserFilesOnce) {
  start();
  const std::string file = home + "/.config/pellarund/catalog.d/bad.yaml";
  EXPECT_EQ(state()["catalog_problems"], uitest::json::array({file + ": line 3: Bad: id must be kebab-case"}));
  std::rewind(notices);
  EXPECT_EQ(pel::testing::ReadStream(notices),
            "catalogue file skipped: " + file + ": line 3: Bad: id must be kebab-case\n");
}

}  // namespace
}  // namespace pel::ui
