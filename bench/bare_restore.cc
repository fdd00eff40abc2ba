// The floor for restoring quarantined items: per item only what a restore
// must do on disk (read the manifest, check the original path is free,
// rename the payload back, sync both folders, remove the manifest and the
// item folder), with no lookup, no checks beyond that, no messages.
//
// usage: bare_restore QUARANTINE ID...
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

void SyncDir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string OriginalPath(const std::string& manifest) {
  const int fd = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return "";
  const std::string text(buf, static_cast<size_t>(n));
  const std::string key = "\"original_path\": \"";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return text.substr(start, text.find('"', start) - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string quarantine = argv[1];
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string item = quarantine + "/" + argv[i];
    const std::string original = OriginalPath(item + "/manifest.json");
    struct stat st;
    if (original.empty() || lstat(original.c_str(), &st) == 0) {
      ++failed;
      continue;
    }
    if (renameat2(AT_FDCWD, (item + "/payload").c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE) != 0) {
      ++failed;
      continue;
    }
    SyncDir(original.substr(0, original.rfind('/')));
    SyncDir(item);
    unlink((item + "/manifest.json").c_str());
    rmdir(item.c_str());
  }
  return failed == 0 ? 0 : 1;
}
