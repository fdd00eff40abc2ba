// The page as a person meets it, at the app's narrowest width (880 px) and a
// wide one, light and dark: the verdict of every row in view, paths that keep
// their telling end, the safe share of a mixed group, names in the
// Quarantine view, the start card's label, failures in plain words, a dead
// server that looks dead, the scope a first start takes, and the keyboard's
// way to the move. Screenshots under build/page-shots; axe finds nothing.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp, MB } = require("./harness");

const file = browserFile(900000);
const T = file.options;
const LOOKS = [
  ["light", 880],
  ["dark", 880],
  ["light", 1400],
  ["dark", 1400],
];
const NARROW = 880; // at 60 rem and below the table drops its Verdict column

// Two environments whose paths differ only at their end, one safe and one
// not verified, so that the environments' group is mixed.
// Long enough that at the narrow width their heads must give way even with
// the path column at its widest.
const TWINS = [
  "code/customer-portal/services/billing/payments-and-invoicing/region-eu-west/billing-api/.venv",
  "code/customer-portal/services/billing/payments-and-invoicing/region-eu-west/billing-worker/.venv",
];

// Adds the twins to the stored last scan, beside what the real scan found;
// the server reads the file again when it changes.
async function addTwins(app) {
  const { scan } = await app.state();
  const venv = scan.items.find((it) => it.path === app.path("venv"));
  assert.ok(venv, "the fixture's environment was found");
  const twin = (rel, safe, bytes) => Object.assign({}, venv, {
    path: app.path(rel), bytes, safety: safe ? "regenerable" : "unknown", cleanable: safe, env: undefined,
  });
  scan.items.push(twin(TWINS[0], true, 150 * MB), twin(TWINS[1], false, 60 * MB));
  scan.scanned_at = new Date().toISOString();
  fs.writeFileSync(path.join(app.data, "pellarund", "last-scan.json"), JSON.stringify(scan));
  await app.waitForState((s) => s.scan && s.scan.items.length === scan.items.length, "the stored scan with the twins");
  return venv;
}

