// The floor for the sizing benchmark: a bare walker that does nothing but
// getdents64 and statx on 2 threads (or THREADS) and sums the files' blocks
// (no hard-link tally, no times, no error bookkeeping).
//
// usage: bare_walk PATH [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex mu;
std::condition_variable cv;
std::vector<std::string> todo;
int pending = 0;  // folders queued or being listed
std::atomic<long long> total{0};

// Lists one folder through getdents64 in 64 KiB batches, statx-ing each entry relative to the open
// folder; it queues subfolders and adds each file's allocated bytes to total once at the end. A
// folder that can't be opened adds nothing and queues nothing.
void ListOne(const std::string& dir, std::vector<std::string>& subdirs) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat self;
  fstat(fd, &self);
  alignas(8) static thread_local char buf[65536];
  long long bytes = 0;
  for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf + off);
      off += d->d_reclen;
      // Skips "." and "..".
      if (d->d_name[0] == '.' && (!d->d_name[1] || (d->d_name[1] == '.' && !d->d_name[2]))) continue;
      struct statx stx;
      if (statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_BLOCKS | STATX_MTIME | STATX_INO, &stx) != 0)
        continue;
      if (S_ISDIR(stx.stx_mode)) {
        // Folders on another device are not queued, so the walk stays on the root's filesystem.
        if (makedev(stx.stx_dev_major, stx.stx_dev_minor) == self.st_dev) subdirs.push_back(dir + "/" + d->d_name);
      } else if (!S_ISLNK(stx.stx_mode)) {
        // stx_blocks counts 512-byte units, so 8 blocks give 4096 bytes whatever the file's
        // length.
        bytes += stx.stx_blocks * 512;
      }
    }
  }
  close(fd);
  total += bytes;
}

void Worker() {
  std::vector<std::string> subdirs;
  std::unique_lock lock(mu);
  for (;;) {
    cv.wait(lock, [] { return !todo.empty() || pending == 0; });
    if (todo.empty()) return;
    std::string dir = std::move(todo.back());
    todo.pop_back();
    lock.unlock();
    subdirs.clear();
    ListOne(dir, subdirs);
    lock.lock();
    // The listed folder leaves pending and its subfolders join: a folder with 3 subfolders raises
    // pending by 2, and a leaf lowers it by 1.
    pending += static_cast<int>(subdirs.size()) - 1;
    for (auto& s : subdirs) todo.push_back(std::move(s));
    cv.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  // atoi gives 0 for a non-number, which the next check rejects.
  const int threads = argc == 3 ? std::atoi(argv[2]) : 2;
  if (threads < 1) return 2;
  todo.push_back(argv[1]);
  pending = 1;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(Worker);
  for (std::thread& worker : workers) worker.join();
  std::printf("%lld\n", total.load());
}
