// Builds the program's state files at benchmark scale, in the formats the
// program itself writes, so that the readers of that state can be timed:
//
//   gen_state quarantine DATA N ORIGINS   N items in DATA/quarantine, each a
//       manifest and a small payload folder (3 files), whose original paths
//       lie under ORIGINS (which must not exist yet); prints the ids
//   gen_state last-scan DATA N FOLDER     DATA/last-scan.json with N items
//       (catalogue items and Python environments with a few packages); the
//       first item is FOLDER (created, so a plan can admit it)
//   gen_state history DATA LINES ROOT     DATA/history.jsonl with LINES lines
//       of scans of ROOT 10 minutes apart, 20 ids per scan, ending a day ago
//
// Nothing here is synced: the benchmarks need the files, not their safety.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/history.h"
#include "catalog/catalog.h"
#include "platform/fs.h"
#include "quarantine/store.h"
#include "scan/result.h"

namespace {

using namespace pel;

int Complain(const std::string& what) {
  std::fprintf(stderr, "gen_state: %s\n", what.c_str());
  return 1;
}

bool Write(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

int QuarantineState(const std::string& data, long n, const std::string& origins) {
  const std::string home = data + "/quarantine";
  if (!platform::MakeDirs(home) || !platform::MakeDirs(origins)) return Complain("can't create " + home);
  const TimePoint now = Now();
  for (long i = 0; i < n; ++i) {
    quarantine::Manifest m;
    m.id = "npm-cache-" + std::to_string(1000000000L + i);
    m.original_path = origins + "/project-" + std::to_string(i) + "/node_modules";
    m.definition_id = "node-modules";
    m.bytes = 4096 * (i % 100 + 1);
    // A second apart going back from now: none is old enough for the
    // automatic purge of a session start.
    m.quarantined_at = now - std::chrono::seconds(i);
    const std::string dir = home + "/" + m.id;
    const std::string payload = dir + "/payload";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir(payload.c_str(), 0755) != 0) return Complain("can't create " + dir);
    if (!Write(dir + "/manifest.json", quarantine::ManifestJson(m))) return Complain("can't write in " + dir);
    for (const char* name : {"index.js", "package.json", "README.md"})
      if (!Write(payload + "/" + name, std::string(100, 'x'))) return Complain("can't write in " + payload);
    if (mkdir((origins + "/project-" + std::to_string(i)).c_str(), 0755) != 0) return Complain("can't create origin");
    std::printf("%s\n", m.id.c_str());
  }
  return 0;
}

int LastScanState(const std::string& data, long n, const std::string& folder) {
  auto entries = catalog::Load(catalog::BuiltinFolder());
  if (!entries) return Complain(entries.error().message);
  std::vector<const catalog::Entry*> patterns;
  for (const catalog::Entry& e : *entries)
    if (e.pattern) patterns.push_back(&e);
  if (!platform::MakeDirs(data) || !platform::MakeDirs(folder)) return Complain("can't create " + folder);
  auto info = platform::Lstat(folder);
  if (!info) return Complain(info.error().message);

  std::mt19937_64 rng(20261216);
  scan::Report result;
  result.scanned_at = Now();
  result.roots = std::vector<std::string>{"/home/ann"};
  for (long i = 0; i < n; ++i) {
    scan::Item item;
    const std::string project = "/home/ann/code/client-" + std::to_string(i / 40) + "/service-" + std::to_string(i);
    if (i % 8 == 7) {
      item = {.id = "venv",
              .name = "Python virtual environment",
              .path = project + "/.venv",
              .kind = "dependencies",
              .safety = "redownloadable",
              .if_deleted = "The packages are installed again from the project's dependency list.",
              .source = "https://docs.python.org/3/library/venv.html"};
      envs::Info env{.manager = "venv", .project = project};
      for (int p = 0; p < 4; ++p)
        env.packages.push_back({.name = "package-" + std::to_string(p),
                                .version = "1.2." + std::to_string(p),
                                .bytes = static_cast<int64_t>(rng() % 50'000'000),
                                .other_envs = p});
      item.env = std::move(env);
    } else {
      const catalog::Entry& e = *patterns[i % patterns.size()];
      item = {.id = e.id,
              .name = e.name,
              .path = project + "/" + e.pattern->dir_name,
              .kind = e.kind,
              .safety = e.safety,
              .if_deleted = e.if_deleted,
              .source = e.verified.source};
    }
    item.bytes = static_cast<int64_t>(rng() % 2'000'000'000);
    item.cleanable = catalog::MovableSafety(item.safety);
    item.last_used = result.scanned_at - std::chrono::seconds(rng() % 10'000'000);
    item.volume_id = 2049;
    item.file_id = 1'000'000 + i;
    if (i == 0) {
      for (const catalog::Entry* e : patterns)
        if (catalog::MovableSafety(e->safety))
          item = {.id = e->id, .name = e->name, .kind = e->kind, .safety = e->safety, .if_deleted = e->if_deleted};
      item.path = folder;
      item.bytes = 1 << 20;
      item.cleanable = true;
      item.volume_id = info->device;
      item.file_id = info->inode;
    }
    result.items.push_back(std::move(item));
  }
  result.dirs_scanned = 40 * n;
  if (!Write(data + "/last-scan.json", scan::ToJson(result, false))) return Complain("can't write the last scan");
  return 0;
}

int HistoryState(const std::string& data, long lines, const std::string& root) {
  static const char* k_ids[] = {"npm-cache",  "pip-cache",     "uv-cache",     "huggingface-hub", "ollama-models",
                                "cargo-home", "node-modules",  "rust-target",  "pycache",         "venv",
                                "poetry-env", "yarn-cache",    "pnpm-store",   "gradle-cache",    "maven-repo",
                                "go-build",   "docker-images", "vscode-cache", "cursor-cache",    "temp"};
  if (!platform::MakeDirs(data)) return Complain("can't create " + data);
  const std::string scope = app::Scope({root});
  const long scans = (lines + 19) / 20;
  const TimePoint last = Now() - std::chrono::hours(24) - std::chrono::minutes(1);
  std::mt19937_64 rng(20261216);
  std::string text;
  long written = 0;
  for (long s = 0; s < scans; ++s) {
    const TimePoint at = last - std::chrono::minutes(10) * (scans - 1 - s);
    for (const char* id : k_ids) {
      if (written++ == lines) break;
      text += app::HistoryLineJson(at, id, static_cast<int64_t>(rng() % 100'000'000'000), scope) + "\n";
    }
  }
  if (!Write(data + "/history.jsonl", text)) return Complain("can't write the history");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_state quarantine|last-scan|history DATA COUNT PATH\n");
    return 2;
  }
  const std::string what = argv[1], data = argv[2], path = argv[4];
  const long count = std::atol(argv[3]);
  if (what == "quarantine") return QuarantineState(data, count, path);
  if (what == "last-scan") return LastScanState(data, count, path);
  if (what == "history") return HistoryState(data, count, path);
  return Complain("unknown state " + what);
}
