#!/usr/bin/env python3
"""How much of a developer's reclaimable disk the catalogue finds.

Builds a home folder the way the tools do: the tools that Debian ships (Go,
Maven, ccache, pre-commit, Cargo, pytest) fill their own folders from local
sources only; every other catalogue location, the 26 of the original
catalogue included, gets its documented layout with a payload. Beside them
lie the user's own files, some in folders whose names look like tool folders
(a `build` with no build file beside it, a `models` that is no ComfyUI's).
Then `pellarund scan --json --all` runs on that home, and the script reports

  found    the share of reclaimable bytes (du's count) that the scan lists at
           the right path, under the right entry, as cleanable
  leaked   the bytes of the user's own data and of folders that must stay
           unknown that lie inside an item marked cleanable (goal: 0)

usage: bench/catalog_home.py [--keep] PELLARUND   (PELLARUND: the built
program, e.g. build/pellarund). Exits 1 when found < 95 % or leaked > 0.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

MB = 1 << 20


def payload(path, size, name="blob"):
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(os.urandom(size))


def run(argv, cwd, env):
    r = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"{argv[0]} failed: {r.stdout}{r.stderr}")


def git_repo(path, files):
    for name, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(path, name)), exist_ok=True)
        with open(os.path.join(path, name), "w") as f:
            f.write(text)
    env = {"PATH": "/usr/bin:/bin", "HOME": path}
    run(["git", "init", "-q"], path, env)
    run(["git", "add", "."], path, env)
    run(["git", "-c", "user.email=b@b", "-c", "user.name=b", "commit", "-qm", "x"], path, env)
    return subprocess.run(["git", "rev-parse", "HEAD"], cwd=path, capture_output=True, text=True).stdout.strip()


def by_tools(home, work):
    """Folders the real tools fill; returns (path, entry id) pairs."""
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    made = []
    # Go: a module from a proxy on disk, then a build.
    proxy = os.path.join(work, "proxy/example.com/hello/@v")
    os.makedirs(proxy)
    for name, text in {"list": "v1.0.0\n", "v1.0.0.mod": "module example.com/hello\n\ngo 1.19\n",
                       "v1.0.0.info": '{"Version":"v1.0.0","Time":"2024-01-01T00:00:00Z"}'}.items():
        with open(os.path.join(proxy, name), "w") as f:
            f.write(text)
    with zipfile.ZipFile(os.path.join(proxy, "v1.0.0.zip"), "w") as z:
        z.writestr("example.com/hello@v1.0.0/go.mod", "module example.com/hello\n\ngo 1.19\n")
        z.writestr("example.com/hello@v1.0.0/hello.go", "package hello\n\nfunc Hello() string { return \"hi\" }\n")
        z.writestr("example.com/hello@v1.0.0/data.bin", os.urandom(2 * MB))
    prj = os.path.join(work, "goprj")
    os.makedirs(prj)
    with open(os.path.join(prj, "go.mod"), "w") as f:
        f.write("module example.com/prj\n\ngo 1.19\n")
    with open(os.path.join(prj, "main.go"), "w") as f:
        f.write('package main\n\nimport (\n\t"example.com/hello"\n\t"net/http"\n)\n\n'
                'func main() { println(hello.Hello()); http.ListenAndServe("", nil) }\n')
    go_env = dict(env, GOPROXY="file://" + os.path.join(work, "proxy"), GOSUMDB="off", GOFLAGS="-mod=mod")
    run(["go", "get", "example.com/hello@v1.0.0"], prj, go_env)
    run(["go", "build", "-o", os.path.join(work, "prj.bin"), "."], prj, go_env)
    made += [(home + "/.cache/go-build", "go-build-cache"), (home + "/go/pkg/mod", "go-module-cache")]
    # ccache: a few compilations.
    src = os.path.join(work, "c")
    os.makedirs(src)
    for i in range(20):
        with open(os.path.join(src, f"f{i}.c"), "w") as f:
            f.write("".join(f"int f{i}_{j}(int x) {{ return x * {j}; }}\n" for j in range(2000)))
        run(["ccache", "gcc", "-O2", "-c", f"f{i}.c", "-o", f"f{i}.o"], src, env)
    made.append((home + "/.cache/ccache", "ccache-cache"))
    # pre-commit: a local hook repository.
    rev = git_repo(os.path.join(work, "hooks"),
                   {".pre-commit-hooks.yaml": "- id: ok\n  name: ok\n  entry: \"true\"\n  language: system\n"})
    git_repo(os.path.join(work, "pcprj"), {".pre-commit-config.yaml": f"repos:\n- repo: {work}/hooks\n  rev: {rev}\n"
                                                                       "  hooks:\n  - id: ok\n"})
    run(["pre-commit", "install-hooks"], os.path.join(work, "pcprj"), env)
    made.append((home + "/.cache/pre-commit", "pre-commit-cache"))
    # Cargo: a git dependency from a local repository.
    git_repo(os.path.join(work, "dep"), {"Cargo.toml": '[package]\nname = "dep"\nversion = "0.1.0"\nedition = "2021"\n',
                                         "src/lib.rs": "pub fn f() -> u32 { 1 }\n"})
    cprj = os.path.join(work, "cprj")
    os.makedirs(cprj + "/src")
    with open(cprj + "/Cargo.toml", "w") as f:
        f.write(f'[package]\nname = "prj"\nversion = "0.1.0"\nedition = "2021"\n\n'
                f'[dependencies]\ndep = {{ git = "file://{work}/dep" }}\n')
    with open(cprj + "/src/main.rs", "w") as f:
        f.write("fn main() {}\n")
    run(["cargo", "fetch"], cprj, env)
    made.append((home + "/.cargo/git", "cargo-git"))
    # Maven: a parent POM resolved from a folder mirror.
    repo = os.path.join(work, "m2/t/parent/1")
    os.makedirs(repo)
    with open(repo + "/parent-1.pom", "w") as f:
        f.write("<project><modelVersion>4.0.0</modelVersion><groupId>t</groupId><artifactId>parent</artifactId>"
                "<version>1</version><packaging>pom</packaging></project>\n")
    os.makedirs(home + "/.m2")
    with open(home + "/.m2/settings.xml", "w") as f:
        f.write(f"<settings><mirrors><mirror><id>l</id><mirrorOf>*</mirrorOf><url>file://{work}/m2</url>"
                "</mirror></mirrors></settings>\n")
    app = os.path.join(work, "mvnapp")
    os.makedirs(app)
    with open(app + "/pom.xml", "w") as f:
        f.write("<project><modelVersion>4.0.0</modelVersion><parent><groupId>t</groupId><artifactId>parent</artifactId>"
                "<version>1</version><relativePath/></parent><artifactId>app</artifactId><packaging>pom</packaging>"
                "</project>\n")
    run(["mvn", "-q", "-B", "validate"], app, dict(env, MAVEN_OPTS="-Duser.home=" + home))
    made.append((home + "/.m2/repository", "maven-repository"))
    # pytest: a failing test leaves its cache.
    tprj = home + "/code/pyprj"
    os.makedirs(tprj)
    with open(tprj + "/test_a.py", "w") as f:
        f.write("def test_a():\n    assert False\n")
    subprocess.run(["python3", "-m", "pytest", "-q"], cwd=tprj, env=dict(env, PYTHONDONTWRITEBYTECODE="1"),
                   capture_output=True)
    made.append((tprj + "/.pytest_cache", "pytest-cache"))
    return made


# Documented layouts: (path below home, entry id, MB). Fixed locations as on
# Linux, then project folders beside the file that proves their owner.
LAYOUTS = [
    (".npm/_cacache", "npm-cache", 30),
    (".cache/pip", "pip-cache", 25),
    (".cache/uv", "uv-cache", 25),
    (".cache/yarn", "yarn-cache", 10),
    (".cache/huggingface/hub", "huggingface-hub-cache", 60),
    (".ollama/models", "ollama-models", 80),
    (".cache/huggingface/datasets", "huggingface-datasets-cache", 30),
    (".cache/torch/hub", "torch-hub", 40),
    (".cache/whisper", "whisper-models", 30),
    (".keras/models", "keras-downloads", 10),
    (".triton/cache", "triton-cache", 5),
    (".cache/ms-playwright", "playwright-browsers", 40),
    (".cache/puppeteer", "puppeteer-browsers", 30),
    (".bun/install/cache", "bun-install-cache", 15),
    (".cache/deno/remote", "deno-cache", 5),
    (".cache/deno/npm", "deno-cache", 5),
    (".cache/node-gyp", "node-gyp-headers", 5),
    (".cache/electron", "electron-cache", 20),
    (".gradle/caches", "gradle-user-caches", 40),
    (".gradle/wrapper/dists", "gradle-wrapper-dists", 20),
    (".cargo/registry", "cargo-registry", 30),
    ("code/web/node_modules", "node-modules", 40),
    ("code/web/.next", "nextjs-build", 20),
    ("code/rs/target", "cargo-target", 40),
    ("code/java/target", "maven-target", 10),
    ("code/kt/build", "gradle-build-output", 10),
    ("code/kt/.gradle", "gradle-project-cache", 5),
    ("code/py/.tox", "tox-envs", 20),
    ("code/py/.nox", "nox-envs", 10),
    ("code/py/.mypy_cache", "mypy-cache", 5),
    ("code/py/.ruff_cache", "ruff-cache", 1),
    ("code/py/pkg/__pycache__", "python-pycache", 1),
]
SIBLINGS = ["code/web/package-lock.json", "code/web/next.config.mjs", "code/rs/Cargo.toml", "code/java/pom.xml",
            "code/kt/build.gradle.kts", "code/kt/settings.gradle.kts", "code/py/tox.ini", "code/py/noxfile.py"]
# Folders that must never be cleanable: the user's own, and tool folders
# whose verdict stays unknown or user-data. (path below home, MB)
KEEP = [
    ("Documents", 50),
    ("code/notes/build", 10),        # no build file beside it
    ("code/notes/target", 10),       # no Cargo.toml or pom.xml
    ("code/art/models", 20),         # no ComfyUI or WebUI beside it
    ("code/site/.next", 5),          # no next.config beside it
    (".claude/projects", 10),        # session history
    (".codex/sessions", 5),
    (".config/Cursor/User/workspaceStorage", 5),
    (".lmstudio/models", 30),        # unknown: imported models
    ("miniconda3/pkgs", 30),         # unknown: environments link into it
    (".cache/JetBrains", 20),        # unknown: Local History
    (".cache/deno/location_data", 1),  # scripts' localStorage
    (".local/share/pnpm/store", 10),  # unknown
]


def du(path):
    r = subprocess.run(["du", "-s", "-B1", path], capture_output=True, text=True)
    return int(r.stdout.split()[0]) if r.returncode == 0 else 0


def within(path, root):
    return path == root or path.startswith(root.rstrip("/") + "/")


def main():
    args = [a for a in sys.argv[1:] if a != "--keep"]
    if len(args) != 1:
        raise SystemExit(__doc__)
    program = os.path.abspath(args[0])
    top = tempfile.mkdtemp(prefix="pellarund-catalog-home-")
    home, work = os.path.join(top, "home"), os.path.join(top, "work")
    os.makedirs(home)
    os.makedirs(work)
    try:
        expected = by_tools(home, work)
        for rel, entry, size in LAYOUTS:
            payload(os.path.join(home, rel), size * MB)
            expected.append((os.path.join(home, rel), entry))
        for rel in SIBLINGS:
            with open(os.path.join(home, rel), "w") as f:
                f.write("\n")
        keep = []
        for rel, size in KEEP:
            payload(os.path.join(home, rel), size * MB)
            keep.append(os.path.join(home, rel))

        env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_DATA_HOME": os.path.join(top, "data")}
        r = subprocess.run([program, "scan", "--json", "--all"], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit(r.stderr)
        items = json.loads(r.stdout)["items"]
        by_path = {i["path"]: i for i in items}

        total = found = 0
        print(f"{'entry':28} {'bytes':>12}  result")
        for path, entry in expected:
            size = du(path)
            item = by_path.get(path)
            ok = item is not None and item["id"] == entry and item["cleanable"]
            total += size
            found += size if ok else 0
            why = "ok" if ok else ("missing" if item is None else f"as {item['id']}, cleanable={item['cleanable']}")
            print(f"{entry:28} {size:12}  {why}")
        leaked = 0
        for path in keep:
            for item in items:
                if item["cleanable"] and (within(path, item["path"]) or within(item["path"], path)):
                    leaked += du(path)
                    print(f"LEAK {path} inside cleanable {item['id']} {item['path']}")
        share = 100.0 * found / total if total else 0.0
        print(f"found {found} of {total} reclaimable bytes ({share:.1f} %) with the right verdict; "
              f"{leaked} bytes of data that must stay were marked cleanable")
        return 0 if share >= 95.0 and leaked == 0 else 1
    finally:
        if "--keep" in sys.argv:
            print("kept", top)
        else:
            shutil.rmtree(top, ignore_errors=True)
            # Go makes its module cache read-only.
            if os.path.exists(top):
                subprocess.run(["chmod", "-R", "u+w", top])
                shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
