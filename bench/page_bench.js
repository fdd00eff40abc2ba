// What the page's benchmarks share: a stored last scan of 10,000 items in 40
// groups (one of 2,000 items), the real program serving it (`pellarund ui
// --no-window`) from a temporary home, headless Chromium, and the page served
// from its sources when PELLARUND_PAGE_SOURCES names them.
//
// PELLARUND_BINARY (or BUILD_DIR) names the program; PELLARUND_PAGE_SOURCES
// (e.g. src/server/page) serves the page from its sources instead of the copy
// compiled in, as the browser tests do. PELLARUND_PEER_BINARY names another
// build (say, main's) whose compiled-in page a bench may load in turn as the
// peer: pages served through the browser's request interception wait on it,
// which on a loaded machine hides what the page itself costs.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { chromium } = require("playwright-core");
const { pageFromSources } = require("../tests/page/assemble");

const ROOT = path.join(__dirname, "..");
const BINARY = process.env.PELLARUND_BINARY || path.resolve(ROOT, process.env.BUILD_DIR || "build", "pellarund");
const PAGE_SOURCES = process.env.PELLARUND_PAGE_SOURCES || "";
const PEER_BINARY = process.env.PELLARUND_PEER_BINARY || "";
const ROUNDS = Number(process.argv[process.argv.indexOf("--rounds") + 1]) || 15;
const ITEMS = 10000;
const GROUPS = 40;
const BIG_GROUP = 2000;
const WINDOW_SETTLE_MS = 3000;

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
  // As a scan counts it (no files are linked between these items).
  const cleanableFrees = items.reduce((n, it) => n + (it.cleanable ? it.bytes : 0), 0);
  return {
    scanned_at: new Date().toISOString(), roots: [home], items, dirs_scanned: 250000, duration_ms: 4200,
    cleanable_frees: cleanableFrees,
  };
}

function startServer(home, data, binary) {
  const env = Object.assign({}, process.env, { HOME: home, XDG_DATA_HOME: data });
  const child = spawn(binary, ["ui", "--no-window"], { env, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ child, address: out.split("\n")[0].trim() });
    });
    child.on("exit", (code) => reject(new Error("server ended with " + code)));
  });
}

// The program on a temporary home with the stored last scan: its address
// and the home. The server and the folder go with the bench, however it ends.
async function startProgram(name, binary) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "pel-bench-" + name + "-"));
  const home = path.join(tmp, "home");
  const data = path.join(tmp, "data");
  fs.mkdirSync(path.join(data, "pellarund"), { recursive: true });
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(data, "pellarund", "last-scan.json"), JSON.stringify(lastScan(home)));
  const { child, address } = await startServer(home, data, binary);
  process.on("exit", () => {
    child.kill();
    fs.rmSync(tmp, { recursive: true, force: true });
  });
  return { address, home };
}

// The program, the peer build's too when PELLARUND_PEER_BINARY names one,
// and, unless `browser` is false, a playwright browser. Gives { address,
// peerAddress ("" without a peer), home (the temporary home the items lie
// in), browser, newPage() (a fresh tab of 1200 x 900, all in one window),
// load0 (the load average at the start), close() }.
async function startBench(name, { browser: wanted = true } = {}) {
  const { address, home } = await startProgram(name, BINARY);
  const peerAddress = PEER_BINARY ? (await startProgram(name + "-peer", PEER_BINARY)).address : "";
  for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));
  const bench = { address, peerAddress, home, browser: null, newPage: null, close: async () => {} };
  if (wanted) {
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
    });
    // Every new window loads the address bar's web pop-ups in two renderers
    // of their own for a second or more, which would run beside what is
    // timed: the bench's tabs share one window, opened and left to settle
    // first, kept open by a tab of its own.
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    await context.newPage();
    await new Promise((resolve) => setTimeout(resolve, WINDOW_SETTLE_MS));
    Object.assign(bench, { browser, newPage: () => context.newPage(), close: () => browser.close() });
  }
  return Object.assign(bench, { load0: os.loadavg()[0] });
}

// Serves the page from the sources in `dir`, assembled as the build
// assembles it, under the program's own headers (the policy naming the
// sources' scripts).
function serveSources(page, dir = PAGE_SOURCES) {
  if (!dir) return Promise.resolve();
  return page.route((url) => url.pathname === "/", async (route) => {
    const served = await route.fetch();
    const { html, headers } = pageFromSources(served.headers(), dir);
    await route.fulfill({ response: served, body: html, headers });
  });
}

