// The page when things go wrong or get odd: the program gone, no token, a
// failed scan, reloads, Escape, hostile folder names and answers the page
// does not expect, and how long notices stay.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp } = require("./harness");
const { readable } = require("../../src/server/page/lib.js");

const file = browserFile(300000);
const T = file.options;
const STOPPED = "Pellarund stopped answering. Close this window and open the app again.";


test("the program gone: the banner, and polling goes on; no token in the address: the stopped-answering notice, and polling ends", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    await app.stopServer();
    await page.getByRole("alert").filter({ hasText: "pellarund has stopped. Start it again to go on." }).waitFor();
    // The page goes on asking, to notice the program's return.
    await page.waitForRequest((req) => req.url().includes("/api/state"));

    // The same page address without its fragment, on a running program:
    // it refuses the page, which then asks nothing more.
    await app.startServer();
    await app.goto(app.origin + "/");
    await app.expectNotice(STOPPED, { bad: true });
    assert.ok(app.failedLoads.some((line) => line.includes("403")), app.failedLoads.join("\n"));
    let asked = 0;
    page.on("request", (req) => (asked += req.url().includes("/api/state")));
    await page.evaluate(() => refresh());
    assert.equal(asked, 0);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("a failed scan: the notice comes back after Dismiss, and Try again scans", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    fs.writeFileSync(path.join(app.data, "pellarund", "last-scan.json"), "{ not json");
    const state = await app.state();
    assert.notEqual(state.scan_error, "");
    await app.open(file.browser);
    const { page } = app;
    const text = "The scan failed: " + state.scan_error;
    await app.expectNotice(text, { bad: true });
    await page.locator("#notice").getByRole("button", { name: "Dismiss" }).click();
    await page.locator("#notice").waitFor({ state: "hidden" });
    await app.expectNotice(text, { bad: true }); // at the next refresh
    await page.locator("#notice").getByRole("button", { name: "Try again" }).click();
    await app.waitForState((s) => !s.scanning && s.scan && s.scan_error === "", "the scan");
    await page.locator("#scan", { hasText: "Scan again" }).waitFor();
    await page.locator("#notice").waitFor({ state: "hidden" });
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("views live in the address: a reload stays on the Quarantine tab with its token", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    await app.api("/api/clean", { paths: [app.path("npm")] });
    await app.open(file.browser);
    const { page } = app;
    await page.getByRole("tab", { name: "Quarantine (1)" }).click();
    assert.equal(new URL(page.url()).search, "?view=quar");
    assert.equal(new URL(page.url()).hash, "#" + app.token);
    await page.reload();
    await page.waitForFunction(() => state !== null);
    assert.equal(await page.getByRole("tab", { name: "Quarantine (1)" }).getAttribute("aria-selected"), "true");
    assert.ok(await page.locator("#quar").isVisible());
    assert.ok(await page.locator("#disk").isHidden());
    assert.equal(await page.locator("#qbody tbody tr").count(), 1);

    // The mark goes back to the Disk view and keeps the token.
    await page.getByRole("link", { name: "Pellarund, back to the disk view" }).click();
    assert.equal(new URL(page.url()).search, "?view=disk");
    assert.equal(new URL(page.url()).hash, "#" + app.token);
    assert.ok(await page.locator("#disk").isVisible());

    // Arrow keys move between the tabs.
    await page.getByRole("tab", { name: "Disk" }).focus();
    await page.keyboard.press("ArrowRight");
    assert.ok(await page.locator("#quar").isVisible());
    assert.equal(await page.evaluate(() => document.activeElement.id), "t-quar");
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("Escape clears the selection, but not from a text field, a checkbox or the dialog", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const bar = page.locator("#selbar");
    await app.select(app.path("pip"));
    await bar.waitFor();

    await page.getByRole("radio", { name: "Folders" }).click();
    await page.getByLabel("Folders to search, separated by semicolons").press("Escape");
    assert.ok(await bar.isVisible(), "Escape in the folders field");

    await page.locator('#disk-body input[type="checkbox"]:not([disabled])').first().focus();
    await page.keyboard.press("Escape");
    assert.ok(await bar.isVisible(), "Escape on a checkbox");

    await page.getByRole("button", { name: "Move to quarantine" }).click();
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "hidden" });
    assert.ok(await bar.isVisible(), "Escape closing the dialog");
    assert.ok(fs.existsSync(app.path("pip")), "Escape answers the dialog with no");

    await page.locator("#mode").focus();
    await page.keyboard.press("Escape");
    await bar.waitFor({ state: "hidden" });
    assert.equal(await page.evaluate(() => selected.size), 0);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

// Folder names a person can make, each holding a node project's node_modules.
const HOSTILE = [
  '<img src=x onerror="window.pwned=1">',
  "\"quoted\" & 'single' `back`",
  "line\nbreak",
  "\u202Eevil\u202C.txt \u200F\u05D0",
  "x".repeat(200),
];

test("names with markup, quotes, newlines, bidirectional marks and long segments stay text", T, async () => {
  const app = await startApp(file.browser, {
    setup: (home) => {
      for (const name of HOSTILE) {
        fs.mkdirSync(path.join(home, "odd", name, "node_modules", "pkg"), { recursive: true });
        fs.writeFileSync(path.join(home, "odd", name, "package-lock.json"), "{}");
        fs.writeFileSync(path.join(home, "odd", name, "node_modules", "pkg", "index.js"), "1");
      }
    },
  });
  const { page } = app;
  try {
    const paths = HOSTILE.map((name) => path.join(app.home, "odd", name, "node_modules"));
    const cleanable = new Set((await app.state()).scan.items.filter((i) => i.cleanable).map((i) => i.path));
    for (const p of paths) assert.ok(cleanable.has(p), JSON.stringify(p));
    await app.select(...paths);
    await page.getByRole("button", { name: "Move to quarantine" }).click();
    await page.getByRole("dialog").waitFor();
    const shownPaths = paths.map(readable).sort();
    assert.deepEqual((await page.locator("#d-body li .path").allTextContents()).sort(), shownPaths);
    await page.locator("#d-yes").click();
    await page.locator("#notice .notice-text", { hasText: "Moved " }).waitFor();

    await page.getByRole("tab", { name: "Quarantine (5)" }).click();
    const shown = await page.locator("#qbody tbody .path").evaluateAll((els) => els.map((el) => [el.textContent, el.title]));
    assert.deepEqual(shown.map(([text]) => text).sort(), shownPaths);
    assert.ok(shownPaths.some((p) => p.includes("<U+202E>evil<U+202C>.txt")) && shownPaths.some((p) => p.includes("line\u240Abreak")));
    for (const [text, title] of shown) assert.equal(title, text);
    await app.shot("hostile-names-quarantine");

    const markup = paths[0];
    await page.locator("#qbody tbody tr", { hasText: "<img" }).getByRole("button", { name: /^Restore/ }).click();
    await page.locator("#notice .notice-text", { hasText: "Put back " }).waitFor();
    assert.equal(await page.locator("#notice .notice-text").textContent(), `Put back ${markup}.`);
    assert.equal(await page.evaluate(() => document.images.length), 1, "no image but the mark");
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("answers the page does not expect never break it", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    await app.select(app.path("pip"));
    const move = page.getByRole("button", { name: "Move to quarantine" });

    await page.route("**/api/plan", (route) => route.fulfill({ status: 400, body: "" }));
    await move.click();
    await app.expectNotice("Bad Request", { bad: true });

    await page.route("**/api/plan", (route) => route.fulfill({ status: 409, body: "  wait for the scan to finish\n" }));
    await move.click();
    await app.expectNotice("wait for the scan to finish", { bad: true });

    await page.route("**/api/plan", (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<html>oops</html>" }));
    await move.click();
    await app.expectNotice("Pellarund sent an answer the page cannot read.", { bad: true });

    await page.route("**/api/plan", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "[]" }));
    await move.click();
    await page.locator("#notice .notice-text", { hasText: "Nothing selected is old enough to move yet." }).waitFor();
    await page.unroute("**/api/plan");

    // While a scan runs only the scan button changes: busy, counting folders.
    const last = await app.state();
    await page.route("**/api/state", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ...last, scanning: true, dirs: 12345 }) }));
    await page.evaluate(() => refresh());
    const scan = page.locator("#scan");
    await scan.filter({ hasText: "Reading 12,345 folders" }).waitFor();
    assert.equal(await scan.getAttribute("aria-disabled"), "true");
    assert.equal(await scan.getAttribute("aria-busy"), "true");

    // A state without a scan (nor drives, nor quarantine): the start card.
    await page.route("**/api/state", (route) => route.fulfill({ status: 200, contentType: "application/json", body: '{"scanning":false,"scan_error":""}' }));
    await page.evaluate(() => refresh());
    await page.locator("#scan", { hasText: /^Scan$/ }).waitFor();
    assert.ok(await page.locator("#selbar").isHidden());
    assert.equal(await page.getByRole("tab", { name: "Quarantine" }).textContent(), "Quarantine");

    // A state that is not JSON: the page says so and stops asking.
    await page.route("**/api/state", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "<html>" }));
    await page.evaluate(() => refresh());
    await app.expectNotice(STOPPED, { bad: true });
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("a poll sends back the state's ETag: 304 keeps the state unread and counts as a live server; no ETag, no condition", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const body = JSON.stringify(await app.state());
    let tag = null; // the ETag the faked server sends with a full state
    const sent = []; // If-None-Match of each state request
    await page.route("**/api/state", (route) => {
      const condition = route.request().headers()["if-none-match"];
      sent.push(condition);
      if (tag && condition === tag) return route.fulfill({ status: 304, headers: { ETag: tag, "Cache-Control": "no-store" } });
      const headers = { "Cache-Control": "no-store", ...(tag ? { ETag: tag } : {}) };
      return route.fulfill({ status: 200, contentType: "application/json", headers, body });
    });
    const poll = async () => {
      await page.evaluate(() => refresh());
      return sent.pop();
    };

    // A server that sends no ETag is asked without a condition, every time.
    await poll();
    assert.equal(await poll(), undefined);

    // With one, the next poll sends it back, and 304 leaves the state held
    // as it was: the same object, not read again.
    tag = '"state-1"';
    assert.equal(await poll(), undefined);
    await page.evaluate(() => (window.__stateBefore = state));
    assert.equal(await poll(), tag);
    assert.ok(await page.evaluate(() => state === window.__stateBefore));

    // 304 is an answer: the banner of a server that could not be reached goes.
    await page.evaluate(() => serverDown(true));
    assert.equal(await page.getByRole("alert").isVisible(), true);
    assert.equal(await poll(), tag);
    assert.equal(await page.getByRole("alert").isVisible(), false);
    assert.ok(await page.evaluate(() => state === window.__stateBefore));

    // A full render asked for (as after an action) takes the whole state.
    await page.evaluate(() => (lastKey = ""));
    assert.equal(await poll(), undefined);
    assert.ok(await page.evaluate(() => state !== window.__stateBefore && state.scan.items.length > 0));

    // A new state with a new tag replaces the held one.
    tag = '"state-2"';
    assert.equal(await poll(), '"state-1"');
    assert.equal(await poll(), tag);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("a good notice stays 9 s, 20 s with an action; a bad one until dismissed", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    // A paused clock moves only when the test says so.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const area = page.locator("#notice");
    const cases = [
      [() => notice("plain"), 9000],
      [() => notice("with action", false, { label: "Undo", run() {} }), 20000],
    ];
    for (const [show, life] of cases) {
      await page.evaluate(show);
      await page.clock.runFor(life - 100);
      assert.ok(await area.isVisible(), "still there before " + life);
      await page.clock.runFor(200);
      await area.waitFor({ state: "hidden" });
    }
    await page.evaluate(() => notice("bad", true));
    await page.clock.runFor(120000);
    assert.ok(await area.isVisible());
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("links to the web go through the program, and the page never navigates away", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const opens = [];
    page.on("request", (req) => new URL(req.url()).pathname === "/api/open" && opens.push(req.postDataJSON()));
    await page.evaluate(() => $("disk-body").append(h("p", null, h("a", { href: "https://example.invalid/docs?a=1", target: "_blank", rel: "noopener" }, h("span", null, "a link")))));
    const before = page.url();
    await page.getByText("a link").click();
    await app.expectNotice("not a known source link", { bad: true });
    assert.deepEqual(opens, [{ url: "https://example.invalid/docs?a=1" }]);
    assert.equal(page.url(), before);
    assert.equal(app.context.pages().length, 1, "no window opened");
    await app.assertClean();
  } finally {
    await app.close();
  }
});
