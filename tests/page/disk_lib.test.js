// Unit tests of the Disk view's pure functions in the page library.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const lib = require(path.join(__dirname, "../../src/server/page/lib.js"));
const { squarify, groupItems, planValues, picks, sharedPackages, growthChange, boxState, tally,
  missesDrives, isRoomy } = lib;

const MiB = 2 ** 20;
const DAY_MS = 86400000;

function item(id, bytes, more = {}) {
  return Object.assign({
    id, name: id, path: "/home/u/" + id + "/" + (more.n || 0), bytes,
    safety: "regenerable", cleanable: true, last_used: "",
  }, more);
}

function near(actual, expected, what) {
  for (const k of Object.keys(expected)) {
    assert.ok(Math.abs(actual[k] - expected[k]) < 1e-9, `${what}.${k}: ${actual[k]} != ${expected[k]}`);
  }
}

test("squarify lays tiles as computed by hand", async (t) => {
  const cases = [
    { name: "one value fills the box", values: [7], w: 200, h: 100,
      want: [{ x: 0, y: 0, w: 200, h: 100 }] },
    { name: "two equal values in a wide box stand side by side", values: [5, 5], w: 200, h: 100,
      want: [{ x: 0, y: 0, w: 100, h: 100 }, { x: 100, y: 0, w: 100, h: 100 }] },
    { name: "two equal values in a tall box stack", values: [5, 5], w: 100, h: 200,
      want: [{ x: 0, y: 0, w: 100, h: 100 }, { x: 0, y: 100, w: 100, h: 100 }] },
    // 6 and 6 share a column (worst ratio 1.5 beats 2.67); adding 4 would make
    // it 4, so a new row starts; 4 and 3 then share a strip along the top.
    { name: "the worst ratio decides a new row", values: [6, 6, 4, 3, 2, 2, 1], w: 6, h: 4,
      want: [{ x: 0, y: 0, w: 3, h: 2 }, { x: 0, y: 2, w: 3, h: 2 },
        { x: 3, y: 0, w: 12 / 7, h: 7 / 3 }, { x: 3 + 12 / 7, y: 0, w: 9 / 7, h: 7 / 3 }] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const tiles = squarify(c.values.map((v) => ({ v })), c.w, c.h);
      assert.equal(tiles.length, c.values.length);
      c.want.forEach((want, i) => near(tiles[i], want, `tile ${i}`));
      const area = tiles.reduce((n, tile) => n + tile.w * tile.h, 0);
      assert.ok(Math.abs(area - c.w * c.h) < 1e-9, "tiles cover the box");
    });
  }
  await t.test("a total of 0 gives empty tiles, never NaN", () => {
    for (const tile of squarify([{ v: 0 }, { v: 0 }], 300, 200)) {
      for (const k of ["x", "y", "w", "h", "a"]) assert.ok(Number.isFinite(tile[k]), k);
      assert.equal(tile.w * tile.h, 0);
    }
    assert.deepEqual(squarify([], 300, 200), []);
  });
  await t.test("keeps what the values carry", () => {
    const g = { id: "npm-cache" };
    assert.equal(squarify([{ v: 3, g }], 10, 10)[0].g, g);
  });
});

test("roomy plots are wider than 84 and higher than 44 px", () => {
  assert.equal(isRoomy({ w: 84, h: 100 }), false);
  assert.equal(isRoomy({ w: 85, h: 45 }), true);
  assert.equal(isRoomy({ w: 85, h: 44 }), false);
});

test("plan values: 12 plots, then one for everything else; empty groups take no room", () => {
  const gs = Array.from({ length: 15 }, (_, i) => ({ id: "g" + i, bytes: 100 - i }));
  gs.push({ id: "empty", bytes: 0 });
  const values = planValues(gs);
  assert.equal(values.length, 13);
  assert.deepEqual(values[12], { v: 88 + 87 + 86, rest: 3 });
  assert.equal(planValues(gs.slice(0, 12)).length, 12);
});

