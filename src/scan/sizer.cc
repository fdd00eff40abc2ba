#include "scan/sizer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/strings.h"
#include "paths/paths.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "scan/descent.h"
#include "scan/result.h"

namespace pel::scan {

namespace {

using platform::FileKey;
using platform::ListedEntry;

// Where the file system does not count a file's names, only files this large
// go through the locked hard-link set: it bounds the set's memory and lock
// traffic on trees of millions of small files, at the price of counting a
// small hard-linked file once per name. Where it does, only files with
// several names are looked up, and a small one still counts once per name,
// so that sizes do not depend on the platform.
constexpr int64_t kLinkTrackedSize = 65536;
constexpr int64_t kProgressEvery = 2048;

// The running totals of one measurement (one size call), shared by the
// tasks of that call. Thread-safe.
class Tally {
 public:
  void Add(int64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }

  // True the first time a file is offered in this measurement.
  bool First(const FileKey& key) {
    std::lock_guard lock(mu_);
    return seen_.insert(key).second;
  }

  // Notes one folder's files that have other names, and returns the bytes
  // they add: a large file only the first time it is met, a small one for
  // every name, as files whose names are not counted.
  int64_t Meet(const std::vector<LinkedFile>& files) {
    int64_t bytes = 0;
    std::lock_guard lock(mu_);
    for (const LinkedFile& f : files) {
      auto [at, fresh] = linked_.try_emplace(f.key, f);
      if (!fresh) ++at->second.met;
      if (fresh || f.size < kLinkTrackedSize) bytes += f.size;
    }
    return bytes;
  }

  // Raises the newest time seen. Times before 1970 never raise it, so a tree
  // with no later time reports no time at all.
  void Touch(TimePoint t) {
    if (IsNoTime(t)) return;
    const int64_t ns = UnixNanos(t);
    int64_t cur = newest_.load(std::memory_order_relaxed);
    while (cur < ns && !newest_.compare_exchange_weak(cur, ns, std::memory_order_relaxed)) {
    }
  }

  void MarkKept() { kept_.store(true, std::memory_order_relaxed); }

  Measurement Report() {
    const int64_t newest = newest_.load();
    Measurement m{bytes_.load(), newest > 0 ? FromUnixNanos(newest) : kNoTime};
    m.holds_keep_marker = kept_.load();
    m.frees = m.bytes;
    std::lock_guard lock(mu_);
    m.linked.reserve(linked_.size());
    for (const auto& [key, f] : linked_) {
      if (f.met < f.links) m.frees -= CountedBytes(f.size, f.met);
      m.linked.push_back(f);
    }
    return m;
  }

 private:
  std::atomic<int64_t> bytes_{0};
  std::atomic<bool> kept_{false};
  std::atomic<int64_t> newest_{0};
  std::mutex mu_;
  std::unordered_set<FileKey, platform::FileKeyHash> seen_;
  std::unordered_map<FileKey, LinkedFile, platform::FileKeyHash> linked_;
};

bool SameName(const std::string& a, const std::string& b) {
  if (paths::kNativeStyle == paths::PathStyle::Windows) return Utf8Lower(a) == Utf8Lower(b);
  return a == b;
}

// Adds one listing to the tally and returns the names of its sub-folders, in
// listing order. Links add nothing and are not entered; a folder's own
// allocation is never counted. The time and the bytes are gathered locally
// and published once per folder, so that workers do not fight over the
// shared counters once per file.
struct Subfolder {
  std::string name;
  bool leaf;              // holds no sub-folders, as far as the file system tells
  platform::FileKey key;  // as listed
  uint32_t watch = FolderWatch::kNone;
};

std::vector<Subfolder> Count(const std::vector<ListedEntry>& records, Tally& t) {
  std::vector<Subfolder> subdirs;
  std::vector<LinkedFile> linked;
  int64_t bytes = 0;
  TimePoint newest = kNoTime;
  for (const ListedEntry& r : records) {
    if (r.link) continue;
    if (!IsNoTime(r.mtime) && (IsNoTime(newest) || r.mtime > newest)) newest = r.mtime;
    if (r.IsDir()) {
      subdirs.push_back({r.name, r.leaf, r.key, FolderWatch::kNone});
      continue;
    }
    if (r.name.size() == kKeepMarker.size() && SameName(r.name, std::string(kKeepMarker))) t.MarkKept();
    // A file with one name is counted without a lookup; one with several
    // is tallied, so that a name outside the tree is known at the end.
    if (r.links > 1 && r.key.id != 0) {
      linked.push_back({r.key, r.size, r.links, 1});
      continue;
    }
    // Where names are not counted (links 0), a large file's identity alone
    // tells whether it was met before.
    const bool duplicate = r.links == 0 && r.size >= kLinkTrackedSize && r.key.id != 0 && !t.First(r.key);
    if (!duplicate) bytes += r.size;
  }
  if (!linked.empty()) bytes += t.Meet(linked);
  t.Touch(newest);
  t.Add(bytes);
  return subdirs;
}

}  // namespace

int64_t CountedBytes(int64_t size, uint32_t met) { return size < kLinkTrackedSize ? size * met : size; }

int SemaphoreCapacity(int logical_processors) { return std::max(8, 4 * logical_processors); }

struct Sizer::Impl {
  explicit Impl(std::function<void(int64_t)> on_dir)
      : on_dir(std::move(on_dir)),
        pool(SemaphoreCapacity(platform::LogicalProcessors())),
        kept_open(platform::FoldersKeptOpen(pool.Capacity())) {}

