// Builds a tree shaped like a developer's home for the sizing benchmark:
// about a million small files (0 to 16 KiB) in about 100,000 folders whose
// leaves lie 3 to 8 levels deep, a few hundred large files (64 KiB to 8 MiB)
// with hard links between folders, and some symbolic links. Projects look
// like real ones for the scan benchmark: node_modules beside a lockfile,
// target/ beside Cargo.toml, Poetry projects, virtual environments with
// installed packages, and __pycache__ folders. Deterministic: the same seed
// gives the same tree.
//
// With --projects N it builds instead a tree of N small projects, each
// with one folder the scan turns into an item (node_modules beside a
// lockfile, target/ beside Cargo.toml, a virtual environment, __pycache__)
// and a few files of its own: the shape where the work grows with the items.
// With --node-modules FILES it builds one Node project whose node_modules
// holds about FILES files in packages of 1 to 40 files.
//
// usage: gen_tree DIR [FOLDERS] [FILES]   (DIR must not exist yet)
//        gen_tree --projects N DIR
//        gen_tree --node-modules FILES DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char* k_dir_words[] = {"src",   "lib",     "node_modules",  "build",  "dist",    "cache", "pkg",    "vendor",
                             "tests", "assets",  "internal",      "target", "debug",   "cmd",   "utils",  "models",
                             ".git",  "objects", "site-packages", "docs",   "include", "share", "config", "data"};
const char* k_file_words[] = {"index",  "main",   "README", "package", "module", "util",   "handler", "types",
                              "config", "server", "client", "test",    "schema", "worker", "helpers", "constants"};
const char* k_exts[] = {".js", ".ts", ".py", ".json", ".md", ".go", ".rs", ".h", ".cc", ".map", ".pyc", ".txt", ""};

struct Folder {
  std::string path;
  int depth;
};

class Generator {
 public:
  Generator(std::string root, int folders, long files)
      : root_(std::move(root)), target_folders_(folders), target_files_(files), rng_(20261216) {}

  int Run() {
    if (mkdir(root_.c_str(), 0755) != 0) return Fail("mkdir " + root_);
    Shape();
    if (!WriteSmallFiles() || !WriteLargeFiles() || !WriteSymlinks()) return 1;
    std::printf("%zu folders, %ld small files, %d large files, %d hard links, %d symbolic links\n", folders_.size(),
                small_files_, large_files_, hard_links_, symlinks_);
    return 0;
  }

 private:
  int Fail(const std::string& what) {
    std::perror(what.c_str());
    return 1;
  }
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  bool AddFolder(std::string parent, int depth, int index) {
    const std::string path = parent + "/" + k_dir_words[Pick(std::size(k_dir_words))] + "-" + std::to_string(index);
    if (mkdir(path.c_str(), 0755) != 0) {
      Fail("mkdir " + path);
      std::exit(1);
    }
    folders_.push_back({path, depth});
    return true;
  }

  // A project: a subtree whose folders stop branching with some chance from
  // depth 3 on, and always at depth 8.
  void Project(std::string path, int depth) {
    if (depth >= 8 || (depth >= 3 && Uniform() < 0.45)) return;
    const int children = 1 + Pick(4);
    for (int i = 0; i < children && static_cast<int>(folders_.size()) < target_folders_; ++i) {
      AddFolder(path, depth + 1, i);
      Project(folders_.back().path, depth + 1);
    }
  }

  void Shape() {
    folders_.push_back({root_, 0});
    for (int i = 0; i < 10; ++i) AddFolder(root_, 1, i);
    for (int i = 0; i < 60; ++i) AddFolder(folders_[1 + i % 10].path, 2, 100 + i);
    // Projects go under the second level until the folder budget is spent.
    for (int n = 0; static_cast<int>(folders_.size()) < target_folders_; ++n) {
      AddFolder(folders_[11 + Pick(60)].path, 3, 1000 + n);
      const std::string root = folders_.back().path;
      Decorate(root);
      Project(root, 3);
    }
  }

