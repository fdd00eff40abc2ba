// The catalogue against the real tools: each tool fills its own folder in a
// temporary home, from local sources only, and the scan must find that
// folder under the right entry, with the right verdict and size. Tools that
// cannot run here without the network have their documented layout built
// instead; the entries' `verified` blocks say which is which.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace pel {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::WriteFile;

struct Found {
  std::string id;
  std::string safety;
  int64_t bytes = -1;
  bool cleanable = false;
};

class ToolsTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    testing::MakeDirs(work_);
  }

  // Only what the tools need; nothing points outside the fixture.
  std::map<std::string, std::string> ToolEnv(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> vars = {{"HOME", home_}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    vars.merge(extra);
    return vars;
  }

  void Tool(const std::vector<std::string>& argv, const std::string& cwd,
            std::map<std::string, std::string> extra = {}) const {
    ASSERT_EQ(access(argv[0].c_str(), X_OK), 0) << argv[0] << " is missing: scripts/setup catalog installs it";
    const ProcessResult r = RunProcess(argv, ToolEnv(std::move(extra)), "", cwd);
    ASSERT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err;
  }

  // The items of a scan of the home folder, by path.
  std::map<std::string, Found> Scan() const {
    const ProcessResult r = Run({"scan", "--json", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Found> out;
    const auto parsed = nlohmann::json::parse(r.out, nullptr, false);
    if (parsed.is_discarded()) return out;
    for (const auto& item : parsed["items"])
      out[item["path"]] = {item["id"], item["safety"], item["bytes"], item["cleanable"]};
    return out;
  }

  // The blocks of the regular files below path, measured by find: what the
  // program counts for files of these sizes (small files with several names,
  // like Cargo's hard-linked git packs, count once per name).
  static int64_t FileBytes(const std::string& path) {
    const ProcessResult r = RunProcess(
        {"/bin/sh", "-c", "find \"$0\" -type f -printf '%b\\n' | awk '{s += $1 * 512} END {print s + 0}'", path},
        {{"PATH", "/usr/bin:/bin"}});
    return r.status == 0 ? std::stoll(r.out) : -2;
  }

  void ExpectItem(const std::map<std::string, Found>& items, const std::string& path, const std::string& id,
                  const std::string& safety) const {
    SCOPED_TRACE(id);
    const auto it = items.find(path);
    ASSERT_NE(it, items.end()) << path << " was not found";
    EXPECT_EQ(it->second.id, id);
    EXPECT_EQ(it->second.safety, safety);
    EXPECT_EQ(it->second.bytes, FileBytes(path));
    EXPECT_GT(it->second.bytes, 0);
    EXPECT_EQ(it->second.cleanable, safety == "regenerable" || safety == "redownloadable");
  }

  std::string work_ = tmp_ / "work";
};

// A module proxy on disk with one module, so that `go get` needs no network.
void WriteGoProxy(const std::string& proxy) {
  const std::string dir = proxy + "/example.com/hello/@v";
  testing::MakeDirs(dir);
  WriteFile(dir + "/list", "v1.0.0\n");
  WriteFile(dir + "/v1.0.0.info", R"({"Version":"v1.0.0","Time":"2024-01-01T00:00:00Z"})");
  WriteFile(dir + "/v1.0.0.mod", "module example.com/hello\n\ngo 1.19\n");
  const ProcessResult zip =
      RunProcess({"/usr/bin/python3", "-c",
                  "import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                  "  z.writestr('example.com/hello@v1.0.0/go.mod', 'module example.com/hello\\n\\ngo 1.19\\n')\n"
                  "  z.writestr('example.com/hello@v1.0.0/hello.go', 'package hello\\n\\nfunc Hello() string { return "
                  "\"hi\" }\\n')\n",
                  dir + "/v1.0.0.zip"},
                 {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(zip.status, 0) << zip.err;
}

// Go keeps its build cache under the XDG cache folder and its modules below
// GOPATH, and makes every module file and folder read-only; moving the
// module cache and purging it must still work, also for an ordinary user.
TEST_F(ToolsTest, GoCachesAreFoundMovedAndPurged) {
  WriteGoProxy(work_ + "/proxy");
  const std::string project = work_ + "/prj";
  WriteFile(project + "/go.mod", "module example.com/prj\n\ngo 1.19\n");
  WriteFile(project + "/main.go",
            "package main\n\nimport \"example.com/hello\"\n\nfunc main() { println(hello.Hello()) }\n");
  const std::map<std::string, std::string> go_env = {
      {"GOPROXY", "file://" + work_ + "/proxy"}, {"GOSUMDB", "off"}, {"GOFLAGS", "-mod=mod"}, {"GOTOOLCHAIN", "local"}};
  Tool({"/usr/bin/go", "get", "example.com/hello@v1.0.0"}, project, go_env);
  Tool({"/usr/bin/go", "build", "-o", work_ + "/prj.bin", "."}, project, go_env);

  const std::string modules = home_ + "/go/pkg/mod";
  const std::string build_cache = home_ + "/.cache/go-build";
  const auto items = Scan();
  ExpectItem(items, build_cache, "go-build-cache", "regenerable");
  ExpectItem(items, modules, "go-module-cache", "redownloadable");

  ProcessResult moved = Run({"clean", "--yes", modules});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_FALSE(std::filesystem::exists(modules));
  std::vector<std::string> purge = {testing::BinaryPath(), "purge", "--all", "--yes"};
  if (testing::IsRoot()) {
    // Root ignores the read-only modes; an ordinary user must open them.
    ASSERT_EQ(RunProcess({"/bin/chown", "-R", "65534:65534", tmp_.Path()}, {}).status, 0);
    purge.insert(purge.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const ProcessResult purged = RunProcess(purge, Env());
  EXPECT_EQ(purged.status, 0) << purged.err;
  EXPECT_EQ(purged.out.rfind("Purged 1 items", 0), 0u) << purged.out;
  EXPECT_EQ(Run({"quarantine"}).out, "Quarantine is empty.\n");
}

// Maven reads its settings from Java's user.home, which is set to the
// fixture's home; the mirror is a folder, so resolving the parent POM fills
// the local repository without the network.
TEST_F(ToolsTest, MavenRepository) {
  const std::string repo = work_ + "/repo/t/parent/1";
  WriteFile(repo + "/parent-1.pom",
            "<project><modelVersion>4.0.0</modelVersion><groupId>t</groupId><artifactId>parent</artifactId>"
            "<version>1</version><packaging>pom</packaging></project>\n");
  WriteFile(home_ + "/.m2/settings.xml", "<settings><mirrors><mirror><id>local</id><mirrorOf>*</mirrorOf><url>file://" +
                                             work_ + "/repo</url></mirror></mirrors></settings>\n");
  WriteFile(work_ + "/app/pom.xml",
            "<project><modelVersion>4.0.0</modelVersion><parent><groupId>t</groupId><artifactId>parent</artifactId>"
            "<version>1</version><relativePath/></parent><artifactId>app</artifactId><packaging>pom</packaging>"
            "</project>\n");
  Tool({"/usr/bin/mvn", "-q", "-B", "validate"}, work_ + "/app", {{"MAVEN_OPTS", "-Duser.home=" + home_}});
  ExpectItem(Scan(), home_ + "/.m2/repository", "maven-repository", "redownloadable");
}

// ccache 4 keeps its cache below the XDG cache folder.
TEST_F(ToolsTest, Ccache) {
  WriteFile(work_ + "/a.c", "int f(void) { return 1; }\n");
  Tool({"/usr/bin/ccache", "/usr/bin/gcc", "-c", "a.c", "-o", "a.o"}, work_);
  ExpectItem(Scan(), home_ + "/.cache/ccache", "ccache-cache", "regenerable");
}

// A git repository of its own, committed, for tools that clone.
std::string CommitRepo(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files) WriteFile(dir + "/" + name, text);
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
  RunProcess({"/usr/bin/git", "init", "-q", dir}, env);
  RunProcess({"/usr/bin/git", "-C", dir, "add", "."}, env);
  RunProcess({"/usr/bin/git", "-C", dir, "-c", "user.email=t@t", "-c", "user.name=t", "commit", "-qm", "x"}, env);
  return RunProcess({"/usr/bin/git", "-C", dir, "rev-parse", "HEAD"}, env).out.substr(0, 40);
}

// pre-commit clones a hook repository (here a local one) into its cache.
TEST_F(ToolsTest, PreCommit) {
  const std::string rev = CommitRepo(
      work_ + "/hooks", {{".pre-commit-hooks.yaml", "- id: ok\n  name: ok\n  entry: \"true\"\n  language: system\n"}});
  ASSERT_EQ(rev.size(), 40u);
  CommitRepo(work_ + "/prj", {{".pre-commit-config.yaml",
                               "repos:\n- repo: " + work_ + "/hooks\n  rev: " + rev + "\n  hooks:\n  - id: ok\n"}});
  Tool({"/usr/bin/pre-commit", "install-hooks"}, work_ + "/prj");
  ExpectItem(Scan(), home_ + "/.cache/pre-commit", "pre-commit-cache", "redownloadable");
}

// Cargo clones a git dependency (a local repository) below CARGO_HOME.
TEST_F(ToolsTest, CargoGitCheckouts) {
  CommitRepo(work_ + "/dep", {{"Cargo.toml", "[package]\nname = \"dep\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"},
                              {"src/lib.rs", "pub fn f() -> u32 { 1 }\n"}});
  WriteFile(work_ + "/prj/Cargo.toml",
            "[package]\nname = \"prj\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n"
            "[dependencies]\ndep = { git = \"file://" +
                work_ + "/dep\" }\n");
  WriteFile(work_ + "/prj/src/main.rs", "fn main() {}\n");
  Tool({"/usr/bin/cargo", "fetch"}, work_ + "/prj");
  ExpectItem(Scan(), home_ + "/.cargo/git", "cargo-git", "redownloadable");
}

// pytest leaves its cache beside the tests it ran; no sibling file is needed
// to prove whose it is.
TEST_F(ToolsTest, PytestCache) {
  const std::string project = home_ + "/prj";
  WriteFile(project + "/test_one.py", "def test_fails():\n    assert False\n");
  const ProcessResult r = RunProcess({"/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:randomly"},
                                     ToolEnv({{"PYTHONDONTWRITEBYTECODE", "1"}}), "", project);
  ASSERT_EQ(r.status, 1) << r.out << r.err;  // the one test fails, so the cache records it
  ExpectItem(Scan(), project + "/.pytest_cache", "pytest-cache", "regenerable");
}

// The tools that are not run here: their documented layouts, each with the
// file that proves a project folder's owner, and look-alikes without it.
TEST_F(ToolsTest, DocumentedLayouts) {
  const std::pair<const char*, const char*> found[] = {
      {".gradle/caches", "gradle-user-caches"},
      {".gradle/wrapper/dists", "gradle-wrapper-dists"},
      {".cargo/registry", "cargo-registry"},
      {".cache/node-gyp", "node-gyp-headers"},
      {".cache/electron", "electron-cache"},
      {".cache/huggingface/datasets", "huggingface-datasets-cache"},
      {".cache/torch/hub", "torch-hub"},
      {".cache/whisper", "whisper-models"},
      {".keras/models", "keras-downloads"},
      {".triton/cache", "triton-cache"},
      {".cache/ms-playwright", "playwright-browsers"},
      {".cache/puppeteer", "puppeteer-browsers"},
      {".bun/install/cache", "bun-install-cache"},
      {".cache/deno/remote", "deno-cache"},
      {"miniconda3/pkgs", "conda-pkgs"},
      {".cache/JetBrains", "jetbrains-caches"},
      {"web/.next", "nextjs-build"},
      {"java/target", "maven-target"},
      {"kt/build", "gradle-build-output"},
      {"py/.tox", "tox-envs"},
      {"py/.nox", "nox-envs"},
      {"py/.mypy_cache", "mypy-cache"},
      {"py/.ruff_cache", "ruff-cache"},
  };
  for (const auto& [rel, id] : found) WriteFile(home_ + "/" + rel + "/blob", std::string(5000, 'x'));
  for (const char* proof :
       {"web/next.config.mjs", "java/pom.xml", "kt/build.gradle.kts", "py/tox.ini", "py/noxfile.py"})
    WriteFile(home_ + "/" + proof, "\n");
  // Look-alikes: no file beside them proves whose they are, or the folder
  // holds what scripts keep (Deno's localStorage).
  const char* alike[] = {"notes/build", "notes/target", "site/.next", ".cache/deno/location_data"};
  for (const char* rel : alike) WriteFile(home_ + "/" + rel + "/blob", std::string(5000, 'x'));

  const auto items = Scan();
  std::map<std::string, std::string> verdicts;  // id -> safety, from the catalogue
  const auto listed = nlohmann::json::parse(Run({"catalog", "--json"}).out);
  for (const auto& e : listed["entries"]) verdicts[e["id"]] = e["safety"];
  for (const auto& [rel, id] : found) ExpectItem(items, home_ + "/" + rel, id, verdicts[id]);
  for (const char* rel : alike) EXPECT_FALSE(items.contains(home_ + "/" + rel)) << rel;
}

}  // namespace
}  // namespace pel
