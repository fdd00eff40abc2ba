// Removal on Windows: both ways of marking a file for deletion, and a tree
// removal that trusts neither the listing nor the opened handle alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/durable.h"
#include "platform/errors_win32.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/testutil.h"

namespace pel::platform {
namespace {

using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFile;

bool Exists(const std::string& path) { return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

Fd OpenForDeletion(const std::string& path) {
  return Fd{CreateFileW(LongPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
}

// The POSIX-semantics call falls back to the legacy one where the system
// lacks it (wine, FAT, older Windows); the legacy one is also taken alone.
TEST(DeleteByHandleTest, BothDispositionsRemoveFilesReadOnlyFilesAndEmptyFolders) {
  for (const Disposition how : {Disposition::Posix, Disposition::Legacy}) {
    SCOPED_TRACE(how == Disposition::Posix ? "posix" : "legacy");
    TempDir tmp;
    const std::string plain = tmp.Path() + "\\plain.txt";
    const std::string read_only = tmp.Path() + "\\read-only.txt";
    const std::string empty = tmp.Path() + "\\empty";
    const std::string full = tmp.Path() + "\\full";
    WriteFile(plain, "p");
    WriteFile(read_only, "r");
    ASSERT_TRUE(SetFileAttributesW(LongPath(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
    testing::MakeDirs(empty);
    WriteFile(full + "\\inside.txt", "i");
    for (const std::string& path : {plain, read_only, empty}) {
      Fd h = OpenForDeletion(path);
      ASSERT_TRUE(h.Valid()) << path;
      HandleInfo hi;
      ASSERT_EQ(InfoOf(h.get(), hi), 0u);
      EXPECT_EQ(DeleteByHandle(h.get(), hi.attributes, how), 0u) << path;
    }
    Fd h = OpenForDeletion(full);
    HandleInfo hi;
    ASSERT_EQ(InfoOf(h.get(), hi), 0u);
    EXPECT_EQ(DeleteByHandle(h.get(), hi.attributes, how), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    h.Close();
    EXPECT_FALSE(Exists(plain));
    EXPECT_FALSE(Exists(read_only));
    EXPECT_FALSE(Exists(empty));
    EXPECT_EQ(ReadFileText(full + "\\inside.txt"), "i");
  }
}

// Under wine a POSIX symbolic link made by the build machine's ln is listed
// as a reparse point, yet opened (even with FILE_OPEN_REPARSE_POINT) as the
// folder it points to, as a network server that follows links does: only
// the listing tells it is a link.
// The build machine's path of a Windows path, where wine tells it.
std::string HostPath(const std::string& path) {
  using UnixName = char* (*)(const wchar_t*);
  const auto convert = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* name = convert(Wide(path).c_str());
  if (name == nullptr) return {};
  std::string host = name;
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

bool MakeHostSymlink(const std::string& link, const std::string& target) {
  const std::string host_link = HostPath(link);
  const std::string host_target = HostPath(target);
  if (host_link.empty() || host_target.empty()) return false;
  // Started as wine starts a host program: without handles of its own.
  std::wstring line = Wide(WindowsCommandLine({"Z:\\bin\\ln", "-s", host_target, host_link}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION ln{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &ln)) return false;
  WaitForSingleObject(ln.hProcess, INFINITE);
  CloseHandle(ln.hProcess);
  CloseHandle(ln.hThread);
  // Wine may report a host program ended before it ran.
  for (int tries = 0; tries < 200; ++tries) {
    if (GetFileAttributesW(LongPath(link).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

TEST(RemoveTreeWin32Test, ALinkSeenOnlyByTheListingIsNeverEntered) {
  TempDir tmp;
  const std::string item = tmp.Path() + "\\item";
  const std::string file_item = tmp.Path() + "\\file-item";
  const std::string outside = tmp.Path() + "\\outside";
  WriteFile(item + "\\a\\data.bin", std::string(5000, 'd'));
  WriteFile(file_item + "\\own.txt", "o");
  WriteFile(outside + "\\keep.txt", "keep me\n");
  WriteFile(outside + "\\deeper\\also.txt", "and me\n");
  if (!MakeHostSymlink(item + "\\a\\to-outside", outside) ||
      !MakeHostSymlink(file_item + "\\to-file", outside + "\\keep.txt"))
    GTEST_SKIP() << "needs wine's view of a host symbolic link";

  const Status removed = RemoveTree(item);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().message.find("to-outside: a link the system follows when it is opened; left in place"),
            std::string::npos)
      << removed.error().message;
  EXPECT_EQ(ReadFileText(outside + "\\keep.txt"), "keep me\n");
  EXPECT_EQ(ReadFileText(outside + "\\deeper\\also.txt"), "and me\n");
  // Wine lists a link to a file as the file itself; the handle opened on it
  // names the target, and it is left alone too.
  const Status file_removed = RemoveTree(file_item);
  ASSERT_FALSE(file_removed);
  EXPECT_NE(file_removed.error().message.find("to-file: a link the system follows"), std::string::npos)
      << file_removed.error().message;
  EXPECT_EQ(ReadFileText(outside + "\\keep.txt"), "keep me\n");
}

TEST(RemoveTreeWin32Test, OddNamesAreRemovedAsListed) {
  TempDir tmp;
  const std::string item = tmp.Path() + "\\item";
  for (const char* name : {"aux", "venv.", "env ", "con.txt", "Zoë Ångström"}) {
    const std::string folder = item + "\\" + name;
    ASSERT_TRUE(MakeDirs(folder)) << name;
    ASSERT_TRUE(WriteFileDurable(folder + "\\nul", "x")) << name;
  }
  const Status removed = RemoveTree(item);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_FALSE(Exists(item));
}

}  // namespace
}  // namespace pel::platform
