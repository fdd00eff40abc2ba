// Unit tests of the Disk view's age and size controls, the kept items' box
// and the ignore list's note, in the page library.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const { withinLimits, groupItems, picks, boxState, ignoreNote, ageText, AGE_CHOICES, SIZE_CHOICES } =
  require(path.join(__dirname, "../../src/server/page/lib.js"));

const MiB = 2 ** 20;
const DAY_MS = 86400000;
const NOW = Date.parse("2024-06-30T00:00:00Z");
const daysAgo = (days) => new Date(NOW - days * DAY_MS).toISOString();

function item(id, bytes, more = {}) {
  return Object.assign({
    id, name: id, path: "/home/u/" + id + "/" + (more.n || 0), bytes,
    safety: "regenerable", cleanable: true, last_used: "",
  }, more);
}

test("age and size limits", async (t) => {
  const cases = [
    ["no limits pass everything", {}, item("a", 0), true],
    ["any is no limit", { days: 0, minBytes: 0 }, item("a", 1, { last_used: daysAgo(1) }), true],
    ["older than the age passes", { days: 90 }, item("a", 1, { last_used: daysAgo(91) }), true],
    ["exactly the age is not older", { days: 90 }, item("a", 1, { last_used: daysAgo(90) }), false],
    ["younger fails", { days: 90 }, item("a", 1, { last_used: daysAgo(30) }), false],
    ["no time of use is not known to be old", { days: 30 }, item("a", 1), false],
    ["an unreadable time fails", { days: 30 }, item("a", 1, { last_used: "yesterday-ish" }), false],
    ["a time with an offset counts in UTC", { days: 30 }, item("a", 1, { last_used: "2024-05-31T01:00:00+02:00" }), true],
    ["the size bound is inclusive", { minBytes: 100 * MiB }, item("a", 100 * MiB), true],
    ["one byte under fails", { minBytes: 100 * MiB }, item("a", 100 * MiB - 1), false],
    ["both must hold", { days: 30, minBytes: 10 * MiB }, item("a", 5 * MiB, { last_used: daysAgo(400) }), false],
  ];
  for (const [name, limits, it, want] of cases) {
    await t.test(name, () => assert.equal(withinLimits(it, limits, NOW), want));
  }
});

test("the table's groups hold only the items within the limits", () => {
  const items = [
    item("npm", 200 * MiB, { n: 1, last_used: daysAgo(200) }),
    item("npm", 300 * MiB, { n: 2, last_used: daysAgo(10) }),
    item("pip", 50 * MiB, { last_used: daysAgo(400) }),
  ];
  const gs = groupItems(items, { limits: { days: 180, minBytes: 100 * MiB }, now: NOW });
  assert.deepEqual(gs.map((g) => [g.id, g.items.length, g.bytes]), [["npm", 1, 200 * MiB]]);
  const all = groupItems(items, { limits: { days: 0, minBytes: 0 }, now: NOW });
  assert.equal(all.length, 2);
});

test("the age chosen replaces the fixed 30 days of the quick selection", () => {
  const items = [
    item("a", 10, { last_used: daysAgo(100) }),
    item("b", 20, { last_used: daysAgo(60) }),
    item("c", 40, { cleanable: false, last_used: daysAgo(500) }),
  ];
  const cases = [
    [0, "unused for 30 days", 30],
    [90, "everything safe older than 90 days", 10],
    [365, "everything safe older than 1 year", 0],
  ];
  for (const [days, label, bytes] of cases) {
    const stale = picks(items, new Set(), NOW, days)[1];
    assert.deepEqual([stale.label, stale.bytes], [label, bytes], "days " + days);
  }
});

test("every age choice reads as its label; the controls start at any", () => {
  for (const [days, label] of AGE_CHOICES.slice(1)) assert.equal(ageText(days), label);
  assert.equal(ageText(45), "45 days");
  assert.deepEqual([AGE_CHOICES[0], SIZE_CHOICES[0]], [[0, "any"], [0, "any"]]);
});

test("a kept item's box gives the reason it is kept", () => {
  const kept = (n, safety) => item("node-modules", 1, { n, safety, cleanable: false, held_back: "kept by .pellarund-keep" });
  const cases = [
    [[kept(1, "regenerable")], "kept by .pellarund-keep"],
    [[kept(1, "regenerable"), kept(2, "regenerable")], "kept by .pellarund-keep"],
    // A group where only some are kept still selects the others.
    [[kept(1, "regenerable"), item("node-modules", 1, { n: 2 })], "Select to move to quarantine"],
    [[kept(1, "user-data"), item("docs", 1, { safety: "user-data", cleanable: false })], "Your data is never cleaned"],
  ];
  for (const [items, reason] of cases) {
    const box = boxState(items, new Set());
    assert.equal(box.reason, reason);
    assert.equal(box.disabled, items.every((it) => !it.cleanable));
  }
});

test("the ignore list's note", () => {
  const file = "/home/u/.config/pellarund/ignore";
  const cases = [
    [0, file, "No folders are ignored. Edit the list in " + file + "."],
    [1, file, "1 folder is ignored by every scan. Edit the list in " + file + "."],
    [12, file, "12 folders are ignored by every scan. Edit the list in " + file + "."],
    [undefined, file, "No folders are ignored. Edit the list in " + file + "."],
    [3, "", ""],
  ];
  for (const [patterns, where, want] of cases) assert.equal(ignoreNote(patterns, where), want);
});