  // Measures the tree below an open folder on the calling task: depth first
  // on an explicit stack, parts of it handed to workers while slots are
  // free (see descent.h). top's listing is given when it was read already.
  void Descend(Sizer& sizer, platform::Folder top, Tally& t, WaitGroup& wg, const std::vector<ListedEntry>* top_listing,
               FolderWatch* watch) {
    DescentState d(kept_open);
    if (watch == nullptr) {
      d.frames.push_back({Count(top_listing ? *top_listing : sizer.List(top), t)});
    } else if (top_listing != nullptr) {
      d.frames.push_back({Watched(*top_listing, true, top, FolderWatch::kTop, t, *watch)});
    } else {
      d.frames.push_back({ListWatched(top, FolderWatch::kTop, t, *watch)});
    }
    d.open.Push(std::move(top));
    Run(sizer, d, t, wg, watch);
  }

  // Measures the sub-folders another task handed over.
  void DescendPart(Sizer& sizer, SharedPart<Subfolder> part, Tally& t, WaitGroup& wg, FolderWatch* watch) {
    DescentState d(kept_open);
    d.frames.push_back({std::move(part.subdirs)});
    d.open.Push(std::move(part.parent));
    Run(sizer, d, t, wg, watch);
  }

  // Counts a watched folder's listing, tells the watch of it, and asks which
  // of its sub-folders to watch.
  static std::vector<Subfolder> Watched(const std::vector<ListedEntry>& entries, bool complete,
                                        const platform::Folder& folder, uint32_t at, Tally& t, FolderWatch& watch) {
    watch.Listed(at, folder, entries, complete);
    std::vector<Subfolder> subdirs = Count(entries, t);
    for (Subfolder& sub : subdirs) sub.watch = watch.Watch(at, sub.name);
    return subdirs;
  }

  std::vector<Subfolder> ListWatched(const platform::Folder& folder, uint32_t at, Tally& t, FolderWatch& watch) {
    platform::Listing listing = platform::ListDir(folder, platform::ListDetail::Status, /*rewind=*/false);
    const bool complete = !listing.error;
    const std::vector<ListedEntry> entries = Record(std::move(listing));
    return Watched(entries, complete, folder, at, t, watch);
  }

  struct Frame {
    std::vector<Subfolder> subdirs;
    size_t next = 0;
  };
  using DescentState = descent::Stack<Frame>;

  void Run(Sizer& sizer, DescentState& d, Tally& t, WaitGroup& wg, FolderWatch* watch) {
    descent::Finish(
        sizer, wg, d,
        [this, &sizer, &t, &wg, watch](const Frame&) {
          return [this, &sizer, &t, &wg, watch](SharedPart<Subfolder> part) {
            DescendPart(sizer, std::move(part), t, wg, watch);
          };
        },
        [&](const Frame&, const Subfolder& next, platform::Folder child) {
          if (next.watch == FolderWatch::kNone)
            d.frames.push_back({Count(sizer.List(child), t)});
          else
            d.frames.push_back({ListWatched(child, next.watch, t, *watch)});
          d.open.Push(std::move(child));
        });
  }

