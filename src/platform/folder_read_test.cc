// Reading a small file by its name in an open folder, on either system.
#include <gtest/gtest.h>

#include "platform/folder.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

// Checks that ReadFile returns the exact bytes for a name with spaces and non-ASCII letters and
// for a file exactly at its limit (100 bytes with max 100), and refuses a file one byte over, a
// folder and a missing name.
TEST(FolderReadFileTest, ReadsRegularFilesByAnyNameAndRefusesTheRest) {
  testing::TempDir tmp;
  const std::string name = "RECORD Zoë Ångström ✓";
  testing::WriteFile(tmp.Path() + "/" + name, "a,sha256=x,12\n");
  testing::WriteFile(tmp.Path() + "/big", std::string(100, 'b'));
  testing::MakeDirs(tmp.Path() + "/sub");
  auto folder = Folder::Open(tmp.Path());
  ASSERT_TRUE(folder) << folder.error().message;

  auto text = folder->ReadFile(name, 1000);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "a,sha256=x,12\n");
  EXPECT_EQ(folder->ReadFile("big", 100).value_or(""), std::string(100, 'b'));

  struct Refused {
    std::string name;
    int64_t max_bytes;
    std::string message;
  };
  // Only a fragment of each message is matched, since a folder may be refused by the open or by
  // the type check depending on the system.
  for (const Refused& r : std::vector<Refused>{
           {"big", 99, "read big: larger than 99 bytes"}, {"sub", 1000, "sub"}, {"missing", 1000, "open missing: "}}) {
    auto refused = folder->ReadFile(r.name, r.max_bytes);
    ASSERT_FALSE(refused) << r.name;
    EXPECT_NE(refused.error().message.find(r.message), std::string::npos) << refused.error().message;
  }
  // A missing name must also carry ErrorKind::NotExist, so callers can tell absence from refusal.
  EXPECT_EQ(folder->ReadFile("missing", 1).error().kind, ErrorKind::NotExist);
}

}  // namespace
}  // namespace pel::platform