// The colour of a CSS colour value (oklch included) as sRGB, drawn by the
// page's own canvas; and WCAG's contrast of two of them.
function contrastIn(page, selectorPairs) {
  return page.evaluate((pairs) => {
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const rgb = (color) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    const lum = (c) => {
      const [r, g, b] = c.map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ground = (el) => {
      for (let at = el; at; at = at.parentElement) {
        const bg = getComputedStyle(at).backgroundColor;
        if (bg !== "rgba(0, 0, 0, 0)" && bg !== "transparent") return bg;
      }
      return "white";
    };
    return pairs.map((selector) => {
      const box = document.querySelector(selector);
      const edge = rgb(getComputedStyle(box).borderTopColor);
      const under = rgb(ground(box.parentElement));
      const [a, b] = [lum(edge), lum(under)].sort((x, y) => y - x);
      return { edge, under, style: getComputedStyle(box).borderTopStyle, contrast: (a + 0.05) / (b + 0.05) };
    });
  }, selectorPairs);
}

test("every look: verdicts, cut paths, the mixed group, names in quarantine, the key to the move", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    await app.api("/api/clean", { paths: [app.path("web"), app.path("npm")] });
    const venv = await addTwins(app);
    const held = (await app.state()).quarantine;
    assert.equal(held.length, 2);
    const findings = [];
    for (const [mode, width] of LOOKS) {
      const look = `${mode}-${width}`;
      await app.open(file.browser, { mode, width, height: 900 });
      const { page } = app;

      // The verdict: one chip in view on every row, in its column or under the name.
      await page.locator(`#rows tr.group[data-group="${venv.id}"] button.disclose`).click();
      const chips = await page.$$eval("#rows tr.group, #rows tr.item", (rows) =>
        rows.map((tr) => [...tr.querySelectorAll(".chip")].filter((c) => c.checkVisibility()).map((c) => c.textContent)));
      assert.ok(chips.length > 5, look);
      for (const seen of chips) assert.equal(seen.length, 1, `${look}: one verdict in view per row, saw ${seen}`);
      const under = await page.locator("#rows .chip.under").first().isVisible();
      assert.equal(under, width <= NARROW, `${look}: the chip under the name shows only without the Verdict column`);

      // A box that can be ticked against one that cannot.
      const [on, off] = await contrastIn(page, ["#rows input[type=checkbox]:not(:disabled)", "#rows input[type=checkbox]:disabled"]);
      console.log(`${look}: box edge ${on.edge} (contrast ${on.contrast.toFixed(2)}), disabled ${off.edge} ${off.style} (contrast ${off.contrast.toFixed(2)}) on ${on.under}`);
      assert.ok(on.contrast >= 3, `${look}: the enabled box's edge stands out (${on.contrast})`);
      assert.ok(off.contrast < on.contrast / 2 && off.style === "dashed", `${look}: the disabled box is plainly another kind`);

      // The twins' paths: whole as text and tooltip, and their ends in view.
      for (const rel of TWINS) {
        const full = app.path(rel);
        const cut = page.locator("#rows tr.child .path.ends", { hasText: full });
        assert.equal(await cut.getAttribute("title"), full);
        assert.equal(await cut.textContent(), full);
        assert.equal(await cut.innerText(), full, "one line, as it reads and copies");
        const tail = await cut.locator(".tail").evaluate((el) => ({
          text: el.textContent, whole: el.getBoundingClientRect().right <= el.parentElement.getBoundingClientRect().right + 0.5,
        }));
        assert.deepEqual(tail, { text: "/" + rel.split("/").slice(-2).join("/"), whole: true }, look);
      }
      if (width <= NARROW) {
        const head = page.locator("#rows tr.child .path.ends", { hasText: app.path(TWINS[0]) }).locator(".head");
        assert.ok(await head.evaluate((el) => el.scrollWidth > el.clientWidth), `${look}: the head gives way`);
      }

      // The mixed group's plot: its safe share drawn, said and keyed.
      const plot = page.locator(`#plan button.plot[data-key="p:${venv.id}"]`);
      assert.match(await plot.getAttribute("class"), /\bpart-safe\b/);
      const share = await plot.evaluate((el) => el.style.getPropertyValue("--safe-share"));
      const total = 150 * MB + 60 * MB + venv.bytes;
      assert.equal(share, ((100 * 150 * MB) / total).toFixed(1) + "%");
      assert.match(await plot.getAttribute("aria-label"), /, Mixed, 150 MB of it safe to free\. Show in the list$/);
      assert.ok(await page.locator(".legend .key", { hasText: "Partly safe" }).locator(".swatch.part-safe").count());
      await app.shot(`person-disk-${look}`);
      findings.push(...(await app.axe()).map((v) => `disk ${look}: ${v}`));

      // The keyboard's way from a ticked row to the move: one shortcut, shown.
      const box = page.locator("#rows tr.item", { hasText: app.path("pip") }).locator("input[type=checkbox]");
      await box.focus();
      await page.keyboard.press("Space");
      await page.locator("#selbar").waitFor();
      assert.equal(await page.locator("#sel-key").innerText(), "Alt+Shift+M Move to quarantine");
      await app.shot(`person-selection-${look}`, { window: true });
      findings.push(...(await app.axe()).map((v) => `selection ${look}: ${v}`));
      await page.keyboard.press("Alt+Shift+M");
      await page.getByRole("dialog").waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.id), "d-no", "the dialog opens on Cancel");
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "hidden" });

      // The Quarantine view: each entry's name, with its id after it.
      await page.keyboard.press("Escape");
      await page.getByRole("tab", { name: "Quarantine (2)" }).click();
      const names = await page.$$eval("#qbody .was-name", (els) => els.map((el) => [el.firstChild.textContent, el.querySelector(".was-id").textContent]));
      assert.deepEqual(names.sort(), held.map((m) => [m.name, m.definition_id]).sort());
      await app.shot(`person-quarantine-${look}`);
      findings.push(...(await app.axe()).map((v) => `quarantine ${look}: ${v}`));
      await app.assertClean();
    }
    assert.deepEqual(findings, []);
  } finally {
    await app.close();
  }
});

