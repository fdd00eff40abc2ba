#!/usr/bin/env node
// Disk view speed in headless Chromium against the real server: a last scan
// of 10,000 items in 40 groups (one of 2,000 items). Prints the medians of
//   - the first full render of the view on a fresh page,
//   - a keystroke in the filter field redrawing the table,
//   - opening the group of 2,000 items,
// each timed in the page with performance.now() (the render call; the input
// or click event from its first listener to its last): the call with the style and
// layout it forces, and from the call until the next frame is drawn (rows
// out of view are laid out lazily, so only this second time is the whole
// cost; it is the figure the goals are for). On a shared machine those wall
// times grow with the load, so the main thread's processor time for each
// whole step (Chromium's own TaskDuration, in thread time) is printed too.
//
//   node bench/page_disk.js [--rounds N]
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
      const line = out.split("\n")[0];
      if (out.includes("\n")) resolve({ child, address: line.trim() });
    });
    child.on("exit", (code) => reject(new Error("server ended with " + code)));
  });
}

// Wraps a page function so every call records into __times its duration with
// the style and layout it forces, and into __frames the time until the next
// frame is drawn: work the browser defers (rows out of view, the resize
// observer) lands there, and a person sees the change only then.
function timeCalls(page, name) {
  return page.evaluate((fn) => {
    const orig = window[fn];
    window.__times = [];
    window.__frames = [];
    window[fn] = function timed(...args) {
      const t0 = performance.now();
      const result = orig.apply(this, args);
      window.__done(t0);
      return result;
    };
  }, name);
}

// Times the page's handling of every event of a type the same way, from
// before the first listener (capture at the window) to after the last
// (bubbling back to the window).
function timeEvents(page, type) {
  return page.evaluate((type) => {
    let t0 = 0;
    window.addEventListener(type, () => { t0 = performance.now(); }, true);
    window.addEventListener(type, () => window.__done(t0));
  }, type);
}

function installTimer(page) {
  return page.addInitScript(() => {
    window.__times = [];
    window.__frames = [];
    window.__done = (t0) => {
      void document.body.offsetHeight;
      const forced = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => {
        window.__times.push(forced);
        window.__frames.push(performance.now() - t0);
      }, 0));
    };
  });
}

// The renderer main thread's processor time so far, in ms.
async function cpuNow(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value * 1000;
}

async function cpuSession(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  return cdp;
}

// The last timed call: { call, frame } in ms.
async function lastTime(page) {
  await page.waitForFunction(() => window.__frames.length > 0, null, { timeout: 60000 });
  return page.evaluate(() => ({ call: window.__times.pop(), frame: window.__frames.pop() }));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];

// The page and its scripts as the build assembles them, under the program's
// own headers.
async function fromSources(route) {
  const read = (name) => fs.readFileSync(path.join(PAGE_SOURCES, name), "utf8");
  const name = new URL(route.request().url()).pathname.slice(1);
  const body = name
    ? read(name)
    : read("index.html").replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, css) => "<style>" + read(css) + "</style>");
  await route.fulfill({ response: await route.fetch(), body });
}

async function firstRender(browser, address) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const cdp = await cpuSession(page);
  await installTimer(page);
  // The page's state calls wait until the render is wrapped.
  await page.addInitScript(() => {
    const fetchNow = window.fetch;
    const open = new Promise((resolve) => { window.__release = resolve; });
    window.fetch = async (...args) => {
      if (String(args[0]).includes("/api/state")) await open;
      return fetchNow(...args);
    };
  });
  if (PAGE_SOURCES) await page.route((url) => url.pathname === "/" || /^\/[\w.-]+\.js$/.test(url.pathname), fromSources);
  await page.goto(address);
  await page.waitForFunction(() => typeof renderDisk === "function");
  await timeCalls(page, "renderDisk");
  const cpu0 = await cpuNow(cdp);
  await page.evaluate(() => window.__release());
  const time = await lastTime(page);
  const cpu = (await cpuNow(cdp)) - cpu0;
  return { page, cdp, time, cpu };
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "pel-bench-disk-"));
  const home = path.join(tmp, "home");
  const data = path.join(tmp, "data");
  fs.mkdirSync(path.join(data, "pellarund"), { recursive: true });
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(data, "pellarund", "last-scan.json"), JSON.stringify(lastScan(home)));
  const { child, address } = await startServer(home, data);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const load0 = os.loadavg()[0];
  try {
    const series = () => ({ call: [], frame: [], cpu: [] });
    const add = (into, time, cpu) => {
      into.call.push(time.call);
      into.frame.push(time.frame);
      into.cpu.push(cpu);
    };
    const renders = series();
    let first = null;
    for (let i = 0; i < ROUNDS; i++) {
      if (first) await first.page.close();
      first = await firstRender(browser, address);
      add(renders, first.time, first.cpu);
    }
    const { page, cdp } = first;

    // One step: the action, then the timed call it causes.
    const step = async (into, action) => {
      const cpu0 = await cpuNow(cdp);
      await action();
      const time = await lastTime(page);
      add(into, time, (await cpuNow(cdp)) - cpu0);
    };

    const keys = series();
    await timeEvents(page, "input");
    await timeEvents(page, "click");
    await page.focus("#f-text");
    for (let i = 0; i < ROUNDS; i++) await step(keys, () => page.keyboard.press(i % 2 ? "Backspace" : "1"));

    const opens = series();
    await page.fill("#f-text", "");
    await lastTime(page);
    const big = page.locator("#rows tr.group", { hasText: "2,000 folders" }).locator("button.disclose");
    for (let i = 0; i < ROUNDS; i++) {
      await step(opens, () => big.click());
      await big.click();
      await lastTime(page);
    }

    // The peer: a bare table of as many rows, built and laid out on the same
    // page, shows what the machine allows at this moment.
    const bare = series();
    for (let i = 0; i < ROUNDS; i++) {
      await step(bare, () => page.evaluate((rows) => {
        const t0 = performance.now();
        const table = document.createElement("table");
        for (let r = 0; r < rows; r++) {
          const tr = table.insertRow();
          for (let c = 0; c < 5; c++) tr.insertCell().textContent = `cell ${r} ${c}`;
        }
        document.getElementById("disk-body").append(table);
        window.__done(t0);
        requestAnimationFrame(() => setTimeout(() => table.remove(), 0));
      }, 300));
    }

    const ms = (xs) => median(xs).toFixed(1).padStart(7);
    const fmt = (m) => `${ms(m.frame)} ${ms(m.call)} ${ms(m.cpu)}`;
    console.log(`Disk view, ${ITEMS} items in ${GROUPS} groups, ${ROUNDS} rounds, medians in ms ` +
      `(load average ${load0.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end, ${os.cpus().length} processors):`);
    console.log("                              to frame    call     CPU");
    console.log(`  first full render          ${fmt(renders)}   (goal < 300 ms)`);
    console.log(`  filter keystroke           ${fmt(keys)}`);
    console.log(`  filter keystroke, p95      ${p95(keys.frame).toFixed(1).padStart(7)} ${p95(keys.call).toFixed(1).padStart(7)} ${p95(keys.cpu).toFixed(1).padStart(7)}   (goal < 50 ms)`);
    console.log(`  open a ${BIG_GROUP}-item group      ${fmt(opens)}   (goal < 100 ms)`);
    console.log(`  peer: a bare 300-row table ${fmt(bare)}`);
    console.log(`  opening the group costs ${(median(opens.cpu) / median(bare.cpu)).toFixed(1)} × the bare table's CPU`);
  } finally {
    await browser.close();
    child.kill();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
