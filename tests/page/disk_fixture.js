// What the Disk view's browser tests add to the harness's home folder, so a
// real scan finds 15 groups: one of 301 items, Python environments that share
// a large package, an orphaned one, and a cache unused for two months.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { MB } = require("./harness");

const KB = 1024;
const PYCACHE_PROJECTS = 301;
const TORCH_RECORD = "torch/_C.so,sha256=x,104857600\n"; // 100 MiB, as pip recorded it

// Paths below the home folder, for the tests.
const DISK_ITEMS = {
  orphan: ".local/share/virtualenvs/gone-Xy12Ab34",
  stale: ".cache/pip",
  pycache: "scripts/s0/__pycache__",
};

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

function torchIn(envDir) {
  const lib = path.join(envDir, "lib");
  const python = fs.existsSync(lib) && fs.readdirSync(lib).find((n) => n.startsWith("python"));
  const site = path.join(lib, python || "python3.11", "site-packages");
  write(path.join(site, "torch-2.3.1.dist-info", "RECORD"), TORCH_RECORD);
}

// Sets every file and folder below dir (and dir) to a time long past.
function age(dir, days) {
  const then = new Date(Date.now() - days * 86400000);
  for (const entry of fs.readdirSync(dir, { recursive: true })) fs.utimesSync(path.join(dir, entry), then, then);
  fs.utimesSync(dir, then, then);
}

function addDiskFixture(home) {
  const at = (rel) => path.join(home, rel);
  // Known locations: one group each, of different sizes and verdicts.
  write(at(".cache/uv/archive-v0/blob"), Buffer.alloc(2 * MB, 4));
  write(at(".cache/yarn/v6/blob"), Buffer.alloc(1.5 * MB, 5));
  write(at(".ollama/models/blobs/sha256-1"), Buffer.alloc(5 * MB, 6));
  write(at(".codex/sessions/2026/rollout.jsonl"), Buffer.alloc(256 * KB, 7));
  write(at(".config/Cursor/Cache/data_0"), Buffer.alloc(768 * KB, 8));
  write(at(".config/Code/Cache/data_0"), Buffer.alloc(512 * KB, 9));
  write(at(".lmstudio/models/tiny.gguf"), Buffer.alloc(320 * KB, 10));
  // One group of 301 folders.
  for (let i = 0; i < PYCACHE_PROJECTS; i++) write(at(`scripts/s${i}/__pycache__/m.cpython-311.pyc`), Buffer.alloc(4 * KB, 11));
  // A Pipenv environment whose project is gone, and a shared package.
  const orphan = at(DISK_ITEMS.orphan);
  write(path.join(orphan, ".project"), at("gone"));
  write(path.join(orphan, "lib/python3.11/site-packages/six.py"), Buffer.alloc(64 * KB, 12));
  torchIn(orphan);
  torchIn(at("py/.venv"));
  age(at(DISK_ITEMS.stale), 60);
}

module.exports = { addDiskFixture, DISK_ITEMS, PYCACHE_PROJECTS };
