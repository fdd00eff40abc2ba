// What the quarantine listing shows for hand-edited times, and what a killed
// write of the last scan leaves, on every platform; the purges that need
// mounts and another user are in safety_e2e_posix_test.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/program_fixture.h"
#include "tests/testutil.h"

namespace pel {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::WriteFile;

// What the quarantine listing shows for hand-edited times, and the temporary
// file a killed write of the last scan left, gone at the next start.
class QuarantineListingTest : public testing::ProgramTest {};

TEST_F(QuarantineListingTest, UnknownAndFarFutureTimes) {
  const std::string q = data_ + "/pellarund/quarantine";
  const auto item = [&](const std::string& id, const std::string& when) {
    WriteFile(q + "/" + id + "/manifest.json", R"({"id": ")" + id + R"(", "original_path": )" +
                                                   nlohmann::json(tmp_ / id).dump() +
                                                   R"(, "bytes": 1024, "quarantined_at": ")" + when + R"("})");
    WriteFile(q + "/" + id + "/payload/f", id);
  };
  item("nodate-1", "");
  item("future-1", "2999-01-01T00:00:00Z");
  WriteFile(data_ + "/pellarund/last-scan.json.tmp.0123abcd", "{\"half");
  const ProcessResult listed = Run({"quarantine"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::istringstream lines(listed.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, "nodate-1" + std::string(24, ' ') + "    1.0 KB  age unknown   " + tmp_ / "nodate-1");
  EXPECT_TRUE(std::regex_match(second, std::regex("future-1 +1\\.0 KB  purge in [0-9]{6}d  .*"))) << second;
  EXPECT_TRUE(listed.out.ends_with("2 items, 2.0 KB.\n")) << listed.out;
  EXPECT_FALSE(fs::exists(data_ + "/pellarund/last-scan.json.tmp.0123abcd"));

  const ProcessResult restored = Run({"restore", "future-1"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  const ProcessResult purged = Run({"purge", "--all", "--yes"});
  EXPECT_EQ(purged.out, "Purged 1 items (1.0 KB).\n");
}

}  // namespace
}  // namespace pel
