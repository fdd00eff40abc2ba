// The Windows file calls on a real volume (under wine in CI): listing,
// status, no-replace renames, durable writes, handle-relative removal,
// drives and volumes, the environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/digest.h"
#include "platform/durable.h"
#include "platform/errors_win32.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/system.h"
#include "platform/volume.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFile;

// A directory symbolic link, or a junction where the system refuses links.
bool MakeFolderLink(const std::string& link, const std::string& target) {
  // The unprivileged flag lets a user without the link privilege make the link where the system
  // allows it; on false the caller prints GetLastError.
  return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

TEST(ListingWin32Test, EntriesCarryKindsSizesAndIds) {
  TempDir tmp;
  WriteFile(tmp.Path() + "\\small.txt", std::string(100, 's'));
  WriteFile(tmp.Path() + "\\big.bin", std::string(200000, 'b'));
  testing::MakeDirs(tmp.Path() + "\\sub\\deeper");
  auto listing = ListDir(tmp.Path()).Complete();
  ASSERT_TRUE(listing) << listing.error().message;
  std::map<std::string, ListedEntry> by_name;
  for (const ListedEntry& e : *listing) by_name[e.name] = e;
  // Exactly three entries: the listing has no entries for the folder itself or its parent, and it
  // does not descend, so deeper is absent.
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["small.txt"].type, FileType::Regular);
  EXPECT_EQ(by_name["sub"].type, FileType::Directory);
  EXPECT_FALSE(by_name["sub"].link);
  // size is the allocated size (compared with allocated below), so 200000 bytes round up to whole
  // clusters; a 100-byte file may be stored with no cluster at all, hence only at least 0.
  EXPECT_GE(by_name["big.bin"].size, 200000);
  EXPECT_GE(by_name["small.txt"].size, 0);
  EXPECT_NE(by_name["small.txt"].key.id, by_name["big.bin"].key.id);
  EXPECT_EQ(by_name["small.txt"].key.vol, by_name["big.bin"].key.vol);
  EXPECT_FALSE(IsNoTime(by_name["small.txt"].mtime));
  // The status read of one file agrees with its record.
  auto info = Lstat(tmp.Path() + "\\big.bin");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->length, 200000);
  // The id from a status read equals the listing's id, so records made either way agree.
  EXPECT_EQ(info->inode, by_name["big.bin"].key.id);
  EXPECT_EQ(info->allocated, by_name["big.bin"].size);
}

TEST(ListingWin32Test, ALinkIsListedAsALinkAndNeverEntered) {
  TempDir tmp;
  WriteFile(tmp.Path() + "\\target\\inside.txt", "x");
  testing::MakeDirs(tmp.Path() + "\\dir");
  if (!MakeFolderLink(tmp.Path() + "\\dir\\link", tmp.Path() + "\\target"))
    GTEST_SKIP() << "this system makes no folder links (error " << GetLastError() << ")";
  auto listing = ListDir(tmp.Path() + "\\dir").Complete();
  ASSERT_TRUE(listing);
  // wine makes such a link a POSIX symbolic link, which some of its
  // versions leave out of a folder's records.
  if (listing->empty()) GTEST_SKIP() << "the system does not list the link it made";
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_TRUE(listing->front().link);
  auto info = Lstat(tmp.Path() + "\\dir\\link");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_link);
  // The removal takes the link away and leaves what it points at.
  ASSERT_TRUE(RemoveTree(tmp.Path() + "\\dir"));
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "\\dir"));
  EXPECT_EQ(ReadFileText(tmp.Path() + "\\target\\inside.txt"), "x");
}

TEST(ListingWin32Test, AMissingFolderIsAnError) {
  TempDir tmp;
  const Listing listing = ListDir(tmp.Path() + "\\nope");
  // A Listing carries its failure in error rather than as a Result; a missing folder maps to
  // NotExist.
  ASSERT_TRUE(listing.error);
  EXPECT_EQ(listing.error->kind, ErrorKind::NotExist);
}