test("groups", async (t) => {
  const items = [
    item("npm-cache", 30 * MiB, { n: 1, last_used: "2024-01-02T00:00:00Z" }),
    item("venv", 2 * MiB, { n: 1, safety: "unknown", cleanable: false }),
    item("npm-cache", 5 * MiB, { n: 2, last_used: "2024-03-01T00:00:00Z", safety: "redownloadable" }),
    item("pip-cache", 20 * MiB, { n: 1 }),
    item("uv-cache", 20 * MiB, { n: 1, name: "uv cache" }),
    item("venv", 1 * MiB, { n: 2, path: "/home/u/Project/.venv" }),
  ];
  await t.test("groups by id in item order, sums and newest, largest first, ties stable", () => {
    const gs = groupItems(items);
    assert.deepEqual(gs.map((g) => g.id), ["npm-cache", "pip-cache", "uv-cache", "venv"]);
    assert.equal(gs[0].bytes, 35 * MiB);
    assert.equal(gs[0].newest, "2024-03-01T00:00:00Z");
    assert.equal(gs[3].newest, "");
    assert.equal(gs[3].items.length, 2);
  });
  await t.test("mixed only when the style classes differ", () => {
    const gs = groupItems(items);
    assert.equal(gs[0].safety, "regenerable", "regenerable and redownloadable look alike");
    assert.equal(gs[3].safety, "mixed");
  });
  const filters = [
    { name: "only cleanable", opts: { onlyCleanable: true }, want: ["npm-cache", "pip-cache", "uv-cache", "venv"] },
    { name: "hide under 10 MB", opts: { hideSmall: true }, want: ["npm-cache", "pip-cache", "uv-cache"] },
    { name: "hide under 10 MB keeps a group with a selected item",
      opts: { hideSmall: true, selected: new Set(["/home/u/venv/1"]) },
      want: ["npm-cache", "pip-cache", "uv-cache", "venv"] },
    { name: "text matches name or path, trimmed, any case", opts: { text: "  PROJECT " }, want: ["venv"] },
    { name: "text matches the name", opts: { text: "uv cache" }, want: ["uv-cache"] },
    { name: "text across name and path", opts: { text: "pip-cache /home" }, want: ["pip-cache"] },
  ];
  for (const f of filters) {
    await t.test(f.name, () => assert.deepEqual(groupItems(items, f.opts).map((g) => g.id), f.want));
  }
  await t.test("sameGroups: a redraw is skipped only for the very same items of the same groups", () => {
    const all = groupItems(items);
    const again = groupItems(items);
    const other = groupItems([...items.slice(0, 5), { ...items[5] }]);
    const cases = [
      ["grouped again from the same items", again, true],
      ["an item of the same size and id in place of another", other, false],
      ["one group fewer", all.slice(1), false],
      ["the same groups in another order", [all[1], all[0], ...all.slice(2)], false],
      ["the same group narrowed to fewer items", groupItems(items, { text: "venv/1" }).concat(all.slice(1)), false],
    ];
    for (const [name, list, want] of cases) assert.equal(lib.sameGroups(all, list), want, name);
  });
  await t.test("a filtered group covers only the items that pass", () => {
    const gs = groupItems(items, { text: "venv/1" });
    assert.equal(gs[0].bytes, 2 * MiB);
    assert.equal(gs[0].safety, "unknown");
  });
});

test("picks select all safe items, or those unused for 30 days", () => {
  const now = Date.parse("2024-06-30T00:00:00Z");
  const items = [
    item("a", 10, { last_used: new Date(now - 31 * DAY_MS).toISOString() }),
    item("b", 20, { last_used: new Date(now - 29 * DAY_MS).toISOString() }),
    item("c", 40, { last_used: "" }),
    item("d", 80, { cleanable: false, last_used: "2000-01-01T00:00:00Z" }),
  ];
  const [safe, stale] = picks(items, new Set(), now);
  assert.deepEqual([safe.id, safe.label, safe.bytes, safe.on], ["safe", "everything safe", 70, false]);
  assert.deepEqual([stale.id, stale.label, stale.bytes], ["stale", "unused for 30 days", 10]);
  const some = picks(items, new Set([items[0].path]), now);
  assert.deepEqual(some.map((p) => p.on), [false, true]);
  const none = picks([items[3]], new Set(), now);
  assert.deepEqual(none.map((p) => [p.items.length, p.on]), [[0, false], [0, false]]);
});

