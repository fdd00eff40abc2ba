// How the page looks to a person and to assistive technology: screenshots
// of both views in light and dark, wide and narrow, written under
// build/page-shots; axe-core finds nothing to mend in any of them; the mode
// switch and its stored setting.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { browserFile, startApp } = require("./harness");

const file = browserFile(600000);
const T = file.options;

test("both views in light and dark, 1200 and 600 px wide: screenshots, and axe finds nothing", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    await app.api("/api/clean", { paths: [app.path("web"), app.path("npm")] });
    const findings = [];
    for (const mode of ["light", "dark"]) {
      for (const width of [1200, 600]) {
        const name = `${mode}-${width}`;
        await app.open(file.browser, { mode, width, height: 900 });
        const { page } = app;
        assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-mode") === "dark"), mode === "dark");
        await app.shot(`disk-${name}`);
        findings.push(...(await app.axe()).map((v) => `disk ${name}: ${v}`));

        await app.select(app.path("pip"));
        await page.locator("#selbar").waitFor();
        await app.shot(`selection-${name}`, { window: true });
        findings.push(...(await app.axe()).map((v) => `selection ${name}: ${v}`));

        await page.getByRole("button", { name: "Move to quarantine" }).click();
        await page.getByRole("dialog").waitFor();
        await app.shot(`dialog-${name}`, { window: true });
        findings.push(...(await app.axe()).map((v) => `dialog ${name}: ${v}`));
        await page.getByRole("button", { name: "Cancel" }).click();

        // A move that left one item behind, as the page tells it.
        await page.evaluate(() => {
          const stayed = "/home/me/mnt/node_modules";
          notice(movedText({ bytes: 12 * 2 ** 20 }, 14), true, { label: "Undo", run() {} },
            failures([stayed + ": read-only file system"], [stayed], "moved"));
        });
        await page.getByRole("tab", { name: "Quarantine (2)" }).click();
        await app.shot(`quarantine-${name}`);
        findings.push(...(await app.axe()).map((v) => `quarantine ${name}: ${v}`));
        await app.assertClean();
      }
    }
    assert.deepEqual(findings, []);
  } finally {
    await app.close();
  }
});

test("the mode button switches the look, and the choice survives a reload", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const button = page.locator("#mode");
    assert.equal(await button.textContent(), "Dark mode");
    assert.equal(await button.getAttribute("aria-pressed"), "false");
    const paper = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const light = await paper();
    await button.click();
    assert.equal(await button.textContent(), "Light mode");
    assert.equal(await button.getAttribute("aria-pressed"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("mode")), "dark");
    assert.notEqual(await paper(), light);
    await page.reload();
    await page.waitForFunction(() => state !== null);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-mode")), "dark");
    assert.equal(await button.textContent(), "Light mode");
    await button.click();
    assert.equal(await page.evaluate(() => localStorage.getItem("mode")), "light");
    assert.equal(await paper(), light);
    await app.assertClean();
  } finally {
    await app.close();
  }
});
