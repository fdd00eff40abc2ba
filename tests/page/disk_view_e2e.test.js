// The Disk view in headless Chromium on a real scan of a home folder with 15
// groups: plot plan, table, details, quick selections, accessibility.
"use strict";
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp } = require("./harness");
const { addDiskFixture, DISK_ITEMS, PYCACHE_PROJECTS } = require("./disk_fixture");

const file = browserFile(600000);
const T = file.options;
// One program and scan for the whole file, started by the first test that
// runs; each test then loads the page afresh.
let app = null;
let starting = null;
async function freshPage() {
  if (!starting) starting = startApp(file.browser, { setup: addDiskFixture });
  app = await starting;
  await app.goto(app.url);
  await app.page.waitForSelector("#plan .plot");
}
after(() => app && app.close());

const selText = () => app.page.locator("#sel").textContent();
const groupRow = (id) => app.page.locator(`#rows tr[data-group="${id}"]`).first();

function scanItems() {
  return app.state().then((s) => s.scan.items);
}

async function idOf(relative) {
  const items = await scanItems();
  const item = items.find((it) => it.path === app.path(relative));
  assert.ok(item, relative + " is an item of the scan");
  return item.id;
}

test("the fixture's scan has 15 groups, all on one drive", T, async () => {
  await freshPage();
  const ids = new Set((await scanItems()).map((it) => it.id));
  assert.equal(ids.size, 15, "groups: " + [...ids].join(", "));
  assert.equal(await app.page.locator(".drives").count(), 0, "no drive switch");
  assert.match(await app.page.locator("#c-clean").textContent(), /^\d+(\.\d)? [KMG]B$/);
});

// A table redraw draws at once the rows that show in the window, down to
// its foot, and no more; the rest follow a frame later, as a full redraw
// draws them.
test("a table redraw fills the window to its foot at once, and the rest of its rows follow", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  const rows = () => page.evaluate(() => [...document.querySelectorAll("#rows tr")].map((tr) => tr.getAttribute("data-group")));
  const whole = await rows();
  const first = await page.evaluate(() => {
    // The table's top halfway down the window.
    scrollBy(0, document.getElementById("rows").getBoundingClientRect().top - innerHeight / 2);
    renderTable();
    const body = document.getElementById("rows");
    return { rows: body.children.length, bottom: body.lastElementChild.getBoundingClientRect().bottom, high: innerHeight };
  });
  assert.ok(first.bottom >= first.high, `the first ${first.rows} rows end at ${first.bottom} px, the window at ${first.high} px`);
  assert.ok(first.rows < whole.length, `the first frame held ${first.rows} of ${whole.length} rows`);
  await page.waitForFunction((n) => document.querySelectorAll("#rows tr").length === n, whole.length);
  assert.deepEqual(await rows(), whole);
});

test("15 groups give 12 plots and one block for the other 3", T, async () => {
  await freshPage();
  assert.equal(await app.page.locator("#plan button.plot").count(), 12);
  const rest = app.page.locator("#plan .plot.rest");
  assert.equal(await rest.count(), 1);
  assert.match(await rest.getAttribute("title"), /^Everything else, 3 tools, \d/);
  const label = await app.page.locator("#plan button.plot").first().getAttribute("aria-label");
  assert.match(label, /^.+, \d+(\.\d)? [KMG]B, (Rebuilds itself|Downloads again|Not verified|Your data|Mixed)\. Show in the list$/);
});

test("a plot press clears the filters, opens its group and brings it into view", T, async () => {
  await freshPage();
  const page = app.page;
  const id = await idOf(DISK_ITEMS.pycache);
  await page.fill("#f-text", "nothing is called like this");
  await page.check("#f-clean");
  assert.equal(await page.locator("#rows").textContent(), "Nothing matches the filters.");
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator(`#plan button.plot[data-key="p:${id}"]`).click();
  assert.equal(await page.inputValue("#f-text"), "");
  assert.equal(await page.isChecked("#f-clean"), false);
  assert.equal(await page.isChecked("#f-small"), false);
  const row = groupRow(id);
  assert.equal(await row.locator("button.disclose").getAttribute("aria-expanded"), "true");
  await page.waitForFunction((key) => {
    const tr = [...document.querySelectorAll("#rows tr[data-group]")].find((r) => r.getAttribute("data-group") === key);
    const box = tr.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  }, id);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains("disclose")), true);
});

