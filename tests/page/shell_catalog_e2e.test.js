// A catalogue file of the user's own that fails to load: the page names the
// file and its problem in a calm note that says the rest still loads, over
// both views, until it is dismissed; a dismissal holds across reloads.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp } = require("./harness");

const file = browserFile(600000);
const T = file.options;

function setup(home) {
  const dir = path.join(home, ".config/pellarund/catalog.d");
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "bad.yaml"), "tool: T\nentries:\n  - id: Bad\n");
}

test("a broken catalogue file: a note names it and its problem, on both views, until dismissed", T, async () => {
  const app = await startApp(file.browser, { setup, open: false });
  try {
    const findings = [];
    for (const mode of ["light", "dark"]) {
      for (const width of [1400, 880]) {
        await app.open(file.browser, { mode, width, height: 900 });
        await app.page.locator("#catalog-note h2").waitFor();
        await app.shot(`catalog-note-${mode}-${width}`);
        findings.push(...(await app.axe()).map((v) => `${mode} ${width}: ${v}`));
      }
    }
    assert.deepEqual(findings, []);

    const { page } = app;
    const note = page.locator("#catalog-note");
    assert.equal(await note.locator("h2").textContent(), "A catalogue file of yours was left out");
    assert.equal(await note.locator("li").textContent(),
      "~/.config/pellarund/catalog.d/bad.yaml, line 3: Bad: id must be kebab-case");
    assert.match(await note.textContent(), /Every other catalogue entry still loads\./);
    // The built-in entries did load: the scan found the fixture's caches.
    assert.ok((await page.locator("#rows tr").count()) > 1);

    await page.getByRole("tab", { name: "Quarantine" }).click();
    assert.equal(await note.isVisible(), true, "the note stays over the Quarantine view");
    await note.getByRole("button", { name: "Dismiss" }).click();
    assert.equal(await note.locator("*").count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), "app", "the focus stays in the page");
    await page.reload();
    await page.waitForFunction(() => state !== null);
    assert.equal(await note.locator("*").count(), 0, "dismissed for the same problem");
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("no note without catalogue problems", T, async () => {
  const app = await startApp(file.browser);
  try {
    assert.deepEqual((await app.state()).catalog_problems, []);
    assert.equal(await app.page.locator("#catalog-note *").count(), 0);
  } finally {
    await app.close();
  }
});
