// The Disk view's age and size controls, kept items and "Always ignore this
// folder", in headless Chromium on a real scan: the Disk view's fixture, with
// a keep marker in one node project and inside the yarn cache.
"use strict";
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp, MB } = require("./harness");
const { addDiskFixture, DISK_ITEMS } = require("./disk_fixture");

const file = browserFile(600000);
const T = file.options;
const KEPT = "kept by .pellarund-keep";
const KEPT_ITEMS = ["api/node_modules", ".cache/yarn"];

function setup(home) {
  addDiskFixture(home);
  fs.writeFileSync(path.join(home, "api", ".pellarund-keep"), "");
  fs.writeFileSync(path.join(home, ".cache/yarn", ".pellarund-keep"), "");
}

let app = null;
let starting = null;
async function freshPage() {
  if (!starting) starting = startApp(file.browser, { setup });
  app = await starting;
  await app.goto(app.url);
  await app.page.waitForSelector("#plan .plot");
}
after(() => app && app.close());

const ignoreFile = () => path.join(app.home, ".config/pellarund/ignore");
const itemRow = (rel) => app.page.locator("#rows tr.item", { has: app.page.locator(`[title="${app.path(rel)}"]`) });
// The paths the table's item rows show, and its group rows' ids.
const rowPaths = () => app.page.locator("#rows tr.item .path").allInnerTexts();
const groupIds = () => app.page.locator("#rows tr[data-group]").evaluateAll((rows) => rows.map((r) => r.dataset.group));

test("the age control narrows the table and the quick selection to what is older", T, async () => {
  await freshPage();
  const page = app.page;
  const stale = page.locator("#quick button").nth(1);
  assert.match(await stale.textContent(), /^Select unused for 30 days/);
  await page.uncheck("#f-small");
  await page.selectOption("#f-age", { label: "30 days" });
  // Only the pip cache was aged (60 days), and it is a group of one.
  assert.deepEqual(await rowPaths(), [app.path(DISK_ITEMS.stale)]);
  assert.match(await stale.textContent(), /^Select everything safe older than 30 days12\.0 MB$/);
  await stale.click();
  assert.match(await page.locator("#sel").textContent(), /^1 item selected, 12\.0 MB$/);
  await page.keyboard.press("Escape");

  // A new scan redraws the view; the age chosen stays and still applies.
  const next = await app.scan();
  await page.waitForFunction((at) => state.scan.scanned_at === at, next.scan.scanned_at);
  assert.equal(await page.inputValue("#f-age"), "30");
  assert.deepEqual(await rowPaths(), [app.path(DISK_ITEMS.stale)]);

  await page.selectOption("#f-age", { label: "90 days" });
  assert.equal(await page.locator("#rows").textContent(), "Nothing matches the filters.");
  assert.match(await stale.textContent(), /^Select everything safe older than 90 days/);
  assert.equal(await stale.isDisabled(), true);
  await page.selectOption("#f-age", { label: "any" });
  assert.match(await stale.textContent(), /^Select unused for 30 days/);
  await app.assertClean();
});

test("the size control shows only items of at least the size; a plot press clears it", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  const items = (await app.state()).scan.items;
  const want = new Set(items.filter((it) => it.bytes >= 10 * MB).map((it) => it.id));
  assert.ok(want.size >= 2 && want.size < new Set(items.map((it) => it.id)).size, "the fixture has both sides");
  await page.selectOption("#f-size", { label: "10 MB" });
  assert.deepEqual(new Set(await groupIds()), want);
  await page.selectOption("#f-size", { label: "1 GB" });
  assert.equal(await page.locator("#rows").textContent(), "Nothing matches the filters.");

  await page.locator("#plan button.plot").first().click();
  assert.deepEqual([await page.inputValue("#f-size"), await page.inputValue("#f-age")], ["0", "0"]);
  assert.notEqual(await page.locator("#rows").textContent(), "Nothing matches the filters.");
});

test("kept items show their reason and offer no checkbox; their group selects the rest", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  const items = (await app.state()).scan.items;
  for (const rel of KEPT_ITEMS) {
    const it = items.find((i) => i.path === app.path(rel));
    assert.deepEqual([it.held_back, it.cleanable], [KEPT, false], rel);
  }
  const nodeModules = items.find((i) => i.path === app.path("web/node_modules")).id;
  await page.locator(`#rows tr.group[data-group="${nodeModules}"] button.disclose`).click();
  for (const rel of KEPT_ITEMS) {
    const row = itemRow(rel);
    assert.equal(await row.locator(".held").textContent(), KEPT, rel);
    assert.equal(await row.locator("input[type=checkbox]").count(), 0, rel);
    // Kept, not the verdict of what the user chose to keep.
    assert.deepEqual(await row.locator(".chip").allTextContents(), ["Kept"], rel);
  }
  // Without the Verdict column a kept row shows its reason under its name,
  // and no verdict beside it.
  await page.setViewportSize({ width: 880, height: 800 });
  for (const rel of KEPT_ITEMS) {
    const inView = await itemRow(rel).locator(".chip, .held").evaluateAll((els) =>
      els.filter((el) => el.checkVisibility()).map((el) => el.textContent));
    assert.deepEqual(inView, [KEPT], rel);
  }
  await page.setViewportSize({ width: 1200, height: 800 });
  assert.deepEqual(await itemRow("web/node_modules").locator(".c-verdict .chip").allTextContents(), ["Downloads again"]);
  assert.equal(await itemRow("web/node_modules").locator("input[type=checkbox]").isEnabled(), true);
  await itemRow(".cache/yarn").locator("button.disclose").click();
  assert.match(await page.locator("#rows tr.detail-row .facts").innerText(), /Held back\s+kept by \.pellarund-keep/);

  // Everything safe never takes a kept item.
  await page.locator("#quick button").first().click();
  const sent = await page.evaluate(() => [...selected]);
  for (const rel of KEPT_ITEMS) assert.ok(!sent.includes(app.path(rel)), rel);
  await app.assertClean();
});

