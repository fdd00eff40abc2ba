// Pruning of the window profiles.
#include "window/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/testutil.h"

namespace pel::window {
namespace {

namespace fs = std::filesystem;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// Every path below root (folders end in "/"), sorted.
std::vector<std::string> Tree(const std::string& root) {
  // Lists the tree as relative paths, so expected trees are written without the temporary root.
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = fs::relative(entry.path(), root).string();
    // A link to a folder gets no slash, and the iterator does not descend into it by default, so
    // its target never shows up in the tree.
    if (entry.is_directory() && !entry.is_symlink()) path += "/";
    paths.push_back(path);
  }
  // Sorting makes the comparison independent of the order the file system lists entries in.
  std::ranges::sort(paths);
  return paths;
}

// Creates each path below root: a folder when it ends in "/", else a file.
void Build(const std::string& root, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // A trailing slash makes a folder; anything else becomes a file holding "x", with its parent
    // folders created as needed.
    if (path.ends_with("/"))
      pel::testing::MakeDirs(root + "/" + path);
    else
      WriteFile(root + "/" + path, "x");
  }
}

TEST(TrimProfile, KeepsStoredSettingsAndPreferencesOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // In the first case Crashpad, First Run and Cache go from the root, and Cache, History, Cookies
  // and Session Storage go from Default; leveldb survives because Trim only judges the top level
  // of each folder.
  const Case cases[] = {
      {"chromium layout",
       {"Default/Local Storage/leveldb/000003.log", "Default/Preferences", "Default/Cache/data_0", "Default/History",
        "Default/Cookies", "Default/Session Storage/", "Local State", "Crashpad/reports/", "First Run", "Cache/x"},
       {"Default/", "Default/Local Storage/", "Default/Local Storage/leveldb/",
        "Default/Local Storage/leveldb/000003.log", "Default/Preferences", "Local State"}},
      {"names in any letter case",
       {"Default/LOCAL STORAGE/x", "Default/preferences", "Default/Cache/", "LOCAL STATE", "Cache/"},
       {"Default/", "Default/LOCAL STORAGE/", "Default/LOCAL STORAGE/x", "Default/preferences", "LOCAL STATE"}},
      {"no Default folder", {"Local State", "GrShaderCache/x"}, {"Local State"}},
      {"empty profile", {}, {}},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string profile = tmp / "ui-profile";
    // The profile folder is made even for the empty case, so that Trim lists an existing empty
    // folder.
    pel::testing::MakeDirs(profile);
    Build(profile, c.before);
    TrimProfile(profile);
    EXPECT_EQ(Tree(profile), c.after) << c.name;
  }
}

TEST(TrimProfile, MissingFolderIsLeftAlone) {
  TempDir tmp;
  // Trimming a missing profile must not create it.
  TrimProfile(tmp / "none");
  EXPECT_FALSE(fs::exists(tmp / "none"));
}

TEST(Trim, RemovesLinksWithoutFollowingThem) {
  TempDir tmp;
  WriteFile(tmp / "outside/precious", "keep me");
  pel::testing::MakeDirs(tmp / "profile");
  // The link points at a folder outside the profile; removing it must not touch the target.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "profile/SingletonLock").c_str()), 0);
  // singletonlock is not in the keep list, so the link goes.
  Trim(tmp / "profile", {"default"});
  EXPECT_TRUE(Tree(tmp / "profile").empty());
  EXPECT_EQ(pel::testing::ReadFileText(tmp / "outside/precious"), "keep me");
}

TEST(Trim, UnreadableFoldersAndStuckEntriesAreIgnored) {
  TempDir tmp;
  const std::string profile = tmp / "profile";
  const std::string unreadable = tmp / "unreadable";
  Build(profile, {"Cache/x", "Locked/inner/file", "Default/History"});
  Build(unreadable, {"Cache/x"});
  // Root ignores permissions: the pruning runs as an unprivileged user, who
  // may change everything but what the modes below forbid.
  fs::permissions(tmp.Path(), fs::perms::all);
  // Everything is opened to all first, so only the two modes below limit the unprivileged run.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.Path())) fs::permissions(entry.path(), fs::perms::all);
  // With no permissions the folder cannot be listed, so Trim leaves it whole.
  fs::permissions(unreadable, fs::perms::none);
  // Without write permission on inner, its file cannot be unlinked, so Locked and inner stay too,
  // while Cache and History still go.
  fs::permissions(profile + "/Locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
  const int status = pel::testing::RunUnprivileged([&] {
    TrimProfile(unreadable);
    TrimProfile(profile);
    return 0;
  });
  // Zero means both calls returned normally in the unprivileged child.
  EXPECT_EQ(status, 0);
  // Reading the tree back needs the permissions restored.
  fs::permissions(unreadable, fs::perms::all);
  EXPECT_EQ(Tree(unreadable), (std::vector<std::string>{"Cache/", "Cache/x"}));
  // Locked/inner could not lose its file: the rest still went.
  EXPECT_EQ(Tree(profile), (std::vector<std::string>{"Default/", "Locked/", "Locked/inner/", "Locked/inner/file"}));
}

TEST(TrimProfiles, PrunesBothWindowProfiles) {
  TempDir tmp;
  // last-scan.json and quarantine lie outside both profiles and must stay; in webview only
  // localstorage is expected to survive.
  Build(tmp.Path(), {"ui-profile/Local State", "ui-profile/Default/Cookies", "webview/localstorage/a.localstorage",
                     "webview/cache/WebKitCache/x", "webview/storage/salt", "webview/mediakeys/v1/salt",
                     "last-scan.json", "quarantine/item/manifest.json"});
  TrimProfiles(tmp.Path());
  EXPECT_EQ(Tree(tmp.Path()), (std::vector<std::string>{
                                  "last-scan.json", "quarantine/", "quarantine/item/", "quarantine/item/manifest.json",
                                  "ui-profile/", "ui-profile/Default/", "ui-profile/Local State", "webview/",
                                  "webview/localstorage/", "webview/localstorage/a.localstorage"}));
}

}  // namespace
}  // namespace pel::window
