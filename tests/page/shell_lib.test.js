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

test("the languages taken to group numbers by commas write them so", () => {
  assert.ok(lib.COMMA_GROUPING.size > 0);
  for (const language of lib.COMMA_GROUPING) {
    assert.ok(lib.groupsByCommas(language), language);
    for (const n of [0, 999, 1234567, 250000]) {
      assert.equal(lib.groupThousands(n), new Intl.NumberFormat(language).format(n), language + " " + n);
    }
  }
  for (const language of ["en-IN", "de", "de-DE", "fr", "", undefined]) assert.equal(lib.groupsByCommas(language), false, language);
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
  assert.equal(lib.deletedText({ bytes: 10485760 }), "Deleted 10.0 MB for good.");
});

test("failureLines says per item what failed and what to do, from the system's words", () => {
  const home = "/home/me";
  const web = "/home/me/code/web/node_modules";
  const moved = (why) => `${web} couldn't be moved; close any program using it and retry: rename ${web} /data/q/x/payload: ${why}`;
  const cases = [
    [moved("device or resource busy"), "node_modules in ~/code/web could not be moved: a program is using it. Close it and try again."],
    [`${web}: The process cannot access the file because it is being used by another process.`, "node_modules in ~/code/web could not be moved: a program is using it. Close it and try again."],
    [moved("permission denied"), "node_modules in ~/code/web could not be moved: you are not allowed to change it. Check who owns it and try again."],
    [moved("Access is denied."), "node_modules in ~/code/web could not be moved: you are not allowed to change it. Check who owns it and try again."],
    [moved("read-only file system"), "node_modules in ~/code/web could not be moved: its disk is read-only."],
    [moved("no such file or directory"), "node_modules in ~/code/web could not be moved: it is no longer there. Scan again to see what is."],
    [moved("no space left on device"), "node_modules in ~/code/web could not be moved: the disk is full. Free some space and try again."],
    [moved("invalid cross-device link"), "node_modules in ~/code/web could not be moved: it lies on another volume than its quarantine."],
    [`${web} contains a mount point (/home/me/code/web/node_modules/m); not moving it`, "node_modules in ~/code/web could not be moved: something went wrong. The details say what."],
    // The longest matching path names the item; a path outside the home stays whole.
    ["/home/me/code/web/node_modules/.cache: device or resource busy", "node_modules in ~/code/web could not be moved: a program is using it. Close it and try again."],
    ["/srv/cache/pip: permission denied", "pip in /srv/cache could not be moved: you are not allowed to change it. Check who owns it and try again."],
    ["/home/medium/x: read-only file system", "x in /home/medium could not be moved: its disk is read-only."],
    ["no path here: read-only file system", "An item could not be moved: its disk is read-only."],
  ];
  const paths = ["/home/me/code", web, "/srv/cache/pip", "/home/medium/x"];
  for (const [message, want] of cases) assert.deepEqual(lib.failureLines([message], paths, home), [want], message);
  assert.deepEqual(lib.failureLines(["C:\\Users\\me\\.cache\\pip: Access is denied."], ["C:\\Users\\me\\.cache\\pip"], "C:\\Users\\me", "deleted"),
    ["pip in ~\\.cache could not be deleted: you are not allowed to change it. Check who owns it and try again."]);
  assert.deepEqual(lib.failureLines(["/a\u202e/b: busy"], ["/a\u202e/b"], "", "moved"), ["b in /a<U+202E> could not be moved: something went wrong. The details say what."]);
  assert.deepEqual(lib.failureLines([], ["/x"], home), []);
  // Messages that name only the quarantine's folder: the items that stayed, in order.
  const quarantine = "create /mnt/.pellarund-quarantine/x: read-only file system";
  assert.deepEqual(lib.failureLines([quarantine, "/home/me/b/.venv: busy"], ["/mnt/a/node_modules", "/home/me/b/.venv"], home), [
    "node_modules in /mnt/a could not be moved: its disk is read-only.",
    ".venv in ~/b could not be moved: something went wrong. The details say what.",
  ]);
  assert.deepEqual(lib.failureLines([quarantine], ["/mnt/a", "/mnt/b"], home), ["An item could not be moved: its disk is read-only."]);
});

test("pathEnds keeps the last two elements whole and gives the rest up first", () => {
  const cases = [
    ["/home/me/code/a/.venv", "/home/me/code", "/a/.venv"],
    ["/home/me/code/a/.venv/", "/home/me/code", "/a/.venv/"],
    ["C:\\Users\\me\\proj\\node_modules", "C:\\Users\\me", "\\proj\\node_modules"],
    ["/srv", "", "/srv"],
    ["/a/b/c", "", "/a/b/c"], // too short to cut
    ["/", "", "/"],
    ["name", "", "name"],
    ["/x/w/\n/y", "/x/w", "/\u240a/y"],
  ];
  for (const [path, head, tail] of cases) assert.deepEqual(lib.pathEnds(path), { head, tail }, path);
});

test("scopeOfScan: the last scan's roots give the scope a page without a stored one starts with", () => {
  const home = "/home/me";
  const drives = ["/", "/mnt/data"];
  const cases = [
    [undefined, { scope: "home", text: "" }], // no scan yet: the home folder
    [[], { scope: "home", text: "" }],
    [["/home/me"], { scope: "home", text: "" }],
    [["/home/me/"], { scope: "home", text: "" }],
    [["/mnt/data", "/"], { scope: "drives", text: "" }],
    [["/home/me/code", "/mnt/data/x"], { scope: "custom", text: "/home/me/code; /mnt/data/x" }],
    [["/"], { scope: "custom", text: "/" }],
  ];
  for (const [roots, want] of cases) assert.deepEqual(lib.scopeOfScan(roots, home, drives), want, String(roots));
  assert.deepEqual(lib.scopeOfScan(["C:\\", "D:\\"], "C:\\Users\\me", ["C:\\", "D:\\"]), { scope: "drives", text: "" });
  assert.deepEqual(lib.scopeOfScan(["/"], home, null), { scope: "custom", text: "/" });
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

test("catalogProblem splits the loader's text into file, line and what is wrong", () => {
  const cases = [
    ["/h/.config/pellarund/catalog.d/bad.yaml: line 3: Bad: id must be kebab-case",
      { file: "/h/.config/pellarund/catalog.d/bad.yaml", line: 3, what: "Bad: id must be kebab-case" }],
    ['/h/c.d/b.yaml: id "x-1" already used in /h/c.d/a.yaml',
      { file: "/h/c.d/b.yaml", line: 0, what: 'id "x-1" already used in /h/c.d/a.yaml' }],
    ["C:\\Users\\me\\AppData\\Roaming\\pellarund\\catalog.d\\my tools.yaml: line 12: unknown key \"colour\" in entry",
      { file: "C:\\Users\\me\\AppData\\Roaming\\pellarund\\catalog.d\\my tools.yaml", line: 12, what: 'unknown key "colour" in entry' }],
    // A folder that cannot be read names no file: the text stays whole.
    ["/h/.config/pellarund/catalog.d: permission denied",
      { file: "", line: 0, what: "/h/.config/pellarund/catalog.d: permission denied" }],
    [undefined, { file: "", line: 0, what: "" }],
  ];
  for (const [text, want] of cases) assert.deepEqual(lib.catalogProblem(text), want, String(text));
});