  // A folder with an exact name (the scan's patterns match whole names).
  std::string NamedFolder(const std::string& parent, const char* name, int depth) {
    const std::string path = parent + "/" + name;
    if (mkdir(path.c_str(), 0755) != 0) {
      Fail("mkdir " + path);
      std::exit(1);
    }
    folders_.push_back({path, depth});
    return path;
  }

  void Marker(const std::string& path, size_t size) {
    if (!WriteFile(path, size)) std::exit(1);
  }

  // Makes a project root a Node, Rust or Python project (or none), with the
  // folders the scan turns into items; they hold files like any other.
  void Decorate(const std::string& root) {
    const double kind = Uniform();
    if (kind < 0.25) {
      Marker(root + "/package-lock.json", 4096);
      const std::string modules = NamedFolder(root, "node_modules", 4);
      for (int i = 0; i < 1 + Pick(6); ++i) NamedFolder(modules, k_dir_words[i], 5);
    } else if (kind < 0.40) {
      Marker(root + "/Cargo.toml", 200);
      NamedFolder(NamedFolder(root, "target", 4), "debug", 5);
    } else if (kind < 0.55) {
      Marker(root + "/pyproject.toml", 300);
      const std::string venv = NamedFolder(root, ".venv", 4);
      Marker(venv + "/pyvenv.cfg", 100);
      const std::string site =
          NamedFolder(NamedFolder(NamedFolder(venv, "lib", 5), "python3.11", 6), "site-packages", 7);
      for (int i = 0; i < 1 + Pick(4); ++i) {
        const std::string name = std::string(k_file_words[i]) + "pkg";
        NamedFolder(site, name.c_str(), 8);
        const std::string info = NamedFolder(site, (name + "-1." + std::to_string(i) + ".dist-info").c_str(), 8);
        Marker(info + "/RECORD", 0);
        const std::string record = name + "/__init__.py,sha256=x," + std::to_string(1000 * (i + 1)) + "\n";
        if (!AppendText(info + "/RECORD", record)) std::exit(1);
      }
    }
    if (Uniform() < 0.3) NamedFolder(root, "__pycache__", 4);
  }

  bool AppendText(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return Fail("open " + path) == 0;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }

  bool WriteFile(const std::string& path, size_t size) {
    static const std::string kData(8 << 20, 'p');
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("create " + path) == 0;
    const bool ok = size == 0 || write(fd, kData.data(), size) == static_cast<ssize_t>(size);
    close(fd);
    if (!ok) return Fail("write " + path) == 0;
    return true;
  }

  bool WriteSmallFiles() {
    // Files per folder follow an exponential spread around the mean, as in
    // real trees: many folders with a few files, some with hundreds.
    const double mean = static_cast<double>(target_files_) / folders_.size();
    std::exponential_distribution<double> per_folder(1.0 / mean);
    for (const Folder& f : folders_) {
      const long n = std::lround(per_folder(rng_));
      for (long i = 0; i < n; ++i) {
        const std::string name = std::string(k_file_words[Pick(std::size(k_file_words))]) + "_" + std::to_string(i) +
                                 k_exts[Pick(std::size(k_exts))];
        // 5% empty, the rest log-uniform between 1 byte and 16 KiB.
        const size_t size = Uniform() < 0.05 ? 0 : static_cast<size_t>(std::exp(Uniform() * std::log(16384.0)));
        if (!WriteFile(f.path + "/" + name, size)) return false;
        ++small_files_;
      }
    }
    return true;
  }

  bool WriteLargeFiles() {
    for (int i = 0; i < 300; ++i) {
      const std::string& dir = folders_[1 + Pick(folders_.size() - 1)].path;
      const std::string path = dir + "/blob-" + std::to_string(i) + ".bin";
      const size_t size = static_cast<size_t>(65536 * std::exp(Uniform() * std::log(128.0)));
      if (!WriteFile(path, size)) return false;
      ++large_files_;
      // Most large files (model weights, package stores) also appear
      // elsewhere under another name.
      const int links = Uniform() < 0.6 ? 1 + Pick(3) : 0;
      for (int k = 0; k < links; ++k) {
        const std::string other =
            folders_[1 + Pick(folders_.size() - 1)].path + "/linked-" + std::to_string(i) + "-" + std::to_string(k);
        if (link(path.c_str(), other.c_str()) != 0) return Fail("link " + other) == 0;
        ++hard_links_;
      }
    }
    return true;
  }