test("the state names each quarantined entry from the catalogue, its id where the catalogue has none", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    const { scan } = await app.state();
    await app.api("/api/clean", { paths: [app.path("web")] });
    const moved = (await app.state()).quarantine[0];
    assert.equal(moved.name, scan.items.find((it) => it.path === app.path("web")).name);
    assert.notEqual(moved.name, moved.definition_id);
    // A record whose entry left the catalogue.
    const dir = path.join(app.data, "pellarund", "quarantine", moved.id);
    const manifest = path.join(dir, fs.readdirSync(dir).find((f) => f.endsWith(".json")));
    fs.writeFileSync(manifest, fs.readFileSync(manifest, "utf8").replace(`"${moved.definition_id}"`, '"gone-tool"'));
    // The store's index only follows changes the program makes: without it
    // the manifest edited here is read again.
    for (const index of ["quarantine-index.json", "quarantine-index.jsonl"])
      fs.rmSync(path.join(app.data, "pellarund", index), { force: true });
    const again = (await app.state()).quarantine[0];
    assert.deepEqual([again.definition_id, again.name], ["gone-tool", "gone-tool"]);
  } finally {
    await app.close();
  }
});

test("the start card names what a scan of the chosen scope reads", T, async () => {
  const app = await startApp(file.browser, { scan: false, open: false });
  try {
    const cases = [
      ["home", "Scan home folder"],
      ["drives", "Scan all drives"],
      ["custom", "Scan these folders"],
    ];
    for (const [mode, width] of LOOKS) {
      for (const [scope, label] of cases) {
        await app.open(file.browser, { mode, width, scope });
        const button = app.page.locator("#disk-body .intro button");
        assert.equal(await button.textContent(), label, `${scope} ${mode}-${width}`);
      }
      await app.shot(`person-start-${mode}-${width}`);
      assert.deepEqual(await app.axe(), []);
      await app.assertClean();
    }
  } finally {
    await app.close();
  }
});