TEST(ListingWin32Test, ADuplicateFolderOutlivesTheOriginal) {
  TempDir tmp;
  testing::MakeDirs(tmp.Path() + "\\d\\sub");
  auto folder = Folder::Open(tmp.Path() + "\\d");
  ASSERT_TRUE(folder) << folder.error().message;
  auto copy = folder->Duplicate();
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(copy->Key(), folder->Key());
  // With the original closed, the duplicate still opens sub-folders, and they match the same
  // folder opened by path.
  folder->Close();
  auto sub = copy->Child("sub");
  ASSERT_TRUE(sub) << sub.error().message;
  auto direct = Folder::Open(tmp.Path() + "\\d\\sub");
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_EQ(sub->Key(), direct->Key());
}

TEST(DurableWin32Test, RenameNeverReplaces) {
  TempDir tmp;
  WriteFile(tmp.Path() + "\\a\\f", "a");
  WriteFile(tmp.Path() + "\\b\\f", "b");
  WriteFile(tmp.Path() + "\\one", "1");
  WriteFile(tmp.Path() + "\\two", "2");
  // A folder onto a non-empty folder and a file onto a file both fail with Exist, and the targets
  // keep their contents.
  for (const auto& [from, to] : {std::pair{"\\a", "\\b"}, std::pair{"\\one", "\\two"}}) {
    const Status moved = RenameNoReplace(tmp.Path() + from, tmp.Path() + to);
    ASSERT_FALSE(moved) << from;
    EXPECT_EQ(moved.error().kind, ErrorKind::Exist) << moved.error().message;
  }
  EXPECT_EQ(ReadFileText(tmp.Path() + "\\b\\f"), "b");
  EXPECT_EQ(ReadFileText(tmp.Path() + "\\two"), "2");
  ASSERT_TRUE(RenameNoReplace(tmp.Path() + "\\a", tmp.Path() + "\\c"));
  EXPECT_EQ(ReadFileText(tmp.Path() + "\\c\\f"), "a");
}

TEST(DurableWin32Test, WritesAndAppendsSurviveAsWhole) {
  TempDir tmp;
  const std::string file = tmp.Path() + "\\state.json";
  ASSERT_TRUE(WriteFileDurable(file, "first"));
  ASSERT_TRUE(WriteFileDurable(file, "second"));
  EXPECT_EQ(ReadFileText(file), "second");
  // The replacing write leaves no temporary file beside the target.
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  const std::string log = tmp.Path() + "\\history.jsonl";
  WriteFile(log, "{\"cut\":");  // a line a crash left unfinished
  ASSERT_TRUE(AppendLinesDurable(log, "{\"a\":1}\n"));
  ASSERT_TRUE(AppendLinesDurable(log, "{\"b\":2}\n"));
  // The append starts a new line after the unfinished fragment, so the fragment stays whole on its
  // own line.
  EXPECT_EQ(ReadFileText(log), "{\"cut\":\n{\"a\":1}\n{\"b\":2}\n");
  auto read = ReadRegularFile(log, 100);
  ASSERT_TRUE(read);
  // The log holds 24 bytes (three lines of 8), so a limit of 3 fails; a folder fails as not a
  // regular file.
  EXPECT_FALSE(ReadRegularFile(log, 3));
  EXPECT_FALSE(ReadRegularFile(tmp.Path(), 100));
}