test("axe finds nothing with the controls set, kept items and details open, light and dark, three widths", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  await page.selectOption("#f-size", { label: "10 MB" });
  await page.selectOption("#f-size", { label: "any" });
  await itemRow(".cache/yarn").locator("button.disclose").click();
  for (const mode of ["light", "dark"]) {
    if ((await page.evaluate(() => document.documentElement.getAttribute("data-mode") === "dark")) !== (mode === "dark")) {
      await page.click("#mode");
    }
    for (const width of [1400, 1200, 880, 600]) {
      await page.setViewportSize({ width, height: 900 });
      await app.shot(`disk-filters-${mode}-${width}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
      assert.deepEqual(await overlaps(page, ".found-head h2, .filters > label, .filters .limit, .filters > input"), [], `${mode} ${width}`);
      assert.deepEqual(await app.axe(), [], `${mode} ${width}`);
    }
  }
  await app.assertClean();
});

// The pairs of the selected elements whose boxes, or the text in them,
// overlap: controls that wrap must never sit on one another.
function overlaps(page, selector) {
  return page.evaluate((selector) => {
    const box = (el) => {
      const own = el.getBoundingClientRect();
      if (el.tagName === "INPUT") return own;
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = range.getBoundingClientRect();
      return { left: Math.min(own.left, text.left), right: Math.max(own.right, text.right),
        top: Math.min(own.top, text.top), bottom: Math.max(own.bottom, text.bottom) };
    };
    const els = [...document.querySelectorAll(selector)].map((el) => [el.textContent.trim() || el.id, box(el)]);
    const found = [];
    for (let i = 0; i < els.length; i++) {
      for (let j = i + 1; j < els.length; j++) {
        const [a, b] = [els[i][1], els[j][1]];
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) found.push(els[i][0] + " / " + els[j][0]);
      }
    }
    return found;
  }, selector);
}

// Last: it writes the ignore file this file's program reads.
test("Always ignore this folder: cancel writes nothing; confirm appends the path, hides it and counts it", T, async () => {
  await freshPage();
  const page = app.page;
  const hub = app.path("hub");
  const note = page.locator("#ignore-note");
  assert.equal(await note.textContent(), `No folders are ignored. Edit the list in ${ignoreFile()}.`);
  const open = async () => {
    await itemRow("hub").locator("button.disclose").click();
    await page.locator("#rows tr.detail-row").getByRole("button", { name: "Always ignore this folder" }).click();
    await page.waitForSelector("#dlg[open]");
  };
  await open();
  assert.equal(await page.locator("#d-title").textContent(), "Always ignore this folder");
  assert.equal(await page.locator("#d-meta").textContent(), hub);
  assert.ok((await page.locator("#d-body").textContent()).includes(ignoreFile()), "the dialog names the file");
  await app.shot("disk-filters-ignore-dialog");
  assert.deepEqual(await app.axe(), []);
  await page.locator("#d-no").click();
  assert.equal(fs.existsSync(ignoreFile()), false);

  await page.locator("#rows tr.detail-row").getByRole("button", { name: "Always ignore this folder" }).click();
  await page.waitForSelector("#dlg[open]");
  await page.locator("#d-yes").click();
  await page.waitForFunction(() => document.getElementById("ignore-note").textContent.startsWith("1 folder"));
  assert.equal(await note.textContent(), `1 folder is ignored by every scan. Edit the list in ${ignoreFile()}.`);
  assert.ok(fs.readFileSync(ignoreFile(), "utf8").split("\n").includes(hub), "the file holds the path");
  assert.equal(await itemRow("hub").count(), 0);
  assert.equal(await page.locator(`#plan [title^="Hugging Face"]`).count(), 0);
  assert.equal((await app.state()).ignore_patterns, 1);

  // The next scan leaves it out, and the page shows that scan whole.
  await app.scan();
  assert.equal((await app.state()).scan.items.some((it) => it.path === hub), false);
  await app.goto(app.url);
  await page.waitForSelector("#plan .plot");
  assert.equal(await note.textContent(), `1 folder is ignored by every scan. Edit the list in ${ignoreFile()}.`);
  await app.assertClean();
});
