/*
 * Checks that ListDir reports each entry's type and link flag from the directory records, and
 * reads size, modification time and file key only when ListDetail::Status is asked for. It also
 * checks that a missing folder, or a symlink to a folder, gives an error and no entries. An open
 * Folder is listed from its start on each call. A Folder duplicate keeps the opened folder itself
 * rather than its path.
 */
#include "platform/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/folder.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

namespace fs = std::filesystem;
using pel::testing::TempDir;
using pel::testing::WriteFile;

// Indexes entries by name; a repeated name keeps the last one. Lookups through operator[] insert a
// default entry for a missing name, so a caller must check the size before looking names up.
std::map<std::string, ListedEntry> ByName(const Listing& listing) {
  std::map<std::string, ListedEntry> entries;
  for (const ListedEntry& e : listing.entries) entries[e.name] = e;
  return entries;
}

TEST(ListDirTest, TypesLinksAndStatusByDetail) {
  TempDir tmp;
  WriteFile(tmp / "d/file", std::string(5000, 'x'));
  pel::testing::MakeDirs(tmp / "d/sub");
  fs::create_symlink(tmp / "d/file", tmp / "d/to-file");
  fs::create_directory_symlink(tmp / "d/sub", tmp / "d/to-sub");
  // A FIFO is neither regular file, folder nor link, so it is the entry that must come out as
  // FileType::Other.
  ASSERT_EQ(mkfifo((tmp / "d/fifo").c_str(), 0600), 0);
  struct stat file {};
  // lstat describes the file itself, which gives the values a status listing has to match.
  ASSERT_EQ(lstat((tmp / "d/file").c_str(), &file), 0);

  // The same folder is listed twice so that the two details can be compared entry by entry.
  for (const ListDetail detail : {ListDetail::Names, ListDetail::Status}) {
    const bool status = detail == ListDetail::Status;
    Listing listing = ListDir(tmp / "d", detail);
    // gtest evaluates the streamed message only when the assertion fails, so error is dereferenced
    // only when it is set.
    ASSERT_FALSE(listing.error) << listing.error->message;
    auto entries = ByName(listing);
    // Five entries: file, sub, to-file, to-sub and fifo; "." and ".." must not be listed.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries["file"].type, FileType::Regular);
    EXPECT_EQ(entries["sub"].type, FileType::Directory);
    EXPECT_TRUE(entries["sub"].IsDir());
    // A link is typed as a link even when its target is a folder, as to-sub shows.
    EXPECT_EQ(entries["to-file"].type, FileType::Symlink);
    EXPECT_EQ(entries["to-sub"].type, FileType::Symlink);
    EXPECT_EQ(entries["fifo"].type, FileType::Other);
    EXPECT_FALSE(entries["file"].link);
    EXPECT_FALSE(entries["sub"].link);
    EXPECT_TRUE(entries["to-file"].link);
    EXPECT_TRUE(entries["to-sub"].link);
    // The status is read only when asked for.
    EXPECT_EQ(entries["file"].size, status ? file.st_blocks * 512 : 0);
    // Seconds and nanoseconds are joined into one count; for example, tv_sec 2 and tv_nsec 5 give
    // 2000000005.
    EXPECT_EQ(entries["file"].mtime,
              status ? FromUnixNanos(file.st_mtim.tv_sec * 1'000'000'000LL + file.st_mtim.tv_nsec) : kNoTime);
    // The key id is the inode number, as lstat reports it.
    EXPECT_EQ(entries["file"].key.id, status ? file.st_ino : 0u);
  }
}

TEST(ListDirTest, FailsOnMissingFolderAndOnLinkToFolder) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "real");
  WriteFile(tmp / "real/f", "x");
  fs::create_directory_symlink(tmp / "real", tmp / "link");

  Listing missing = ListDir(tmp / "missing");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->kind, ErrorKind::NotExist);
  EXPECT_TRUE(missing.entries.empty());
  // Complete turns the listing's error into the unexpected side of the Result, so the caller sees
  // the same NotExist kind.
  auto complete = ListDir(tmp / "missing", ListDetail::Names).Complete();
  ASSERT_FALSE(complete);
  EXPECT_EQ(complete.error().kind, ErrorKind::NotExist);

  // The link is not followed: opening a folder through a symlink fails, and nothing is listed.
  Listing via_link = ListDir(tmp / "link");
  EXPECT_TRUE(via_link.error);
  EXPECT_TRUE(via_link.entries.empty());
}

// An open folder is read from its start every time, so a removal can list
// it again to find names added meanwhile.
TEST(ListDirTest, AnOpenFolderIsListedWholeEachTime) {
  TempDir tmp;
  WriteFile(tmp / "d/a", "");
  // The same open handle serves both listings, so the second one can only see b if it reads from
  // the start again.
  auto folder = Folder::Open(tmp / "d");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(ListDir(*folder, ListDetail::Names).entries.size(), 1u);
  WriteFile(tmp / "d/b", "");
  auto again = ListDir(*folder, ListDetail::Names).Complete();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->size(), 2u);
}

// A duplicate is the same open folder, not the path opened again: after
// the folder was renamed and another put in its place, it still opens the
// original's sub-folders, and outlives the original.
TEST(FolderTest, DuplicateKeepsTheFolderNotThePath) {
  TempDir tmp;
  pel::testing::MakeDirs(tmp / "d/sub");
  auto folder = Folder::Open(tmp / "d");
  ASSERT_TRUE(folder) << folder.error().message;
  auto copy = folder->Duplicate();
  ASSERT_TRUE(copy) << copy.error().message;
  // A duplicate has the same volume and file id as the folder it copies.
  EXPECT_EQ(copy->Key(), folder->Key());
  // Closing the original must leave the copy usable.
  folder->Close();
  fs::rename(tmp / "d", tmp / "moved");
  // A new d/sub now stands at the old path, so opening by path would give a different inode.
  pel::testing::MakeDirs(tmp / "d/sub");
  auto sub = copy->Child("sub");
  ASSERT_TRUE(sub) << sub.error().message;
  struct stat moved {};
  ASSERT_EQ(stat((tmp / "moved/sub").c_str(), &moved), 0);
  // The child's inode matches moved/sub, so Child resolved "sub" against the duplicated handle,
  // not against the path.
  EXPECT_EQ(sub->Key().id, moved.st_ino);
}

}  // namespace
}  // namespace pel::platform
