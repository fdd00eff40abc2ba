// The browser test harness: starts the real program (`pellarund ui
// --no-window`) on a temporary home folder that holds real projects, caches
// and a Python environment, scans it, and opens the page in headless
// Chromium. See README.md beside this file.
"use strict";
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const { before, after } = require("node:test");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { pageFromSources } = require("./assemble");

const REPO = path.resolve(__dirname, "..", "..");
const BINARY = process.env.PELLARUND_BINARY || path.join(REPO, "build", "pellarund");
const SHOTS = process.env.PELLARUND_SHOTS || path.join(REPO, "build", "page-shots");
const CHROMIUM = process.env.PELLARUND_CHROMIUM || "/usr/bin/chromium";
// For work on the page: serve it from these sources instead of the copy
// compiled into the program, so a change needs no rebuild. Tests in CTest
// always use the compiled-in page.
const PAGE_SOURCES = process.env.PELLARUND_PAGE_SOURCES || "";

const MB = 1024 * 1024;
// Generous: the machine is shared and small.
const TIMEOUT = 60000;

// Sets up a browser test file: its one browser (launched before the first
// test, closed after the last) and `options` for every test: a generous
// time-out.
function browserFile(timeout) {
  const file = { options: { timeout }, browser: null };
  before(async () => {
    file.browser = await launchBrowser();
  });
  after(() => file.browser && file.browser.close());
  return file;
}

function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    timeout: TIMEOUT,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"],
  });
}

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

function run(argv, cwd, env) {
  const result = spawnSync(argv[0], argv.slice(1), { cwd, env, encoding: "utf8" });
  assert.equal(result.status, 0, `${argv.join(" ")} failed: ${result.stderr || result.error}`);
}

// A node project whose node_modules npm installed for real, offline, from a
// package packed on the spot.
function nodeProject(dir, scratch) {
  const pkg = path.join(scratch, "tiny");
  if (!fs.existsSync(path.join(pkg, "tiny-1.0.0.tgz"))) {
    write(path.join(pkg, "package.json"), JSON.stringify({ name: "tiny", version: "1.0.0", main: "index.js" }));
    write(path.join(pkg, "index.js"), "module.exports = 42;\n" + "// filler\n".repeat(20000));
    run(["npm", "pack", "--silent"], pkg, process.env);
  }
  write(path.join(dir, "package.json"), JSON.stringify({ name: path.basename(dir).replace(/[^a-z0-9]/g, "") || "web", version: "1.0.0" }));
  const flags = ["--offline", "--no-audit", "--no-fund", "--ignore-scripts", "--loglevel=error"];
  run(["npm", "install", path.join(pkg, "tiny-1.0.0.tgz"), ...flags], dir, { ...process.env, npm_config_cache: path.join(scratch, "npm-cache") });
}

// The home folder every test starts from, built once per test file.
// Items a scan finds there (path relative to the home, catalogue id):
const FIXTURE_ITEMS = {
  web: "web/node_modules", // node-modules, a few hundred KB
  api: "api/node_modules", // node-modules
  venv: "py/.venv", // python-venv
  pip: ".cache/pip", // pip-cache, 12 MB
  hub: ".cache/huggingface/hub", // huggingface, 20 MB
  npm: ".npm/_cacache", // npm-cache, 3 MB
  sessions: ".claude/projects", // user data, never cleanable
};
let template = null;