// A second Chromium driven over its own DevTools pipe with no more than a
// page needs: playwright turns on the network domain, which copies and
// decodes every answer's body on the page's main thread (tens of
// milliseconds for the state of 10,000 items) where a person's browser
// does not. Gives { load(url, { sources, init, categories, profile }) ->
// { times, cpu, events, profile }, close() }: the page served from `sources`
// (a folder of its sources, or a function of the program's headers giving
// { html, headers }), the page's evaluation of `init` before its scripts,
// the value of window.__times once it holds one, the main thread's
// processor time, with `categories` the browser's trace events of the load,
// and with `profile` the V8 profiler's samples of it.
function rawBrowser() {
  const child = spawn("/usr/bin/chromium", ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
    // Every new tab would otherwise load the address bar's web pop-ups in two
    // renderers of their own, at the very time the measured page loads.
    "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
    "about:blank"], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const [toBrowser, fromBrowser] = [child.stdio[3], child.stdio[4]];
  const waiting = new Map();
  const handlers = new Map(); // event name -> handler of (params, sessionId)
  let lastId = 0;
  let pending = "";
  fromBrowser.on("data", (chunk) => {
    pending += chunk;
    for (let end; (end = pending.indexOf("\0")) >= 0; pending = pending.slice(end + 1)) {
      const msg = JSON.parse(pending.slice(0, end));
      const waiter = waiting.get(msg.id);
      if (waiter) {
        waiting.delete(msg.id);
        if (msg.error) waiter.reject(new Error(msg.error.message));
        else waiter.resolve(msg.result);
      } else if (handlers.has(msg.method)) {
        handlers.get(msg.method)(msg.params, msg.sessionId);
      }
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    waiting.set(++lastId, { resolve, reject });
    toBrowser.write(JSON.stringify({ id: lastId, method, params, sessionId }) + "\0");
  });
  handlers.set("Fetch.requestPaused", async ({ requestId, request }, sessionId) => {
    // The page from sources, with the program's own headers.
    // The program may close a kept-alive connection as it is taken again.
    const ask = () => fetch(request.url, { headers: request.headers });
    const served = await ask().catch(ask);
    const { sources } = handlers;
    const page = typeof sources === "function"
      ? sources(Object.fromEntries(served.headers))
      : pageFromSources(Object.fromEntries(served.headers), sources);
    const headers = Object.entries(page.headers).map(([name, value]) => ({ name, value }));
    const body = Buffer.from(page.html).toString("base64");
    await send("Fetch.fulfillRequest", { requestId, responseCode: served.status, responseHeaders: headers, body }, sessionId);
  });
  // The browser's trace of one load, as its list of events.
  const traceDone = () => new Promise((resolve) => handlers.set("Tracing.tracingComplete", async ({ stream }) => {
    let text = "";
    for (let eof = false; !eof;) {
      const chunk = await send("IO.read", { handle: stream, size: 1 << 20 });
      text += chunk.base64Encoded ? Buffer.from(chunk.data, "base64").toString() : chunk.data;
      eof = chunk.eof;
    }
    await send("IO.close", { handle: stream });
    const parsed = JSON.parse(text);
    resolve(Array.isArray(parsed) ? parsed : parsed.traceEvents);
  }));
  const load = async (url, { sources = "", init = "", categories = null, profile = false } = {}) => {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const s = (method, params) => send(method, params, sessionId);
    await s("Emulation.setDeviceMetricsOverride", { width: 1200, height: 900, deviceScaleFactor: 1, mobile: false });
    await s("Performance.enable", { timeDomain: "threadTicks" });
    await s("Page.enable");
    if (init) await s("Page.addScriptToEvaluateOnNewDocument", { source: init });
    handlers.sources = sources;
    const origin = new URL(url).origin;
    if (sources) await s("Fetch.enable", { patterns: [{ urlPattern: origin + "/" }] });
    if (categories) await send("Tracing.start", { traceConfig: { includedCategories: categories }, transferMode: "ReturnAsStream" });
    if (profile) {
      await s("Profiler.enable");
      await s("Profiler.setSamplingInterval", { interval: 100 });
      await s("Profiler.start");
    }
    await s("Page.navigate", { url });
    for (let times = null; ; await new Promise((r) => setTimeout(r, 20))) {
      const { result } = await s("Runtime.evaluate", { expression: "JSON.stringify(window.__times || null)", returnByValue: true });
      times = JSON.parse(result.value || "null");
      if (!times) continue;
      const { metrics } = await s("Performance.getMetrics");
      const cpuProfile = profile ? (await s("Profiler.stop")).profile : null;
      let events = null;
      if (categories) {
        const done = traceDone();
        await send("Tracing.end");
        events = await done;
      }
      await send("Target.closeTarget", { targetId });
      return { times, cpu: metrics.find((m) => m.name === "TaskDuration").value * 1000, events, profile: cpuProfile };
    }
  };
  return { load, close: () => child.kill() };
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
  // The servers' pipes would keep the process alive: it ends once main has.
  main().then(() => process.exit(0), (e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = {
  PAGE_SOURCES, PEER_BINARY, ROUNDS, ITEMS, GROUPS, BIG_GROUP,
  startBench, serveSources, rawBrowser, cpuSession, cpuNow, median, p95, loadText, runBench,
};
