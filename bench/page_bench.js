// What the page's benchmarks share: a stored last scan of 10,000 items in 40
// groups (one of 2,000 items), the real program serving it (`pellarund ui
// --no-window`) from a temporary home, headless Chromium, and the page served
// from its sources when PELLARUND_PAGE_SOURCES names them.
//
// PELLARUND_BINARY (or BUILD_DIR) names the program; PELLARUND_PAGE_SOURCES
// (e.g. src/server/page) serves the page from its sources instead of the copy
// compiled in, as the browser tests do.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { chromium } = require("playwright-core");

const ROOT = path.join(__dirname, "..");
const BINARY = process.env.PELLARUND_BINARY || path.resolve(ROOT, process.env.BUILD_DIR || "build", "pellarund");
const PAGE_SOURCES = process.env.PELLARUND_PAGE_SOURCES || "";
const ROUNDS = Number(process.argv[process.argv.indexOf("--rounds") + 1]) || 15;
const ITEMS = 10000;
const GROUPS = 40;
const BIG_GROUP = 2000;

// A stored last scan: group 0 holds BIG_GROUP items, the others share the rest.
function lastScan(home) {
  const items = [];
  const verdicts = ["regenerable", "redownloadable", "unknown", "user-data"];
  for (let i = 0; i < ITEMS; i++) {
    const g = i < BIG_GROUP ? 0 : 1 + ((i - BIG_GROUP) % (GROUPS - 1));
    const safety = verdicts[g % verdicts.length];
    items.push({
      id: "tool-" + String(g).padStart(2, "0"), name: "Tool " + g, path: `${home}/code/p${i}/t${g}`,
      kind: "cache", bytes: (g + 1) * 1048576 + i * 4096, safety,
      cleanable: safety === "regenerable" || safety === "redownloadable",
      if_deleted: "Comes back with `tool install`.",
      last_used: new Date(Date.now() - (i % 90) * 86400000).toISOString(),
    });
  }
  items.sort((a, b) => b.bytes - a.bytes);
  return { scanned_at: new Date().toISOString(), roots: [home], items, dirs_scanned: 250000, duration_ms: 4200 };
}

function startServer(home, data) {
  const env = Object.assign({}, process.env, { HOME: home, XDG_DATA_HOME: data });
  const child = spawn(BINARY, ["ui", "--no-window"], { env, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ child, address: out.split("\n")[0].trim() });
    });
    child.on("exit", (code) => reject(new Error("server ended with " + code)));
  });
}

// The program on a temporary home with the stored last scan, and a browser.
// Gives { address, browser, load0 (the load average at the start), close() }.
// The server and the folder go with the bench, however it ends.
async function startBench(name) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "pel-bench-" + name + "-"));
  const home = path.join(tmp, "home");
  const data = path.join(tmp, "data");
  fs.mkdirSync(path.join(data, "pellarund"), { recursive: true });
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(data, "pellarund", "last-scan.json"), JSON.stringify(lastScan(home)));
  const { child, address } = await startServer(home, data);
  const cleanUp = () => {
    child.kill();
    fs.rmSync(tmp, { recursive: true, force: true });
  };
  for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));
  process.on("exit", cleanUp);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  return {
    address, browser, load0: os.loadavg()[0],
    close: async () => {
      await browser.close();
      cleanUp();
    },
  };
}

// Serves the page and its scripts from the sources in `dir`, assembled as
// the build assembles them, under the program's own headers.
function serveSources(page, dir = PAGE_SOURCES) {
  if (!dir) return Promise.resolve();
  const read = (name) => fs.readFileSync(path.join(dir, name), "utf8");
  return page.route((url) => url.pathname === "/" || /^\/[\w.-]+\.js$/.test(url.pathname), async (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    const body = name
      ? read(name)
      : read("index.html").replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, css) => "<style>" + read(css) + "</style>");
    await route.fulfill({ response: await route.fetch(), body });
  });
}

// The renderer main thread's processor time (thread time), which the
// machine's load changes far less than the wall clock.
async function cpuSession(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  return cdp;
}

// The main thread's processor time so far, in ms.
async function cpuNow(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value * 1000;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];

// "load average 2.1 at the start, 2.4 at the end, 2 processors"
function loadText(load0) {
  return `load average ${load0.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end, ${os.cpus().length} processors`;
}

// Runs a bench's main, and ends the process with a failure on an error.
function runBench(main) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = {
  PAGE_SOURCES, ROUNDS, ITEMS, GROUPS, BIG_GROUP,
  startBench, serveSources, cpuSession, cpuNow, median, p95, loadText, runBench,
};