  bool WriteSymlinks() {
    for (int i = 0; i < 2000; ++i) {
      const std::string& dir = folders_[1 + Pick(folders_.size() - 1)].path;
      const std::string path = dir + "/shortcut-" + std::to_string(i);
      // Short targets stay inline in the inode, so they take no blocks.
      const char* target = i % 2 ? ".." : "index_0.js";
      if (symlink(target, path.c_str()) != 0) return Fail("symlink " + path) == 0;
      ++symlinks_;
    }
    return true;
  }

  std::string root_;
  int target_folders_;
  long target_files_;
  std::mt19937_64 rng_;
  std::vector<Folder> folders_;
  long small_files_ = 0;
  int large_files_ = 0;
  int hard_links_ = 0;
  int symlinks_ = 0;
};

}  // namespace

// Files and folders by path, for the simpler shapes.
bool Put(const std::string& path, size_t size) {
  static const std::string kData(1 << 16, 'p');
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = size == 0 || write(fd, kData.data(), size) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

bool Dirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(part.c_str());
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

int Projects(const std::string& root, long n) {
  if (mkdir(root.c_str(), 0755) != 0) return std::perror(root.c_str()), 1;
  for (long i = 0; i < n; ++i) {
    const std::string p = root + "/group-" + std::to_string(i / 100) + "/project-" + std::to_string(i);
    bool ok = Dirs(p + "/src") && Put(p + "/README.md", 900) && Put(p + "/src/main.txt", 2000);
    switch (i % 4) {
      case 0:
        ok = ok && Put(p + "/package-lock.json", 3000) && Dirs(p + "/node_modules/left-pad") &&
             Put(p + "/node_modules/left-pad/index.js", 400) && Put(p + "/node_modules/left-pad/package.json", 600);
        break;
      case 1:
        ok = ok && Put(p + "/Cargo.toml", 200) && Dirs(p + "/target/debug") && Put(p + "/target/debug/app", 9000) &&
             Put(p + "/target/.rustc_info.json", 300);
        break;
      case 2: {
        const std::string site = p + "/.venv/lib/python3.11/site-packages";
        ok = ok && Put(p + "/pyproject.toml", 300) && Dirs(site + "/six-1.16.0.dist-info") &&
             Put(p + "/.venv/pyvenv.cfg", 100) && Put(site + "/six.py", 3000) &&
             Put(site + "/six-1.16.0.dist-info/RECORD", 0);
        break;
      }
      default:
        ok = ok && Dirs(p + "/__pycache__") && Put(p + "/__pycache__/main.cpython-311.pyc", 1500);
    }
    if (!ok) return 1;
  }
  std::printf("%ld projects\n", n);
  return 0;
}

int NodeModules(const std::string& root, long files) {
  if (mkdir(root.c_str(), 0755) != 0) return std::perror(root.c_str()), 1;
  if (!Put(root + "/package-lock.json", 40000)) return 1;
  std::mt19937_64 rng(20261216);
  long made = 0;
  for (long pkg = 0; made < files; ++pkg) {
    const std::string dir = root + "/node_modules/package-" + std::to_string(pkg);
    const long count = 1 + static_cast<long>(rng() % 40);
    if (!Dirs(dir + "/lib")) return 1;
    for (long f = 0; f < count && made < files; ++f, ++made) {
      const std::string path = dir + (f % 3 ? "/lib/file-" : "/file-") + std::to_string(f) + ".js";
      if (!Put(path, static_cast<size_t>(rng() % 16384))) return 1;
    }
  }
  std::printf("%ld files\n", made);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--projects") return Projects(argv[3], std::atol(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "--node-modules") return NodeModules(argv[3], std::atol(argv[2]));
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: gen_tree DIR [FOLDERS] [FILES]\n");
    return 2;
  }
  const int folders = argc > 2 ? std::atoi(argv[2]) : 100000;
  const long files = argc > 3 ? std::atol(argv[3]) : 1000000;
  return Generator(argv[1], folders, files).Run();
}