test("a group of 301: 300 child rows, one more row, and its box selects all 301", T, async () => {
  await freshPage();
  const page = app.page;
  const id = await idOf(DISK_ITEMS.pycache);
  await page.uncheck("#f-small");
  const row = groupRow(id);
  await row.locator("button.disclose").click();
  assert.equal(await page.locator("#rows tr.child").count(), 300);
  const items = (await scanItems()).filter((it) => it.id === id);
  assert.equal(items.length, PYCACHE_PROJECTS);
  const last = await page.evaluate((bytes) => human(bytes), items[items.length - 1].bytes);
  assert.equal(await page.locator("#rows tr.more").textContent(), `1 more, ${last}. The group checkbox selects them too.`);

  await row.locator("input[type=checkbox]").check();
  assert.match(await selText(), /^301 items selected, /);
  await page.locator("#rows tr.child input[type=checkbox]").first().uncheck();
  const box = row.locator("input[type=checkbox]");
  assert.equal(await box.evaluate((el) => el.indeterminate && !el.checked), true, "half-ticked");
  assert.match(await selText(), /^300 items selected, /);
  await box.check();
  assert.match(await selText(), /^301 items selected, /);
});

// A disclosure redraws only the rows it opens or closes; the table must end
// up row for row as a full redraw draws it, with the focus kept.
test("opening and closing groups and details in place leaves the table as a full redraw draws it", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  // "in-view" marks the rows a redraw laid out with its first frame, which
  // differ with the window's scroll, not what the table shows.
  const rows = () => page.evaluate(() => [...document.querySelectorAll("#rows tr")].map((tr) =>
    [tr.className.replace(/ ?\bin-view\b/, ""), tr.getAttribute("data-group"), tr.textContent,
      [...tr.querySelectorAll("input")].map((box) => `${box.checked}${box.indeterminate}`).join()].join("|")));
  const pycache = groupRow(await idOf(DISK_ITEMS.pycache));
  const nodeModules = groupRow(await idOf("web/node_modules"));
  const disclose = (row) => row.locator("button.disclose").first();
  const childOf = (rel) => page.locator("#rows tr.child", { has: page.locator(`[title="${app.path(rel)}"]`) });
  const steps = [
    ["open the 301", () => disclose(pycache).click()],
    ["a child's details", () => disclose(childOf(DISK_ITEMS.pycache)).click()],
    ["open node_modules", () => disclose(nodeModules).click()],
    ["a child's details there", () => disclose(childOf("web/node_modules")).click()],
    ["a top-level item's details", () => disclose(page.locator("#rows tr.item:not(.child)").first()).click()],
    ["close the 301 with a detail open", () => disclose(pycache).click()],
    ["close a child's details", () => disclose(childOf("web/node_modules")).click()],
    ["close the last group", () => disclose(nodeModules).click()],
  ];
  for (const [what, act] of steps) {
    await act();
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("disclose")), true, what + ": focus");
    const inPlace = await rows();
    await page.evaluate(() => renderTable());
    assert.deepEqual(inPlace, await rows(), what);
  }
  await app.assertClean();
});

test("details: packages, an orphaned environment, its source and Show in folder", T, async () => {
  await freshPage();
  const page = app.page;
  const orphan = app.path(DISK_ITEMS.orphan);
  await page.uncheck("#f-small");
  const row = page.locator("#rows tr.item", { has: page.locator(`[title="${orphan}"]`) });
  assert.equal(await row.locator(".orphaned").textContent(), "Orphaned");
  await row.locator("button.disclose").click();
  const card = page.locator("#rows tr.detail-row article.page");
  const facts = await card.locator(".facts").innerText();
  assert.ok(facts.includes(app.path("gone") + " (no longer exists)"), facts);
  assert.match(facts, /Source\s+https:\/\//);
  const torch = card.locator(".pkgs tbody tr").first();
  assert.deepEqual(await torch.locator("td").allInnerTexts(), ["torch", "2.3.1", "100 MB", "same version in 1 other env"]);

  const shared = page.locator("section.block", { has: page.getByRole("heading", { name: "Installed more than once" }) });
  assert.equal(await shared.locator("li").count(), 1);
  assert.deepEqual(await shared.locator("li span").allInnerTexts(), ["torch 2.3.1", "2 envs, 200 MB"]);
  assert.equal(await shared.getByRole("link", { name: "How uv caches" }).count(), 1);

  const [request, response] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith("/api/reveal")),
    page.waitForResponse((r) => r.url().endsWith("/api/reveal")),
    card.getByRole("button", { name: "Show in folder" }).click(),
  ]);
  assert.deepEqual(request.postDataJSON(), { path: orphan });
  assert.equal(response.status(), 204);
  assert.equal(await page.locator("#notice .notice.bad").count(), 0);
});