test("selection boxes: reasons, ticked and half-ticked", () => {
  const a = item("a", 1, { n: 1 });
  const b = item("a", 1, { n: 2 });
  const mine = item("docs", 1, { safety: "user-data", cleanable: false });
  const odd = item("x", 1, { safety: "unknown", cleanable: false });
  const cases = [
    [[a, b], [], { reason: "Select to move to quarantine", disabled: false, checked: false, indeterminate: false }],
    [[a, b], [a.path], { checked: false, indeterminate: true }],
    [[a, b], [a.path, b.path], { checked: true, indeterminate: false }],
    [[mine], [], { reason: "Your data is never cleaned", disabled: true, checked: false }],
    [[odd, mine], [], { reason: "Not verified, so never cleaned", disabled: true }],
    [[item("e", 0, { cleanable: false })], [], { reason: "Not verified, so never cleaned" }],
  ];
  for (const [items, sel, want] of cases) {
    const got = boxState(items, new Set(sel));
    for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${k} of ${JSON.stringify(sel)}`);
  }
});

test("a group's row facts gathered with it agree with its items", () => {
  const kept = { held_back: "kept by .pellarund-keep", cleanable: false };
  const cases = [
    ["all cleanable", [item("a", 4, { n: 1 }), item("a", 8, { n: 2, frees: 2 })], { cleanable: 2, frees: 6, kept: false }],
    ["none cleanable", [item("b", 4, { cleanable: false, safety: "unknown" })], { cleanable: 0, frees: 4, kept: false }],
    ["every item kept", [item("c", 4, { n: 1, ...kept }), item("c", 2, { n: 2, ...kept })], { cleanable: 0, frees: 6, kept: true }],
    ["the last item kept", [item("d", 2, { n: 1 }), item("d", 4, { n: 2, ...kept })], { cleanable: 1, frees: 6, kept: false }],
  ];
  for (const [name, items, want] of cases) {
    const [g] = groupItems(items);
    assert.deepEqual({ cleanable: g.cleanable.length, frees: g.frees, kept: g.kept }, want, name);
    for (const sel of [[], [items[0].path], items.map((it) => it.path)]) {
      const picked = new Set(sel);
      assert.deepEqual(boxState(g.items, picked, g.cleanable), boxState(g.items, picked), `${name}, ${sel.length} selected`);
    }
  }
});

test("ledger sums", () => {
  const t = tally([
    item("a", 1), item("b", 2, { cleanable: false, safety: "unknown" }),
    item("c", 4, { cleanable: false, safety: "user-data" }), item("d", 8, { cleanable: false }),
  ]);
  assert.deepEqual(t, { clean: 1, unverified: 2, yours: 4, total: 15 });
});

test("shared packages: worth naming from 50 MiB saved, largest first, at most 8", () => {
  const env = (pkgs) => item("venv", 1, { env: { packages: pkgs } });
  const pkg = (name, bytes, other = 1) => ({ name, version: "1.0", bytes, other_envs: other });
  // Two copies of 50 MiB: one shared copy saves 50 MiB, just enough. One
  // byte less is not, nor is a package no other environment has.
  const items = [env([pkg("torch", 50 * MiB), pkg("small", 50 * MiB - 1), pkg("alone", 900 * MiB, 0)]),
    env([pkg("torch", 50 * MiB), pkg("small", 50 * MiB - 1)])];
  assert.deepEqual(sharedPackages(items), [{ key: "torch 1.0", bytes: 100 * MiB, envs: 2 }]);
  const many = [];
  for (let i = 0; i < 10; i++) many.push(env([pkg("p" + i, (100 + i) * MiB)]), env([pkg("p" + i, (100 + i) * MiB)]));
  const rows = sharedPackages(many);
  assert.equal(rows.length, 8);
  assert.equal(rows[0].key, "p9 1.0");
  assert.deepEqual(sharedPackages([item("npm", 5)]), []);
});

test("growth lines: plus for growth, the minus sign for no change and losses", () => {
  assert.equal(growthChange(2048), "+2.0 KB");
  assert.equal(growthChange(0), "\u22120 B");
  assert.equal(growthChange(-1024), "\u22121.0 KB");
});

test("search all drives: offered while some drive holds no root", () => {
  const cases = [
    [["/"], ["/home/u"], false],
    [["/", "/mnt/data"], ["/home/u"], true],
    [["/", "/mnt/data"], ["/home/u", "/mnt/data"], false],
    [["/", "/mnt/data"], ["/home/u", "/mnt/database"], true],
    [["C:\\", "D:\\"], ["C:\\Users\\x"], true],
    [["C:\\", "D:\\"], ["c:\\", "D:\\"], false],
    [[], ["/home/u"], false],
    [null, ["/home/u"], false],
  ];
  for (const [drives, roots, want] of cases) {
    assert.equal(missesDrives(drives, roots), want, `${drives} / ${roots}`);
  }
});

test("the uv link is the one the report prints and the server accepts", () => {
  const fs = require("node:fs");
  const header = fs.readFileSync(path.join(__dirname, "../../src/envs/envs.h"), "utf8");
  assert.ok(header.includes(`"${lib.UV_CACHE_DOCS}"`), "src/envs/envs.h names " + lib.UV_CACHE_DOCS);
});