function fixtureTemplate() {
  if (template) return template;
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "pellarund-page-"));
  const home = path.join(root, "home");
  nodeProject(path.join(home, "web"), root);
  fs.cpSync(path.join(home, "web"), path.join(home, "api"), { recursive: true, verbatimSymlinks: true });
  write(path.join(home, "py", "requirements.txt"), "requests\n");
  run(["python3", "-m", "venv", "--without-pip", path.join(home, "py", ".venv")], home, process.env);
  write(path.join(home, ".cache", "pip", "http", "blob"), Buffer.alloc(12 * MB, 1));
  write(path.join(home, ".cache", "huggingface", "hub", "models--tiny", "blobs", "weights"), Buffer.alloc(20 * MB, 2));
  write(path.join(home, ".npm", "_cacache", "content-v2", "sha512", "blob"), Buffer.alloc(3 * MB, 3));
  write(path.join(home, ".claude", "projects", "demo", "session.jsonl"), '{"role":"user"}\n'.repeat(8000));
  write(path.join(home, "notes", "todo.txt"), "keep me\n");
  template = { root, home };
  process.on("exit", () => fs.rmSync(root, { recursive: true, force: true }));
  return template;
}

// Starts the program on a copy of the fixture home. Returns the running app;
// the caller closes it. Options:
//   setup(home)  async, changes the home folder before the program starts
//   scan         true (default): scan the home folder before the page opens
//   open         true (default): open the page; false leaves `page` null
//   width, height, mode ("light"/"dark"), scope (stored scope, "home" by
//   default so that scans stay inside the home folder; null stores none)
async function startApp(browser, options = {}) {
  const { setup, scan = true, open = true, width = 1200, height = 800, mode = "light", scope = "home" } = options;
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "pellarund-app-"));
  const home = path.join(root, "home");
  fs.cpSync(fixtureTemplate().home, home, { recursive: true, verbatimSymlinks: true });
  if (setup) await setup(home);
  const app = new App(root, home);
  try {
    await app.startServer();
    if (scan) await app.scan([]);
    if (open) await app.open(browser, { width, height, mode, scope });
  } catch (err) {
    await app.close();
    throw err;
  }
  return app;
}

class App {
  constructor(root, home) {
    this.root = root;
    this.home = home;
    this.data = path.join(root, "data");
    this.server = null;
    this.url = ""; // the page's address with its token
    this.origin = "";
    this.token = "";
    this.context = null;
    this.page = null;
    this.errors = []; // console errors and uncaught exceptions
    this.failedLoads = []; // answers outside the success range, as the console reports them
  }

  // The absolute path of a fixture item by its key in FIXTURE_ITEMS, or of any
  // path relative to the home folder.
  path(keyOrRelative) {
    return path.join(this.home, FIXTURE_ITEMS[keyOrRelative] || keyOrRelative);
  }

  env() {
    // The data folder lies outside the home, so Pipenv's default place
    // (which follows XDG_DATA_HOME) is named as a user without it has it.
    const workon = path.join(this.home, ".local/share/virtualenvs");
    return { HOME: this.home, XDG_DATA_HOME: this.data, WORKON_HOME: workon, PATH: "/usr/local/bin:/usr/bin:/bin", TZ: "UTC", LANG: "C.UTF-8" };
  }

