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

int fail(const std::string& what) {
  std::fprintf(stderr, "gen_state: %s\n", what.c_str());
  return 1;
}

bool write(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

int quarantineState(const std::string& data, long n, const std::string& origins) {
  const std::string home = data + "/quarantine";
  if (!platform::MakeDirs(home) || !platform::MakeDirs(origins)) return fail("can't create " + home);
  const TimePoint now = Now();
  for (long i = 0; i < n; ++i) {
    quarantine::Manifest m;
    m.ID = "npm-cache-" + std::to_string(1000000000L + i);
    m.OriginalPath = origins + "/project-" + std::to_string(i) + "/node_modules";
    m.DefinitionID = "node-modules";
    m.Bytes = 4096 * (i % 100 + 1);
    // A second apart going back from now: none is old enough for the
    // automatic purge of a session start.
    m.QuarantinedAt = now - std::chrono::seconds(i);
    const std::string dir = home + "/" + m.ID;
    const std::string payload = dir + "/payload";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir(payload.c_str(), 0755) != 0) return fail("can't create " + dir);
    if (!write(dir + "/manifest.json", quarantine::ManifestJson(m))) return fail("can't write in " + dir);
    for (const char* name : {"index.js", "package.json", "README.md"})
      if (!write(payload + "/" + name, std::string(100, 'x'))) return fail("can't write in " + payload);
    if (mkdir((origins + "/project-" + std::to_string(i)).c_str(), 0755) != 0) return fail("can't create origin");
    std::printf("%s\n", m.ID.c_str());
  }
  return 0;
}

int lastScanState(const std::string& data, long n, const std::string& folder) {
  auto entries = catalog::Load(catalog::BuiltinFolder());
  if (!entries) return fail(entries.error().message);
  std::vector<const catalog::Entry*> patterns;
  for (const catalog::Entry& e : *entries)
    if (e.Pattern) patterns.push_back(&e);
  if (!platform::MakeDirs(data) || !platform::MakeDirs(folder)) return fail("can't create " + folder);
  auto info = platform::Lstat(folder);
  if (!info) return fail(info.error().message);

  std::mt19937_64 rng(20261216);
  scan::Result result;
  result.ScannedAt = Now();
  result.Roots = std::vector<std::string>{"/home/ann"};
  for (long i = 0; i < n; ++i) {
    scan::Item item;
    const std::string project = "/home/ann/code/client-" + std::to_string(i / 40) + "/service-" + std::to_string(i);
    if (i % 8 == 7) {
      item = {.ID = "venv",
              .Name = "Python virtual environment",
              .Path = project + "/.venv",
              .Kind = "dependencies",
              .Safety = "redownloadable",
              .IfDeleted = "The packages are installed again from the project's dependency list.",
              .Source = "https://docs.python.org/3/library/venv.html"};
      envs::Info env{.Manager = "venv", .Project = project};
      for (int p = 0; p < 4; ++p)
        env.Packages.push_back({.Name = "package-" + std::to_string(p),
                                .Version = "1.2." + std::to_string(p),
                                .Bytes = static_cast<int64_t>(rng() % 50'000'000),
                                .OtherEnvs = p});
      item.Env = std::move(env);
    } else {
      const catalog::Entry& e = *patterns[i % patterns.size()];
      item = {.ID = e.ID,
              .Name = e.Name,
              .Path = project + "/" + e.Pattern->DirName,
              .Kind = e.Kind,
              .Safety = e.Safety,
              .IfDeleted = e.IfDeleted,
              .Source = e.Verified.Source};
    }
    item.Bytes = static_cast<int64_t>(rng() % 2'000'000'000);
    item.Cleanable = catalog::MovableSafety(item.Safety);
    item.LastUsed = result.ScannedAt - std::chrono::seconds(rng() % 10'000'000);
    item.VolumeID = 2049;
    item.FileID = 1'000'000 + i;
    if (i == 0) {
      for (const catalog::Entry* e : patterns)
        if (catalog::MovableSafety(e->Safety))
          item = {.ID = e->ID, .Name = e->Name, .Kind = e->Kind, .Safety = e->Safety, .IfDeleted = e->IfDeleted};
      item.Path = folder;
      item.Bytes = 1 << 20;
      item.Cleanable = true;
      item.VolumeID = info->device;
      item.FileID = info->inode;
    }
    result.Items.push_back(std::move(item));
  }
  result.DirsScanned = 40 * n;
  if (!write(data + "/last-scan.json", scan::ToJson(result, false))) return fail("can't write the last scan");
  return 0;
}

int historyState(const std::string& data, long lines, const std::string& root) {
  static const char* kIds[] = {"npm-cache",  "pip-cache",     "uv-cache",     "huggingface-hub", "ollama-models",
                               "cargo-home", "node-modules",  "rust-target",  "pycache",         "venv",
                               "poetry-env", "yarn-cache",    "pnpm-store",   "gradle-cache",    "maven-repo",
                               "go-build",   "docker-images", "vscode-cache", "cursor-cache",    "temp"};
  if (!platform::MakeDirs(data)) return fail("can't create " + data);
  const std::string scope = app::scope({root});
  const long scans = (lines + 19) / 20;
  const TimePoint last = Now() - std::chrono::hours(24) - std::chrono::minutes(1);
  std::mt19937_64 rng(20261216);
  std::string text;
  long written = 0;
  for (long s = 0; s < scans; ++s) {
    const TimePoint at = last - std::chrono::minutes(10) * (scans - 1 - s);
    for (const char* id : kIds) {
      if (written++ == lines) break;
      text += app::historyLineJson(at, id, static_cast<int64_t>(rng() % 100'000'000'000), scope) + "\n";
    }
  }
  if (!write(data + "/history.jsonl", text)) return fail("can't write the history");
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
  if (what == "quarantine") return quarantineState(data, count, path);
  if (what == "last-scan") return lastScanState(data, count, path);
  if (what == "history") return historyState(data, count, path);
  return fail("unknown state " + what);
}
