// The pure decisions of the Windows platform files: the \\?\ form of a
// path, which reparse points are links, and the 128-bit file id in 64 bits.
#include "platform/errors_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pel::platform {
namespace {

TEST(LongPathTest, KeepsEveryNameAndResolvesOnlyDotsLexically) {
  struct Case {
    std::wstring path;
    std::wstring working;
    std::wstring want;
  };
  const Case cases[] = {
      // Trailing dots and spaces and device names are names in a folder.
      {LR"(C:\Users\ann\venv.)", LR"(C:\x)", LR"(\\?\C:\Users\ann\venv.)"},
      {LR"(C:\Users\ann\env )", LR"(C:\x)", LR"(\\?\C:\Users\ann\env )"},
      {LR"(C:\Users\ann\aux)", LR"(C:\x)", LR"(\\?\C:\Users\ann\aux)"},
      {LR"(C:\p\con.txt\nul)", LR"(C:\x)", LR"(\\?\C:\p\con.txt\nul)"},
      {LR"(C:\a\...\b..)", LR"(C:\x)", LR"(\\?\C:\a\...\b..)"},
      // "." and ".." resolved, never above the root; "/" and doubled
      // separators.
      {LR"(C:/a/./b/../c//d\)", LR"(C:\x)", LR"(\\?\C:\a\c\d)"},
      {LR"(C:\..\..\a)", LR"(C:\x)", LR"(\\?\C:\a)"},
      {LR"(C:\)", LR"(C:\x)", LR"(\\?\C:\)"},
      // Relative, rooted and drive-relative paths against the working folder.
      {LR"(venv.)", LR"(D:\work\proj)", LR"(\\?\D:\work\proj\venv.)"},
      {LR"(..\aux)", LR"(D:\work\proj)", LR"(\\?\D:\work\aux)"},
      {LR"(\top\env )", LR"(D:\work\proj)", LR"(\\?\D:\top\env )"},
      {LR"(d:sub)", LR"(D:\work)", LR"(\\?\d:\work\sub)"},
      {LR"(E:sub)", LR"(D:\work)", LR"(\\?\E:\sub)"},
      {LR"(rel)", LR"(\\?\C:\long\wd)", LR"(\\?\C:\long\wd\rel)"},
      // Shares.
      {LR"(\\srv\share\a\..\b.)", LR"(C:\x)", LR"(\\?\UNC\srv\share\b.)"},
      {LR"(rel)", LR"(\\srv\share\wd)", LR"(\\?\UNC\srv\share\wd\rel)"},
      {LR"(\rooted)", LR"(\\srv\share\wd)", LR"(\\?\UNC\srv\share\rooted)"},
      {LR"(x)", LR"(\\?\UNC\srv\share)", LR"(\\?\UNC\srv\share\x)"},
      // Already in the long or device form: left alone.
      {LR"(\\?\C:\a\..\b)", LR"(C:\x)", LR"(\\?\C:\a\..\b)"},
      {LR"(\\.\pipe\x)", LR"(C:\x)", LR"(\\.\pipe\x)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LongPathFrom(c.path, c.working), c.want) << Utf8(c.path) << " in " << Utf8(c.working);
}

TEST(LinkTagTest, OnlyNameSurrogatesAndUntoldTagsAreLinks) {
  struct Case {
    DWORD attributes;
    DWORD tag;
    bool link;
  };
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD kReparseDir = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  const Case cases[] = {
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), true},
      {kReparseDir, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), true},
      {kReparseDir, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), true},
      // WSL's symbolic links, and any other name surrogate.
      {kReparse, 0xA000001Du, true},
      {kReparseDir, 0xA0000FFFu, true},
      // Wine lists a POSIX symbolic link as a reparse point without a tag.
      {kReparseDir, 0, true},
      // Files (and folders) of their own: cloud placeholders, deduplicated,
      // compressed (WOF), WIM-backed, app execution aliases, sockets.
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_3), false},
      {kReparseDir, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD_F), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_DEDUP), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_WOF), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_WIM), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_APPEXECLINK), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_AF_UNIX), false},
      {kReparse, static_cast<DWORD>(IO_REPARSE_TAG_HSM), false},
      // No reparse point at all: the tag field means nothing.
      {FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), false},
      {FILE_ATTRIBUTE_NORMAL, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsLinkTag(c.attributes, c.tag), c.link) << std::hex << c.attributes << " " << c.tag;
}

TEST(FileIdTest, TheHighHalfCountsOnlyWhereItIsSet) {
  // NTFS and FAT: the 128-bit id is the 64-bit index, so older records and
  // the index the listing falls back to agree.
  EXPECT_EQ(FileIdOf(0, 0x1234), 0x1234u);
  FILE_ID_128 ntfs{};
  ntfs.Identifier[0] = 0x34;
  ntfs.Identifier[1] = 0x12;
  EXPECT_EQ(FileIdOf(ntfs), 0x1234u);
  // ReFS: ids that share a low half, or swap halves, differ.
  EXPECT_NE(FileIdOf(1, 7), FileIdOf(2, 7));
  EXPECT_NE(FileIdOf(1, 7), 7u);
  EXPECT_NE(FileIdOf(7, 1), FileIdOf(1, 7));
  FILE_ID_128 refs{};
  refs.Identifier[8] = 1;
  refs.Identifier[0] = 7;
  EXPECT_EQ(FileIdOf(refs), FileIdOf(1, 7));
}

}  // namespace
}  // namespace pel::platform
