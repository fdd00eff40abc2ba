// The page's pure shell functions, as the page inlines them.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const lib = require("../../src/server/page/lib.js");

const NOW = Date.parse("2026-03-10T12:00:00Z");
const DAY = 86400000;
const at = (ms) => new Date(ms).toISOString();

test("human writes sizes in binary units", () => {
  const cases = [
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [150000, "146 KB"],
    [102400, "100 KB"],
    [10485760, "10.0 MB"],
    [1048575, "1024 KB"],
    [2 ** 40, "1.0 TB"],
    [2 ** 62, "4.0 EB"],
    [-2048, "-2.0 KB"],
    [undefined, "0 B"],
  ];
  for (const [bytes, want] of cases) assert.equal(lib.human(bytes), want, String(bytes));
});

test("ago counts whole days, rounded down", () => {
  const cases = [
    [undefined, "never"],
    ["", "never"],
    ["not a time", "never"],
    [at(NOW + DAY), "today"], // a clock that runs ahead
    [at(NOW - 1000), "today"],
    [at(NOW - DAY + 1), "today"],
    [at(NOW - DAY), "yesterday"],
    [at(NOW - 2 * DAY + 1), "yesterday"],
    [at(NOW - 2 * DAY), "2 days ago"],
    [at(NOW - 40 * DAY), "40 days ago"],
    ["2026-03-08T12:00:00.123456789+01:00", "2 days ago"], // local time, nine fraction digits
  ];
  for (const [time, want] of cases) assert.equal(lib.ago(time, NOW), want, String(time));
});

test("proseParts makes every second backquoted piece code", () => {
  const cases = [
    ["plain text", [{ text: "plain text", code: false }]],
    ["Run `npm install` again.", [{ text: "Run ", code: false }, { text: "npm install", code: true }, { text: " again.", code: false }]],
    ["`a` and `b`", [{ text: "a", code: true }, { text: " and ", code: false }, { text: "b", code: true }]],
    ["an open `quote", [{ text: "an open ", code: false }, { text: "quote", code: true }]],
    ["<b>not markup</b>", [{ text: "<b>not markup</b>", code: false }]],
    [undefined, []],
  ];
  for (const [text, want] of cases) assert.deepEqual(lib.proseParts(text), want, String(text));
});

test("sum adds the members' bytes", () => {
  assert.equal(lib.sum([{ bytes: 1 }, { bytes: 2 }, { bytes: 40 }]), 43);
  assert.equal(lib.sum([]), 0);
  assert.equal(lib.sum(null), 0);
  assert.equal(lib.sum([{ bytes: 5 }, {}]), 5);
});

test("driveOfPath: Windows letters, else the longest mount point holding the path", () => {
  const posix = ["/", "/mnt/data", "/mnt/data/deep"];
  const cases = [
    ["C:\\Users\\me", posix, "C:"],
    ["d:\\code", [], "D:"],
    ["D:", ["C:\\", "D:\\"], "D:"],
    ["\\\\server\\share\\x", ["C:\\"], "/"],
    ["/home/me/code", posix, "/"],
    ["/mnt/data", posix, "/mnt/data"],
    ["/mnt/data/x/node_modules", posix, "/mnt/data"],
    ["/mnt/data/deep/y", posix, "/mnt/data/deep"],
    ["/mnt/database/z", posix, "/"], // a longer name is not inside
    ["/mnt/data/x", null, "/"],
    ["/srv/x", ["C:\\", "/srv"], "/srv"],
  ];
  for (const [path, drives, want] of cases) assert.equal(lib.driveOfPath(path, drives), want, path);
});

test("readable shows controls and reordering marks instead of obeying them", () => {
  const cases = [
    ["/home/me/code", "/home/me/code"],
    ["/a/\u202Eevil\u202C.txt", "/a/<U+202E>evil<U+202C>.txt"],
    ["line\nbreak\ttab", "line\u240Abreak\u2409tab"],
    ["\u2067x\u2069 \u200E\u200F \u061C", "<U+2067>x<U+2069> <U+200E><U+200F> <U+061C>"],
    ["\u0000\u007f", "\u2400\u2421"],
    ["<b>\"quoted\" & \u05D0</b>", "<b>\"quoted\" & \u05D0</b>"],
    [undefined, ""],
  ];
  for (const [text, want] of cases) assert.equal(lib.readable(text), want, JSON.stringify(text));
});