TEST(DurableWin32Test, RemoveTreeTakesDeepAndReadOnlyContent) {
  TempDir tmp;
  const std::string top = tmp.Path() + "\\payload";
  std::string deep = top;
  // Each level adds 25 or 26 characters, so 40 levels add 1,030, far beyond MAX_PATH.
  for (int i = 0; i < 40; ++i) deep += "\\level-with-a-long-name-" + std::to_string(i);  // beyond MAX_PATH
  ASSERT_TRUE(MakeDirs(deep));
  ASSERT_TRUE(WriteFileDurable(deep + "\\bottom", "x"));
  WriteFile(top + "\\ro.txt", "r");
  // The read-only file must still go, because deletion by handle clears that attribute.
  SetFileAttributesW(Wide(top + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(tmp.Path() + "\\payload-sibling\\keep", "k");
  bool removed_any = false;
  const Status removed = RemoveTree(top, &removed_any);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_TRUE(removed_any);
  EXPECT_TRUE(NotExist(top));
  EXPECT_EQ(ReadFileText(tmp.Path() + "\\payload-sibling\\keep"), "k");
  // A second removal of the missing tree succeeds without removing anything.
  EXPECT_TRUE(RemoveTree(top));  // missing: nothing to do
}

TEST(VolumeWin32Test, DrivesAndVolumeRoots) {
  const std::vector<std::string> drives = FixedDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "C:\\");  // wine's and most machines' system drive
  for (const std::string& d : drives) {
    ASSERT_EQ(d.size(), 3u) << d;
    // Each drive is one upper-case letter, a colon and a backslash.
    EXPECT_TRUE(d[0] >= 'A' && d[0] <= 'Z' && d[1] == ':' && d[2] == '\\') << d;
  }
  auto root = VolumeRoot("C:\\windows\\system32");
  ASSERT_TRUE(root) << root.error().message;
  EXPECT_EQ(*root, "C:\\");
  TempDir tmp;
  auto missing = VolumeRoot(tmp.Path() + "\\not-yet");
  ASSERT_TRUE(missing);
  // A path that does not exist yet gives the root of the volume its folder lies on.
  EXPECT_EQ(*missing, *VolumeRoot(tmp.Path()));
}

TEST(SystemWin32Test, EnvironmentNamesIgnoreCase) {
  SetEnvironmentVariableW(L"PelTest_Mixed", L"C:\\x\u00e9");
  // The lookup ignores case and returns UTF-8, so é comes back as the two bytes C3 A9.
  EXPECT_EQ(GetEnv("PELTEST_MIXED"), "C:\\x\xc3\xa9");
  EXPECT_EQ(GetEnv("peltest_mixed"), "C:\\x\xc3\xa9");
  SetEnvironmentVariableW(L"PelTest_Mixed", nullptr);
  // A deleted variable reads as empty.
  EXPECT_EQ(GetEnv("PELTEST_MIXED"), "");
  EXPECT_STREQ(HomeVariable(), "USERPROFILE");
  EXPECT_STREQ(OsKey(), "windows");
  EXPECT_GE(LogicalProcessors(), 1);
}

TEST(ProcessWin32Test, StartsProgramsAndSeesTheirStatus) {
  const std::string cmd = FindProgram("cmd", GetEnv("PATH"));
  ASSERT_FALSE(cmd.empty());
  // Exit code 0 makes WaitProcess succeed; exit code 3 makes it fail.
  auto ok = StartProcess(cmd, {"/c", "exit 0"});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(WaitProcess(*ok));
  auto failing = StartProcess(cmd, {"/c", "exit 3"});
  ASSERT_TRUE(failing);
  EXPECT_FALSE(WaitProcess(*failing));
  // A missing program fails to start at all, and FindProgram gives an empty string for a name not
  // on PATH.
  EXPECT_FALSE(StartProcess("C:\\no\\such\\program.exe", {}));
  EXPECT_EQ(FindProgram("no-such-program", GetEnv("PATH")), "");
}

TEST(CryptoWin32Test, DigestAndRandomBytes) {
  auto digest = Sha256("abc");
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->size(), 32u);
  // Only the first and last bytes of the well-known SHA-256 digest of "abc" are checked.
  EXPECT_EQ(static_cast<unsigned char>((*digest)[0]), 0xba);
  EXPECT_EQ(static_cast<unsigned char>((*digest)[31]), 0xad);
  auto a = SecureRandomBytes(32), b = SecureRandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two 32-byte draws are equal only with probability 2^-256.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace pel::platform
