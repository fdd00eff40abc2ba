// The page's flows in headless Chromium against the real program: scanning
// in each scope, moving with Undo, deleting, restoring and purging, a move
// with a failure, and the move flow by keyboard alone.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { browserFile, startApp } = require("./harness");
const { human } = require("../../src/server/page/lib.js");

const file = browserFile(300000);
const T = file.options;


function itemBytes(state, itemPath) {
  const item = state.scan.items.find((i) => i.path === itemPath);
  assert.ok(item, itemPath + " is an item of the last scan");
  return item.bytes;
}

test("scans in each scope, refuses a relative folder and an empty field", T, async () => {
  const app = await startApp(file.browser, { scan: false });
  const { page } = app;
  try {
    const scans = app.recordBodies("/api/scan");
    const scanButton = page.locator("#scan");
    assert.equal(await scanButton.textContent(), "Scan");

    // Home folder: an empty list, which the program takes for the home folder.
    await page.getByRole("radio", { name: "Home folder" }).click();
    await page.locator("#scan", { hasText: "Scan again" }).waitFor();
    assert.deepEqual(scans, [{ roots: [] }]);
    let state = await app.state();
    assert.deepEqual(state.scan.roots, [app.home]);
    assert.equal(await page.getByRole("radio", { name: "Home folder" }).getAttribute("aria-checked"), "true");

    // All drives: the page asks for the state's drives. The scan itself is
    // kept inside the home folder, so the test never walks the machine.
    const allDrives = page.getByRole("radio", { name: "All drives" });
    assert.equal(await allDrives.getAttribute("title"), "Searches " + state.drives.join(", "));
    await page.route("**/api/scan", (route) => route.continue({ postData: JSON.stringify({ roots: [app.home] }) }));
    const before = state.scan.scanned_at;
    await allDrives.click();
    state = await app.waitForState((s) => !s.scanning && s.scan.scanned_at !== before, "the drives scan");
    assert.deepEqual(scans[1], { roots: state.drives });
    await page.unroute("**/api/scan");
    assert.equal(await page.evaluate(() => localStorage.getItem("scope")), "drives");

    // Folders with an empty field: the field takes the focus, nothing starts.
    await page.getByRole("radio", { name: "Folders" }).click();
    const field = page.getByLabel("Folders to search, separated by semicolons");
    assert.ok(await field.isVisible());
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    assert.equal(await field.getAttribute("placeholder"), "/home/me/code; /mnt/data");
    await scanButton.click();
    await app.expectNotice("Type one or more folders, separated by semicolons.", { bad: true });
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    assert.equal(scans.length, 2);

    // A relative folder: the program's refusal shows as it is.
    await field.fill("code");
    await field.press("Enter");
    await page.locator("#notice .notice.bad", { hasText: "code: " }).waitFor();
    assert.match(await app.noticeText(), /^code: use a full path, like /);
    assert.ok(app.failedLoads.some((line) => line.includes("400")));

    // Two folders with an empty piece between them: exactly those two.
    const web = path.join(app.home, "web");
    const py = path.join(app.home, "py");
    await field.fill(`${web};; ${py} ;`);
    await field.press("Enter");
    state = await app.waitForState((s) => !s.scanning && s.scan.roots.length === 2, "the folders scan");
    assert.deepEqual(scans.at(-1), { roots: [web, py] });
    assert.deepEqual(state.scan.roots, [web, py]);
    await page.locator("#notice").waitFor({ state: "hidden" });

    // The scope and the field's text survive a reload.
    await page.reload();
    await page.waitForFunction(() => state !== null);
    assert.equal(await page.getByRole("radio", { name: "Folders" }).getAttribute("aria-checked"), "true");
    assert.equal(await field.inputValue(), `${web};; ${py} ;`);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("move with its dialog, Cancel, then Undo", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const pip = app.path("pip");
    const size = human(itemBytes(await app.state(), pip));
    await app.select(pip);
    assert.equal(await page.locator("#sel").textContent(), `1 item selected, ${size}`);

    await page.getByRole("button", { name: "Move to quarantine" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.equal(await page.locator("#d-title").textContent(), "Move to quarantine");
    assert.equal(await page.locator("#d-meta").textContent(), `1 items, ${size}`);
    assert.equal(await page.locator("#d-body p").textContent(), "These are moved, not deleted. You can restore any of them for 14 days.");
    assert.deepEqual(await page.locator("#d-body li").allTextContents(), [size + pip]);
    assert.equal(await page.locator("#d-yes").textContent(), `Move ${size}`);
    assert.ok(await page.locator("#d-no").evaluate((el) => el === document.activeElement), "Cancel has the focus");

    await page.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.ok(fs.existsSync(pip), "Cancel moves nothing");

    await page.getByRole("button", { name: "Move to quarantine" }).click();
    await page.locator("#d-yes").click();
    await app.expectNotice(`Moved ${size} to quarantine. The space comes back when it is purged in 14 days.`);
    assert.ok(!fs.existsSync(pip));
    await page.getByRole("tab", { name: "Quarantine (1)" }).waitFor();
    await page.locator("#selbar").waitFor({ state: "hidden" });
    assert.equal(await page.locator("#move").textContent(), "Move to quarantine");

    const restores = app.recordBodies("/api/restore");
    const before = (await app.state()).scan.scanned_at;
    await page.locator("#notice").getByRole("button", { name: "Undo" }).click();
    await app.expectNotice("Undone. Everything is back where it was.");
    assert.ok(fs.existsSync(path.join(pip, "http", "blob")));
    assert.equal(restores.length, 1);
    const state = await app.waitForState((s) => !s.scanning && s.scan.scanned_at !== before, "the scan after Undo");
    assert.deepEqual(state.quarantine, []);
    await page.getByRole("tab", { name: "Quarantine", exact: true }).waitFor();
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("delete for good", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const hub = app.path("hub");
    const size = human(itemBytes(await app.state(), hub));
    await app.select(hub);
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("dialog").waitFor();
    assert.equal(await page.locator("#d-title").textContent(), "Delete for good");
    assert.equal(await page.locator("#d-body strong").textContent(), "This cannot be undone.");
    assert.equal(
      await page.locator("#d-body p").textContent(),
      "This cannot be undone. These are deleted now and skip the quarantine. To keep a way back for 14 days, use Move to quarantine instead.",
    );
    assert.equal(await page.locator("#d-yes").textContent(), `Delete ${size}`);
    assert.equal(await page.locator("#d-yes").getAttribute("class"), "risky");
    await page.locator("#d-yes").click();
    await app.expectNotice(`Deleted ${size} for good.`);
    assert.equal(await page.locator("#notice").getByRole("button", { name: "Undo" }).count(), 0);
    assert.ok(!fs.existsSync(hub));
    assert.deepEqual((await app.state()).quarantine, []);
    assert.equal(await page.locator("#del").isDisabled(), false);
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("restore one, restore all, purge", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    const moved = [app.path("web"), app.path("api"), app.path("venv")];
    for (const p of moved) await app.api("/api/clean", { paths: [p] });
    await app.open(file.browser);
    await app.page.getByRole("tab", { name: "Quarantine (3)" }).click();
    const rows = app.page.locator("#qbody tbody tr");
    assert.equal(await rows.count(), 3);
    assert.equal(await app.page.locator("#qnote").textContent(), "Moved, not deleted. Purged after 14 days.");
    // Newest first: the reverse of the order they were moved in.
    assert.deepEqual(await app.page.locator("#qbody tbody .path").allTextContents(), [...moved].reverse());
    assert.deepEqual(await app.page.locator("#qbody tbody td.left").allTextContents(), ["14 days", "14 days", "14 days"]);
    assert.equal(await app.page.locator("#qbody tbody tr").first().locator("td.num").textContent(), human((await app.state()).quarantine[2].bytes));

    await rows.filter({ hasText: moved[0] }).getByRole("button", { name: /^Restore/ }).click();
    await app.expectNotice(`Put back ${moved[0]}.`);
    assert.ok(fs.existsSync(moved[0]));
    await app.page.getByRole("tab", { name: "Quarantine (2)" }).waitFor();

    await app.page.getByRole("button", { name: "Restore all" }).click();
    await app.expectNotice("Put everything back.");
    for (const p of moved) assert.ok(fs.existsSync(p), p);
    await app.page.getByRole("heading", { name: "Nothing in quarantine" }).waitFor();
    assert.equal(await app.page.locator("#qbody p").textContent(), "What you clean waits here for 14 days, so you can put it back.");

    // Purge: move two items again, then empty the quarantine.
    await app.waitForState((s) => !s.scanning, "the scan after restoring");
    await app.api("/api/clean", { paths: [app.path("pip"), app.path("npm")] });
    await app.page.getByRole("tab", { name: "Quarantine (2)" }).waitFor();
    const total = human((await app.state()).quarantine.reduce((n, m) => n + m.bytes, 0));
    await app.page.getByRole("button", { name: "Delete everything in quarantine now" }).click();
    await app.page.getByRole("dialog").waitFor();
    assert.equal(await app.page.locator("#d-title").textContent(), "Delete for good");
    assert.equal(await app.page.locator("#d-meta").textContent(), total);
    assert.equal(await app.page.locator("#d-body").textContent(), "This empties the quarantine now instead of after 14 days. It cannot be undone.");
    assert.equal(await app.page.locator("#d-yes").textContent(), `Delete ${total}`);
    await app.page.locator("#d-yes").click();
    await app.expectNotice(`Deleted ${total} for good.`);
    assert.deepEqual((await app.state()).quarantine, []);
    assert.ok(!fs.existsSync(app.path("pip")));
    await app.page.getByRole("tab", { name: "Quarantine", exact: true }).waitFor();
    await app.assertClean();
  } finally {
    await app.close();
  }
});

// A small file system of its own that turns read-only before the move, so
// one item cannot move while the others do. Needs root (mount).
function mount(...args) {
  return spawnSync("mount", args, { encoding: "utf8" });
}

test("a move with one failure: a plain line for the item, the message under Details, Undo restores what moved", T, async (t) => {
  let mnt = "";
  const app = await startApp(file.browser, {
    scan: false,
    open: false,
    setup: (home) => {
      mnt = path.join(home, "mnt");
      fs.mkdirSync(mnt);
      if (mount("-t", "tmpfs", "-o", "size=8m", "tmpfs", mnt).status !== 0) return;
      fs.writeFileSync(path.join(mnt, "package-lock.json"), "{}");
      fs.mkdirSync(path.join(mnt, "node_modules", "a"), { recursive: true });
      fs.writeFileSync(path.join(mnt, "node_modules", "a", "index.js"), "x".repeat(100000));
    },
  });
  try {
    if (!fs.existsSync(path.join(mnt, "node_modules"))) {
      t.skip("cannot mount a tmpfs here (needs root)");
      return;
    }
    await app.scan([app.home, mnt]);
    await app.open(file.browser);
    const { page } = app;
    const stuck = path.join(mnt, "node_modules");
    const web = app.path("web");
    assert.equal(mount("-o", "remount,ro", mnt).status, 0);
    await app.select(web, stuck);
    await page.getByRole("button", { name: "Move to quarantine" }).click();
    await page.getByRole("dialog").waitFor();
    assert.equal(await page.locator("#d-body li").count(), 2);
    await page.locator("#d-yes").click();
    const box = page.locator("#notice .notice.bad");
    await box.waitFor();
    const text = await app.noticeText();
    const freed = human((await app.state()).quarantine[0].bytes);
    assert.equal(text, `Moved ${freed} to quarantine. The space comes back when it is purged in 14 days.`);
    assert.deepEqual(await box.locator(".notice-lines li").allTextContents(), ["node_modules in ~/mnt could not be moved: its disk is read-only."]);
    assert.ok((await box.locator("details li").textContent()).includes(stuck), "the details name the folder");
    assert.ok(!fs.existsSync(web));
    assert.ok(fs.existsSync(stuck));

    const restores = app.recordBodies("/api/restore");
    await box.getByRole("button", { name: "Undo" }).click();
    await app.expectNotice("Undone. Everything is back where it was.");
    assert.equal(restores.length, 1);
    assert.equal(restores[0].ids.length, 1, "only the moved item is restored");
    assert.ok(fs.existsSync(web));
    await app.assertClean();
  } finally {
    spawnSync("umount", ["-l", mnt]);
    await app.close();
  }
});

test("the whole move flow by keyboard alone", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    // Tab (only) to the first box that selects an item, and tick it.
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      const label = [el.getAttribute("aria-label"), el.title, el.closest("label") && el.closest("label").title].join(" ");
      return { id: el.id, type: el.type, label, disabled: el.disabled };
    });
    const selects = (el) => el.type === "checkbox" && !el.disabled && el.label.includes("Select to move to quarantine");
    let at;
    for (let presses = 0; presses < 200; presses++) {
      await page.keyboard.press("Tab");
      at = await focused();
      if (selects(at)) break;
    }
    assert.ok(selects(at), "a selection box is reachable by Tab");
    await page.keyboard.press("Space");
    await page.locator("#selbar").waitFor();

    for (let presses = 0; presses < 300 && at.id !== "move"; presses++) {
      await page.keyboard.press("Tab");
      at = await focused();
    }
    assert.equal(at.id, "move", "the move button is reachable by Tab");
    const picked = await page.evaluate(() => [...selected]);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    assert.equal((await focused()).id, "d-no");
    await page.keyboard.press("Tab");
    assert.equal((await focused()).id, "d-yes");
    await page.keyboard.press("Enter");
    await page.locator("#notice .notice-text", { hasText: "Moved " }).waitFor();
    for (const p of picked) assert.ok(!fs.existsSync(p), p);

    // The focus waits on Undo, one key away.
    await page.waitForFunction(() => document.activeElement.textContent === "Undo");
    await page.keyboard.press("Enter");
    await app.expectNotice("Undone. Everything is back where it was.");
    for (const p of picked) assert.ok(fs.existsSync(p), p);
    await app.assertClean();
  } finally {
    await app.close();
  }
});