  std::vector<ListedEntry> Record(platform::Listing listing) {
    if (listing.error) skipped.fetch_add(1, std::memory_order_relaxed);
    const int64_t n = dirs.fetch_add(1, std::memory_order_relaxed) + 1;
    if (on_dir && n % kProgressEvery == 0) on_dir(n);
    return std::move(listing.entries);
  }

  std::function<void(int64_t)> on_dir;
  std::atomic<int64_t> skipped{0};
  std::atomic<int64_t> dirs{0};
  // Last but one, so that it is destroyed first: its destructor waits for
  // running tasks, which still use the members above.
  WorkerPool pool;
  const size_t kept_open;
};

Sizer::Sizer(std::function<void(int64_t)> on_dir) : impl_(std::make_unique<Impl>(std::move(on_dir))) {}

Sizer::~Sizer() = default;

std::vector<ListedEntry> Sizer::List(const std::string& dir) { return impl_->Record(platform::ListDir(dir)); }

std::vector<ListedEntry> Sizer::List(const platform::Folder& dir) {
  return impl_->Record(platform::ListDir(dir, platform::ListDetail::Status, /*rewind=*/false));
}

std::vector<ListedEntry> Sizer::List(const Result<platform::Folder>& dir) {
  if (!dir) return impl_->Record(platform::Listing{{}, dir.error()});
  return List(*dir);
}

Measurement Sizer::size(const std::string& path) {
  const Result<platform::FileInfo> info = platform::Lstat(path);
  if (!info || info->is_link) return {};
  if (info->IsDir()) {
    Result<platform::Folder> top = platform::Folder::Open(path);
    if (!top) {
      List(top);
      Tally t;
      t.Touch(info->mtime);
      return t.Report();
    }
    return size(std::move(*top), info->mtime);
  }
  // A single file: its allocation comes from its parent's listing, like
  // every other file's; the length is the fallback when that fails.
  const std::string name = paths::BaseName(path);
  for (const ListedEntry& r : List(paths::ParentDir(path))) {
    if (r.link || !SameName(r.name, name)) continue;
    if (r.links > 1 && r.key.id != 0) return Measurement{r.size, r.mtime, 0, {{r.key, r.size, r.links, 1}}};
    return Measurement{r.size, r.mtime, r.size, {}};
  }
  return Measurement{info->length, info->mtime, info->length, {}};
}

Measurement Sizer::size(platform::Folder folder, TimePoint folder_mtime, const std::vector<ListedEntry>* listing,
                        FolderWatch* watch) {
  Tally t;
  t.Touch(folder_mtime);
  WaitGroup wg;
  {
    // Workers use t and wg: wait for them on every way out, even when the
    // inline part throws.
    struct WaitOnExit {
      WaitGroup& wg;
      ~WaitOnExit() { wg.Wait(); }
    } wait_on_exit{wg};
    impl_->Descend(*this, std::move(folder), t, wg, listing, watch);
  }
  return t.Report();
}

void Sizer::Spawn(WaitGroup& wg, std::function<void()> task) {
  if (!impl_->pool.TryPost(wg, task)) task();
}

void Sizer::Retire() { impl_->pool.Retire(); }

void Sizer::NoteUnreachable() { impl_->skipped.fetch_add(1, std::memory_order_relaxed); }

bool Sizer::SlotFree() const { return impl_->pool.HasFreeSlot(); }
bool Sizer::Post(WaitGroup& wg, std::function<void()>& task) { return impl_->pool.TryPost(wg, task); }
size_t Sizer::FoldersKeptOpen() const { return impl_->kept_open; }

int64_t Sizer::Skipped() const { return impl_->skipped.load(); }
int64_t Sizer::Dirs() const { return impl_->dirs.load(); }
int Sizer::Capacity() const { return impl_->pool.Capacity(); }
int Sizer::Threads() const { return impl_->pool.Threads(); }

Measurement Size(const std::string& path) { return Sizer().size(path); }

}  // namespace pel::scan
