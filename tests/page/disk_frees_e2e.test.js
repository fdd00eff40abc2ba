// What a removal frees and the same model held twice, in headless Chromium on
// a real scan: a cache whose file is hard-linked from outside it, and one
// 100 MiB model file kept by Ollama and by the Hugging Face cache.
"use strict";
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp, MB } = require("./harness");
const { human } = require("../../src/server/page/lib.js");

const file = browserFile(600000);
const T = file.options;

// Above the 100 MB a file needs to count as a model copy; whole pages, so
// its allocation is its length.
const MODEL = Buffer.alloc(100 * MB, 0x5a);
const DIGEST = crypto.createHash("sha256").update(MODEL).digest("hex");
const OLLAMA_BLOB = `.ollama/models/blobs/sha256-${DIGEST}`;
const HF_BLOB = `.cache/huggingface/hub/models--acme--tiny/blobs/${DIGEST}`;
// The pip cache's one file gets a second name outside every item.
const PIP_BLOB = ".cache/pip/http/blob";

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

function addFixture(home) {
  const at = (rel) => path.join(home, rel);
  fs.mkdirSync(at("backup"), { recursive: true });
  fs.linkSync(at(PIP_BLOB), at("backup/pip-blob"));
  write(at(OLLAMA_BLOB), MODEL);
  write(at(".ollama/models/manifests/registry.ollama.ai/library/tiny/latest"),
    JSON.stringify({ layers: [{ digest: "sha256:" + DIGEST }] }));
  write(at(HF_BLOB), MODEL);
}

// One program and scan for the file; each test loads the page afresh.
let app = null;
let starting = null;
async function freshPage() {
  if (!starting) starting = startApp(file.browser, { setup: addFixture });
  app = await starting;
  await app.goto(app.url);
  await app.page.waitForSelector("#plan .plot");
}
after(() => app && app.close());

const itemRow = (p) => app.page.locator("#rows tr.item", { has: app.page.locator(`[title="${p}"]`) });

test("a cache whose file is linked from elsewhere frees 0 B: table, details, figure, quick selection", T, async () => {
  await freshPage();
  const { page } = app;
  const scan = (await app.state()).scan;
  const pip = scan.items.find((it) => it.path === app.path("pip"));
  assert.equal(pip.frees, 0, "the scan counts the pip cache as freeing nothing");
  const clean = scan.items.filter((it) => it.cleanable);
  const cleanBytes = clean.reduce((n, it) => n + it.bytes, 0);
  assert.equal(scan.cleanable_frees, cleanBytes - pip.bytes);

  assert.equal(await page.locator("#c-clean").textContent(), human(scan.cleanable_frees), "the figure is what a move frees");
  assert.equal(await page.locator("#c-frees").textContent(),
    `Cleanable folders hold ${human(cleanBytes)}; part of it is also linked from elsewhere and stays on the disk.`);
  assert.equal(await page.locator("#quick button").first().locator(".pick-size").textContent(),
    `${human(cleanBytes)}, frees ${human(scan.cleanable_frees)}`);

  const row = itemRow(app.path("pip"));
  assert.equal(await row.locator("td.c-size .frees").textContent(), "frees 0 B");
  assert.equal(await itemRow(app.path("npm")).locator(".frees").count(), 0, "no second line where nothing differs");
  await row.locator("button.disclose").click();
  assert.equal(await page.locator("#rows .detail-row .frees-why").textContent(),
    `Removing it frees 0 B, not ${human(pip.bytes)}: its files are also linked from elsewhere.`);
  await app.assertClean();
});

test("the move dialog gives both figures when they differ", T, async () => {
  await freshPage();
  const { page } = app;
  const bytesOf = (items, key) => items.find((it) => it.path === app.path(key)).bytes;
  const items = (await app.state()).scan.items;
  const npm = human(bytesOf(items, "npm"));
  const total = human(bytesOf(items, "pip") + bytesOf(items, "npm"));
  await app.select(app.path("pip"), app.path("npm"));
  await page.getByRole("button", { name: "Move to quarantine" }).click();
  await page.getByRole("dialog").waitFor();
  assert.equal(await page.locator("#d-meta").textContent(), `2 items, ${total}, frees ${npm}`);
  assert.equal(await page.locator("#d-body .frees-why").textContent(),
    `Removing them frees ${npm}, not ${total}: some of their files are also linked from elsewhere.`);
  assert.deepEqual(await page.locator("#d-body li .frees").allTextContents(), ["frees 0 B"]);
  assert.equal(await page.locator("#d-yes").textContent(), `Move ${total}`);
  await app.shot("frees-dialog-light-1200", { window: true });
  assert.deepEqual(await app.axe(), []);
  await page.getByRole("button", { name: "Cancel" }).click();
  await app.assertClean();
});

test("the card names each copy, what keeping one frees and each tool's own command", T, async () => {
  await freshPage();
  const { page } = app;
  const card = page.getByRole("region", { name: "Held more than once" });
  await card.waitFor();
  assert.equal(await card.locator(".dupe-line").textContent(), "100 MB in 2 copies; keeping one frees 100 MB");
  const copies = (await card.locator(".dupe li").allInnerTexts()).map((t) => t.replace(/\s+/g, " ").trim()).sort();
  assert.deepEqual(copies, [
    `Hugging Face model cache (acme/tiny) ${app.path(HF_BLOB)}`,
    `Ollama models (tiny:latest) ${app.path(OLLAMA_BLOB)}`,
  ]);
  assert.match(await card.innerText(), /Nothing is moved for these: remove a model through the tool that holds it/);
  const how = (await card.locator(".dupe-how").textContent()).replace(/^Remove with: /, "").split("; ").sort();
  assert.deepEqual(how, ["Hugging Face model cache: huggingface-cli delete-cache", "Ollama models: ollama rm"]);
  assert.equal(await card.locator("text=compared by that name").count(), 1, "both copies were compared by name");

  // Details open, so the pictures show every new line at once.
  await itemRow(app.path("pip")).locator("button.disclose").click();
  for (const mode of ["light", "dark"]) {
    if ((await page.evaluate(() => document.documentElement.getAttribute("data-mode") === "dark")) !== (mode === "dark")) {
      await page.click("#mode");
    }
    for (const width of [1200, 880, 600]) {
      await page.setViewportSize({ width, height: 900 });
      await app.shot(`frees-${mode}-${width}`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scrolling");
      assert.doesNotMatch(await page.locator("#disk-body").innerText(), /\b(null|undefined|NaN)\b/);
      assert.deepEqual(await app.axe(), [], `${mode} ${width}`);
    }
  }
  await app.assertClean();
});

test("moving one copy away leaves nothing held twice, and the card goes", T, async () => {
  await freshPage();
  const { page } = app;
  const hub = app.path("hub");
  await app.select(hub);
  await page.getByRole("button", { name: "Move to quarantine" }).click();
  await page.getByRole("dialog").waitFor();
  await page.locator("#d-yes").click();
  await page.locator("#notice .notice").filter({ hasText: "Moved " }).waitFor();
  await page.waitForFunction(() => !document.querySelector("#rows [title$='/huggingface/hub']"));
  assert.equal(await page.getByRole("region", { name: "Held more than once" }).count(), 0);
  const scan = (await app.state()).scan;
  assert.equal(scan.duplicates, undefined);
  const frees = scan.items.filter((it) => it.cleanable).reduce((n, it) => n + (it.frees ?? it.bytes), 0);
  assert.equal(await page.locator("#c-clean").textContent(),
    human(typeof scan.cleanable_frees === "number" ? scan.cleanable_frees : frees));
  await app.assertClean();
});
