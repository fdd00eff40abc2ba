// The desktop's own programs: the default browser and the file manager.
// Both start a program and return at once; a failure to start is ignored,
// as the user can always open the address or folder by hand.
#pragma once

#include <string>

namespace pel::platform {

// Hands an address to the user's default browser (xdg-open here; open on
// macOS; the URL handler of rundll32 on Windows).
void OpenInBrowser(const std::string& address);

// Shows the folder selected in the file manager: the FileManager1 D-Bus
// service (through gdbus) when it answers, else the parent folder opened by
// xdg-open.
void ShowInFileManager(const std::string& path);

// The file: URI of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded (so it is plain ASCII and holds no quote).
std::string FileUri(const std::string& absolute_path);

}  // namespace pel::platform