test("quick selections select and unselect", T, async () => {
  await freshPage();
  const page = app.page;
  const safe = page.locator("#quick button").nth(0);
  const stale = page.locator("#quick button").nth(1);
  const cleanable = (await scanItems()).filter((it) => it.cleanable).length;
  assert.match(await safe.textContent(), /^Select everything safe\d/);
  assert.equal(await page.locator("#quick-note").textContent(), "Or tick what you want in the list below.");

  await safe.click();
  assert.match(await selText(), new RegExp(`^${cleanable} items selected, `));
  assert.equal(await safe.getAttribute("aria-pressed"), "true");
  assert.match(await safe.textContent(), /^Unselect everything safe/);
  assert.equal(await page.locator("#quick-note").textContent(), "Press Esc to clear the selection.");
  await safe.click();
  assert.equal(await page.locator("#selbar").isHidden(), true);

  await stale.click();
  assert.match(await selText(), /^1 item selected, 12\.0 MB$/);
  assert.equal(await stale.getAttribute("aria-pressed"), "true");
  assert.equal(await safe.getAttribute("aria-pressed"), "false");
  await stale.click();
  assert.equal(await page.locator("#selbar").isHidden(), true);
  await app.assertClean();
});

test("axe finds nothing with groups and details open, light and dark, wide and narrow", T, async () => {
  await freshPage();
  const page = app.page;
  await page.uncheck("#f-small");
  const nodeModules = await idOf("web/node_modules");
  await groupRow(nodeModules).locator("button.disclose").click();
  for (const rel of [DISK_ITEMS.orphan, "py/.venv"]) {
    await page.locator("#rows tr.item", { has: page.locator(`[title="${app.path(rel)}"]`) }).locator("button.disclose").click();
  }
  await page.locator("#quick button").nth(1).click();
  for (const mode of ["light", "dark"]) {
    if ((await page.evaluate(() => document.documentElement.getAttribute("data-mode") === "dark")) !== (mode === "dark")) {
      await page.click("#mode");
    }
    for (const width of [1200, 600]) {
      await page.setViewportSize({ width, height: 900 });
      // The plan follows the new width before anything is judged.
      await page.waitForFunction(() => {
        const plan = document.getElementById("plan");
        const right = Math.max(...[...plan.children].map((t) => t.offsetLeft + t.offsetWidth));
        return Math.abs(right - plan.clientWidth) <= 1;
      });
      await app.shot(`disk-view-${mode}-${width}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
      assert.doesNotMatch(await page.locator("#disk-body").innerText(), /\b(null|undefined|NaN)\b/);
      assert.deepEqual(await app.axe(), [], `${mode} ${width}`);
    }
  }
  await app.assertClean();
});

test("a scan that found nothing shows a short note, not an empty plan", T, async () => {
  const emptyHome = (home) => {
    for (const name of fs.readdirSync(home)) fs.rmSync(path.join(home, name), { recursive: true, force: true });
  };
  const bare = await startApp(file.browser, { setup: emptyHome, width: 880 });
  try {
    assert.deepEqual((await bare.state()).scan.items || [], []);
    const note = bare.page.locator(".plan-empty");
    await note.waitFor();
    assert.equal(await bare.page.locator("#plan").count(), 0);
    assert.equal(await bare.page.locator(".legend").count(), 0);
    assert.ok((await note.boundingBox()).height < 100, "the note is one short line");
    await bare.shot("disk-nothing-found-880");
    assert.deepEqual(await bare.axe(), []);
    await bare.assertClean();
  } finally {
    await bare.close();
  }
});