  async startServer() {
    this.server = spawn(BINARY, ["ui", "--no-window"], { env: this.env(), stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    this.server.stderr.on("data", (chunk) => (stderr += chunk));
    this.url = await new Promise((resolve, reject) => {
      let out = "";
      const timer = setTimeout(() => reject(new Error("the program printed no address in time: " + stderr)), TIMEOUT);
      this.server.stdout.on("data", (chunk) => {
        out += chunk;
        const line = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/#[0-9a-f]{32})\n/);
        if (line) {
          clearTimeout(timer);
          resolve(line[1]);
        }
      });
      this.server.on("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the program ended (${code}) before printing its address: ${stderr}`));
      });
    });
    const address = new URL(this.url);
    this.origin = address.origin;
    this.token = address.hash.slice(1);
  }

  // Starts the program as a person does (`pellarund ui`, no flag) with a
  // stand-in app-mode browser on the search path and a display that cannot
  // be opened, so that the native window fails and the stand-in is started.
  // The stand-in records its arguments and stays while the program runs.
  // Gives { pid, args, cmdline } of the stand-in; `cmdline` is what every
  // local user can read of it (/proc/PID/cmdline).
  async startWithAppBrowser() {
    const bin = path.join(this.root, "bin");
    const record = path.join(this.root, "browser");
    const runtime = path.join(this.root, "run");
    fs.mkdirSync(runtime, { mode: 0o700 });
    write(
      path.join(bin, "chromium"),
      `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}.args'\necho $$ > '${record}.pid'\n` +
        "while kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n",
    );
    fs.chmodSync(path.join(bin, "chromium"), 0o755);
    const env = { ...this.env(), PATH: bin + ":/usr/bin:/bin", DISPLAY: ":65000", XDG_RUNTIME_DIR: runtime };
    this.server = spawn(BINARY, ["ui"], { env, stdio: ["ignore", "pipe", "pipe"] });
    const until = Date.now() + TIMEOUT;
    while (!fs.existsSync(record + ".pid") || fs.readFileSync(record + ".pid", "utf8") === "") {
      if (Date.now() > until || this.server.exitCode !== null) throw new Error("the app-mode browser was not started");
      await new Promise((r) => setTimeout(r, 50));
    }
    const pid = Number(fs.readFileSync(record + ".pid", "utf8"));
    const args = fs.readFileSync(record + ".args", "utf8").split("\n").slice(0, -1);
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    return { pid, args, cmdline };
  }

  // Takes the page's address from the page the browser shows.
  learnAddress() {
    const address = new URL(this.page.url());
    this.url = address.origin + "/" + address.hash;
    this.origin = address.origin;
    this.token = address.hash.slice(1);
  }

  // Calls the API from the test, as the page would.
  async api(route, body) {
    const init = { headers: { "X-Token": this.token, "Content-Type": "application/json" } };
    if (body !== undefined) Object.assign(init, { method: "POST", body: JSON.stringify(body) });
    const answer = await fetch(this.origin + route, init);
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${route}: ${answer.status} ${text.trim()}`);
    return text ? JSON.parse(text) : null;
  }

  state() {
    return this.api("/api/state");
  }

  // Polls the state until `done(state)` holds.
  async waitForState(done, what = "the expected state") {
    const until = Date.now() + 3 * TIMEOUT;
    for (;;) {
      const state = await this.state();
      if (done(state)) return state;
      if (Date.now() > until) throw new Error("timed out waiting for " + what + ": " + JSON.stringify(state).slice(0, 500));
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // A real scan through the API, waited for.
  async scan(roots) {
    const before = await this.state();
    const last = before.scan ? before.scan.scanned_at : "";
    await this.api("/api/scan", { roots });
    return this.waitForState((s) => !s.scanning && ((s.scan && s.scan.scanned_at !== last) || s.scan_error), "the scan");
  }

  // Opens the page in a fresh browser context (fresh local storage), closing
  // the one opened before; at `address`, the page's own unless given (a
  // launch file's, say).
  async open(browser, { width = 1200, height = 800, mode = "light", scope = "home" } = {}, address = this.url) {
    if (this.context) await this.context.close();
    this.context = await browser.newContext({ viewport: { width, height }, reducedMotion: "reduce" });
    this.context.setDefaultTimeout(TIMEOUT);
    // Settings as a returning user has them; a test that changes them keeps
    // its change across reloads.
    await this.context.addInitScript(
      ({ mode, scope }) => {
        window.__violations = [];
        document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
        try {
          if (localStorage.getItem("mode") === null) localStorage.setItem("mode", mode);
          if (scope && localStorage.getItem("scope") === null) localStorage.setItem("scope", scope);
        } catch {
          // storage refused: the page's defaults apply
        }
      },
      { mode, scope },
    );
    this.page = await this.context.newPage();
    if (PAGE_SOURCES) await this.servePageFromSources();
    this.page.on("console", (msg) => {
      if (msg.type() !== "error") return;
      if (msg.text().startsWith("Failed to load resource")) this.failedLoads.push(msg.text());
      else this.errors.push(msg.text());
    });
    this.page.on("pageerror", (err) => this.errors.push(String(err)));
    await this.goto(address);
  }

  // The page as the build assembles it, with the program's own headers but
  // for the policy's hashes, which are those of the sources' scripts.
  async servePageFromSources() {
    const isPage = (url) => url.origin === this.origin && url.pathname === "/";
    await this.page.route(isPage, async (route) => {
      const served = await route.fetch();
      const { html, headers } = pageFromSources(served.headers(), PAGE_SOURCES);
      await route.fulfill({ response: served, body: html, headers });
    });
  }

  // Loads an address and waits for the page's first state to be drawn.
  async goto(address) {
    await this.page.goto(address);
    // A launch file sends the browser on to the page's address.
    if (address.startsWith("file:")) await this.page.waitForURL((url) => url.protocol === "http:");
    await this.page.waitForFunction(() => typeof state !== "undefined" && (state !== null || stopped));
  }

  // Selects items as the Disk view's boxes do, and redraws what shows the
  // selection. For tests of what the shell does with a selection.
  async select(...paths) {
    await this.page.evaluate((list) => {
      for (const p of list) selected.add(p);
      changed();
    }, paths);
  }

  // The request bodies the page sends to one route from now on.
  recordBodies(route) {
    const bodies = [];
    this.page.on("request", (req) => {
      if (new URL(req.url()).pathname === route) bodies.push(req.postDataJSON());
    });
    return bodies;
  }

  async noticeText() {
    const text = this.page.locator("#notice .notice-text");
    await text.waitFor();
    return text.textContent();
  }

  // Waits for the notice that says exactly `text`, and checks its look.
  async expectNotice(text, { bad = false } = {}) {
    const box = this.page.locator("#notice .notice");
    await box.filter({ hasText: text }).waitFor();
    assert.equal(await this.noticeText(), text);
    assert.equal(await box.evaluate((el) => el.classList.contains("bad")), bad, "error look");
  }

  // No console error, no uncaught exception, no policy violation so far.
  async assertClean() {
    const violations = this.page ? await this.page.evaluate(() => window.__violations || []) : [];
    assert.deepEqual(this.errors, [], "console errors");
    assert.deepEqual(violations, [], "Content-Security-Policy violations");
  }

  // Writes a screenshot under build/page-shots (or PELLARUND_SHOTS): the
  // whole page, or with `window` what the window shows (where bars fixed to
  // its edges sit where a person sees them).
  async shot(name, { window = false } = {}) {
    fs.mkdirSync(SHOTS, { recursive: true });
    const file = path.join(SHOTS, name + ".png");
    await this.page.evaluate(() => document.fonts.ready);
    // The page skips drawing what lies far out of view (the table's rows)
    // until it scrolls near; a picture of the whole page shows it all, as a
    // person scrolling down sees it.
    const all = window ? null : await this.page.evaluateHandle(() => {
      const style = document.createElement("style");
      style.textContent = "* { content-visibility: visible !important; }";
      return document.head.appendChild(style);
    });
    try {
      await this.page.screenshot({ path: file, fullPage: !window });
    } finally {
      if (all) await all.evaluate((style) => style.remove());
    }
    return file;
  }

  // axe-core's violations on the page as it is now, in a short form.
  async axe() {
    const loaded = await this.page.evaluate(() => typeof axe !== "undefined");
    if (!loaded) await this.page.evaluate(fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));
    const violations = await this.page.evaluate(async () => (await axe.run(document, { resultTypes: ["violations"] })).violations);
    return violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
  }

  // Stops the program (it never ends by itself).
  async stopServer() {
    const server = this.server;
    if (!server || server.exitCode !== null || server.signalCode !== null) return;
    const ended = new Promise((resolve) => server.once("exit", resolve));
    server.kill("SIGTERM");
    const hard = setTimeout(() => server.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(hard);
  }

  async close() {
    if (this.context) await this.context.close().catch(() => {});
    await this.stopServer();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

module.exports = { browserFile, startApp, FIXTURE_ITEMS, SHOTS, TIMEOUT, MB };
