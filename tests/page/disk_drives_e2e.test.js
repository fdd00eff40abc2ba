// The Disk view's drive switch, on a real scan of two file systems: the home
// folder and a small ext4 volume mounted inside it (a drive is a mounted
// block device, so a loop device stands in for a second disk).
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp, MB } = require("./harness");

const env = { ...process.env, PATH: `${process.env.PATH}:/usr/sbin:/sbin` };

function sh(argv) {
  const r = spawnSync(argv[0], argv.slice(1), { env, encoding: "utf8" });
  return r.status === 0 ? "" : `${argv.join(" ")}: ${(r.stderr || String(r.error)).trim()}`;
}

// Mounts a fresh 16 MB ext4 volume at home/vol holding one item, of a kind
// the home folder has none of, so it forms a group of its own.
// Returns the mount point, or the reason it could not be mounted.
function mountVolume(home) {
  const image = path.join(path.dirname(home), "vol.img");
  const vol = path.join(home, "vol");
  fs.mkdirSync(vol);
  fs.writeFileSync(image, "");
  fs.truncateSync(image, 16 * MB);
  const refused = sh(["mkfs.ext4", "-q", "-F", image]) || sh(["mount", "-o", "loop", image, vol]);
  if (refused) return { refused };
  process.on("exit", () => sh(["umount", vol]));
  fs.mkdirSync(path.join(vol, "tools", "__pycache__"), { recursive: true });
  fs.writeFileSync(path.join(vol, "tools", "__pycache__", "cli.cpython-311.pyc"), Buffer.alloc(MB, 1));
  return { vol };
}

const file = browserFile(600000);

test("two file systems: a drive switch that narrows the view and keeps the selection", file.options, async (t) => {
  let volume = {};
  const app = await startApp(file.browser, { scan: false, setup: (home) => (volume = mountVolume(home)) });
  try {
    if (volume.refused) {
      t.skip("a second file system could not be mounted: " + volume.refused);
      return;
    }
    const { vol } = volume;
    const page = app.page;
    const state = await app.scan([]);
    assert.ok(state.drives.includes(vol), `${vol} is a drive: ${state.drives}`);
    await page.waitForSelector("#plan .plot");
    assert.equal(await page.locator(".drives").count(), 0, "home only: one drive, no switch");
    assert.equal(await page.getByRole("button", { name: "Search all drives" }).count(), 1, "the volume is not searched yet");

    await app.scan([app.home, vol]);
    const radios = page.locator(".drives [role=radio]");
    await radios.first().waitFor();
    const labels = await radios.evaluateAll((els) => els.map((el) => el.firstChild.textContent));
    assert.deepEqual(labels, ["All drives", "Drive /", "Drive " + vol]);

    const volItem = path.join(vol, "tools", "__pycache__");
    const rowOf = (p) => page.locator("#rows tr.item", { has: page.locator(`[title="${p}"]`) });
    await page.uncheck("#f-small");
    await rowOf(volItem).locator("input[type=checkbox]").check();
    await rowOf(app.path("hub")).locator("input[type=checkbox]").check();
    assert.match(await page.locator("#sel").textContent(), /^2 items selected, /);

    await radios.nth(1).click();
    assert.equal(await radios.nth(1).getAttribute("aria-checked"), "true");
    assert.equal(await page.locator(".eyebrow").textContent(), "Safe to free on /");
    assert.equal(await rowOf(volItem).count(), 0, "the volume's item is not shown on /");
    assert.equal(await rowOf(app.path("hub")).locator("input[type=checkbox]").isChecked(), true);
    assert.match(await page.locator("#sel").textContent(), /^2 items selected, /, "the bar counts the other drive too");

    await page.locator(".drives [role=radio]").nth(2).click();
    assert.equal(await page.locator(".eyebrow").textContent(), "Safe to free on " + vol);
    await page.uncheck("#f-small");
    assert.equal(await rowOf(volItem).locator("input[type=checkbox]").isChecked(), true);
    assert.equal(await rowOf(app.path("hub")).count(), 0);
    assert.match(await page.locator("#sel").textContent(), /^2 items selected, /);
    await app.assertClean();
  } finally {
    if (volume.vol) assert.equal(sh(["umount", volume.vol]), "");
    await app.close();
  }
});