test("rootsExample follows the drives' path style", () => {
  assert.equal(lib.rootsExample(["/", "/mnt/data"]), "/home/me/code; /mnt/data");
  assert.equal(lib.rootsExample(null), "/home/me/code; /mnt/data");
  assert.equal(lib.rootsExample(["C:\\", "D:\\"]), "D:\\code; E:\\");
});

test("scopeRoots gives each scope's roots", () => {
  const drives = ["/", "/mnt/data"];
  const cases = [
    ["home", drives, "/x", []],
    ["drives", drives, "/x", ["/", "/mnt/data"]],
    ["drives", null, "", []],
    ["custom", drives, "D:\\code;; E:\\", ["D:\\code", "E:\\"]],
    ["custom", drives, " /a ;/b/c d; ;", ["/a", "/b/c d"]],
    ["custom", drives, " ; ;", []],
    ["custom", drives, "", []],
    ["custom", drives, "code", ["code"]], // relative roots go to the server, which refuses them
  ];
  for (const [scope, ds, text, want] of cases) assert.deepEqual(lib.scopeRoots(scope, ds, text), want, `${scope} ${text}`);
  const mine = ["/"];
  lib.scopeRoots("drives", mine, "").push("/more");
  assert.deepEqual(mine, ["/"], "the state's list is never changed");
});

test("changeKey changes with a new scan, the quarantine's size and scanning", () => {
  const base = { scanning: false, quarantine: [{}, {}], scan: { scanned_at: "2026-03-10T12:00:00Z" } };
  assert.equal(lib.changeKey(base), "2026-03-10T12:00:00Z|2|false");
  assert.equal(lib.changeKey({ ...base, scanning: true }), "2026-03-10T12:00:00Z|2|true");
  assert.equal(lib.changeKey({ scanning: false, quarantine: [] }), "|0|false");
  assert.equal(lib.changeKey({ scanning: false, quarantine: null }), "|0|false");
  assert.equal(lib.changeKey(null), "|0|false");
});

test("daysLeft rounds up and never goes below 0", () => {
  const cases = [
    [at(NOW), 14, 14],
    [at(NOW - 1), 14, 14],
    [at(NOW - 13 * DAY), 14, 1],
    [at(NOW - 13 * DAY - 1), 14, 1],
    [at(NOW - 14 * DAY + 1), 14, 1],
    [at(NOW - 14 * DAY), 14, 0],
    [at(NOW - 30 * DAY), 14, 0], // the program ran on past the purge time
    ["0001-01-01T00:00:00Z", 14, null], // a time that was never recorded: never purged by age
    ["not a time", 14, null],
  ];
  for (const [when, max, want] of cases) assert.equal(lib.daysLeft(when, max, NOW), want, when);
  assert.equal(lib.daysText(0), "0 days");
  assert.equal(lib.daysText(1), "1 day");
  assert.equal(lib.daysText(14), "14 days");
  assert.equal(lib.daysText(null), "age unknown");
});

test("texts of the selection bar and the notices", () => {
  assert.equal(lib.selectionText(1, 2048), "1 item selected, 2.0 KB");
  assert.equal(lib.selectionText(3, 10485760), "3 items selected, 10.0 MB");
  assert.equal(lib.movedText({ bytes: 1536, failed: [] }, 14), "Moved 1.5 KB to quarantine. The space comes back when it is purged in 14 days.");
  assert.equal(
    lib.movedText({ bytes: 1024, failed: ["/a: permission denied", "/b: gone"] }, 14),
    "Moved 1.0 KB to quarantine. The space comes back when it is purged in 14 days. Skipped 2: /a: permission denied",
  );
  assert.equal(lib.deletedText({ bytes: 10485760 }), "Deleted 10.0 MB for good.");
  assert.equal(lib.deletedText({ bytes: 0, failed: ["x"] }), "Deleted 0 B for good. Skipped 1: x");
});

test("verdict labels and classes", () => {
  const cases = [
    ["regenerable", "Rebuilds itself", "safe"],
    ["redownloadable", "Downloads again", "safe"],
    ["unknown", "Not verified", "unknown"],
    ["user-data", "Your data", "user"],
    ["mixed", "Mixed", "mixed"],
    ["toString", "toString", "unknown"],
    ["something-new", "something-new", "unknown"],
  ];
  for (const [safety, label, cls] of cases) assert.deepEqual(lib.verdict(safety), { label, cls }, safety);
  assert.equal(lib.SMALL, 10485760);
  assert.equal(lib.DAY, 86400000);
});