test("a first start takes the last scan's scope, the home folder without one; All drives stays one click away", T, async () => {
  const app = await startApp(file.browser, { scan: false, open: false });
  try {
    const scope = () => app.page.$eval("[data-scope][aria-checked=true]", (el) => el.dataset.scope);
    // No stored scope and no scan yet: the home folder, and nothing scanned by itself.
    await app.open(file.browser, { scope: null });
    const asked = app.recordBodies("/api/scan");
    assert.equal(await scope(), "home");
    assert.equal(await app.page.evaluate(() => localStorage.getItem("scope")), null);
    await app.page.locator("#disk-body .intro button", { hasText: "Scan home folder" }).click();
    await app.waitForState((s) => s.scan && !s.scanning, "the scan");
    assert.deepEqual(asked, [{ roots: [] }]);
    const drives = app.page.locator('[data-scope="drives"]');
    assert.match(await drives.getAttribute("title"), /^Searches \//);

    // A last scan of some folders: a fresh page starts with them.
    const folders = [app.path("web"), app.path("py")];
    await app.scan(folders);
    await app.open(file.browser, { scope: null });
    assert.equal(await scope(), "custom");
    assert.equal(await app.page.inputValue("#roots"), folders.join("; "));
    // A stored choice wins over the last scan.
    await app.open(file.browser, { scope: "home" });
    assert.equal(await scope(), "home");
    await app.assertClean();
  } finally {
    await app.close();
  }
});

test("failures in plain words, one line per item, the system's words behind Details, covering nothing", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    const web = app.path("web");
    const pip = app.path("pip");
    const busy = `${web} couldn't be moved; close any program using it and retry: rename ${web} ${app.data}/pellarund/quarantine/x/payload: device or resource busy`;
    const ro = `${pip} couldn't be moved; close any program using it and retry: rename ${pip} ${app.data}/pellarund/quarantine/y/payload: read-only file system`;
    for (const [mode, width] of LOOKS) {
      const look = `${mode}-${width}`;
      await app.open(file.browser, { mode, width, height: 700 });
      const { page } = app;
      // The server's answer to a move where two of three items stayed.
      await page.route("**/api/clean", (route) => route.fulfill({
        status: 200, contentType: "application/json",
        body: JSON.stringify({ moved: [{ id: "npm-cache-1", original_path: app.path("npm"), definition_id: "npm-cache", bytes: 3 * MB }], failed: [busy, ro], bytes: 3 * MB }),
      }));
      await app.select(web, pip, app.path("npm"));
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.getByRole("button", { name: "Move to quarantine" }).click();
      await page.locator("#d-yes").click();
      const note = page.locator("#notice .notice.bad");
      await note.waitFor();
      assert.deepEqual(await note.locator(".notice-lines li").allTextContents(), [
        "node_modules in ~/web could not be moved: a program is using it. Close it and try again.",
        "pip in ~/.cache could not be moved: its disk is read-only.",
      ]);
      const details = note.locator("details");
      assert.equal(await details.getAttribute("open"), null, "the technical text waits behind Details");
      assert.ok(!(await details.locator("li").first().isVisible()));
      await details.locator("summary", { hasText: "Details" }).click();
      assert.deepEqual(await details.locator("li").allTextContents(), [busy, ro]);
      // The end of the content can still be scrolled into view above the notice.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      const last = await page.evaluate(() => {
        const content = [...document.querySelectorAll("#disk-body > *")].pop().getBoundingClientRect();
        return { contentBottom: content.bottom, noticeTop: document.getElementById("notice").getBoundingClientRect().top };
      });
      assert.ok(last.contentBottom <= last.noticeTop, `${look}: the notice covers the end of the page: ${JSON.stringify(last)}`);
      await app.shot(`person-failures-${look}`, { window: true });
      assert.deepEqual(await app.axe(), [], look);
      await page.unroute("**/api/clean");
      await app.assertClean();
    }
  } finally {
    await app.close();
  }
});

test("a server that stops answering: a banner, every action held; both go when it answers again", T, async () => {
  const app = await startApp(file.browser, { open: false });
  try {
    for (const [mode, width] of LOOKS) {
      const look = `${mode}-${width}`;
      await app.open(file.browser, { mode, width });
      const { page } = app;
      await app.select(app.path("pip"));
      await page.route("**/api/**", (route) => route.abort("connectionrefused"));
      await page.evaluate(() => refresh());
      const banner = page.getByRole("alert");
      await banner.waitFor();
      assert.equal(await banner.textContent(), "pellarund has stopped. Start it again to go on.");
      const live = () => page.$$eval("#scan, [data-scope], #roots, #app button, #app input, #app select, #selbar button, #notice button",
        (els) => els.filter((el) => !el.disabled).map((el) => el.id || el.textContent));
      assert.deepEqual(await live(), [], look);
      assert.ok(await page.locator("#mode").isEnabled(), "the look can still be changed");
      // Escape leaves the selection alone while nothing can be acted on.
      await page.keyboard.press("Escape");
      assert.equal(await page.evaluate(() => selected.size), 1);
      await app.shot(`person-down-${look}`, { window: true });
      assert.deepEqual(await app.axe(), [], look);
      assert.equal(await page.locator("#notice .notice").count(), 0, "no notice repeats the banner");

      // The polling goes on; the first answer lifts both.
      await page.unroute("**/api/**");
      await banner.waitFor({ state: "hidden" });
      assert.ok(await page.locator("#scan").isEnabled());
      assert.ok(await page.locator("#move").isEnabled());
      assert.ok((await page.$$("[data-down]")).length === 0);
      await app.assertClean();
    }
  } finally {
    await app.close();
  }
});
