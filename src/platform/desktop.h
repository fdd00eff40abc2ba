// The desktop's own programs: the default browser and the file manager.
// Both start a program and return at once; a failure to start is ignored,
// as the user can always open the address or folder by hand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace pel::platform {

// Where the desktop's programs are looked up: the system's own program
// folders, never the search path (PATH), which whoever started this program
// may have pointed at the working folder or anywhere else. On POSIX
// "/usr/bin:/bin:/usr/local/bin:/run/current-system/sw/bin" (the last is
// NixOS's); empty on Windows, where the programs are named by full path.
std::string DesktopProgramFolders();

// The command lines OpenInBrowser tries, in order: xdg-open here; open on
// macOS; the URL handler of rundll32 on Windows.
std::vector<CommandLine> BrowserCommands(const std::string& address);

// The command lines ShowInFileManager tries, in order: the FileManager1
// D-Bus service (through gdbus), else the parent folder opened by xdg-open;
// Explorer with the item selected on Windows.
std::vector<CommandLine> FileManagerCommands(const std::string& path);

// Hands an address to the user's default browser.
inline void OpenInBrowser(const std::string& address) {
  StartDetached(BrowserCommands(address), DesktopProgramFolders());
}

// Shows the folder selected in the file manager.
inline void ShowInFileManager(const std::string& path) {
  StartDetached(FileManagerCommands(path), DesktopProgramFolders());
}

// Writes data into a new file, name, in folder, where only this user may
// read it: the folder is made (mode 0700) when missing, and refused when it
// is a link, belongs to someone else or lets others in; the file gets mode
// 0600 and never replaces anything. On Windows the folder's own access list
// applies (the data folder's admits only its user). Gives the file's path.
Result<std::string> WritePrivateFile(const std::string& folder, const std::string& name, std::string_view data);

// The file: URI of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded (so it is plain ASCII and holds no quote).
std::string FileUri(const std::string& absolute_path);

}  // namespace pel::platform
