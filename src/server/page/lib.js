// Pure functions of the page: no document, no network. The page inlines this
// file as it is; node loads it for the unit tests. Each section ends by
// exporting its functions to node (`exportToNode`).
"use strict";

function exportToNode(fns) {
  if (typeof module !== "undefined") Object.assign(module.exports, fns);
}

// ---- Shell ----

const DAY = 86400000;
const SMALL = 10 * 2 ** 20;

// Safety verdict -> the label a person reads and the style class of its chip.
// "mixed" is no catalogue verdict: the Disk view gives it to mixed groups.
const VERDICT = {
  regenerable: { label: "Rebuilds itself", cls: "safe" },
  redownloadable: { label: "Downloads again", cls: "safe" },
  unknown: { label: "Not verified", cls: "unknown" },
  "user-data": { label: "Your data", cls: "user" },
  mixed: { label: "Mixed", cls: "mixed" },
};

// Label and class of any verdict; an unknown word shows as itself.
function verdict(safety) {
  if (Object.hasOwn(VERDICT, safety)) return VERDICT[safety];
  return { label: String(safety ?? ""), cls: "unknown" };
}

const UNITS = "KMGTPE";

// Size text: "1023 B", "1.0 KB", "146 KB", "10.0 MB".
function human(bytes) {
  let value = Number(bytes) || 0;
  if (Math.abs(value) < 1024) return value + " B";
  let unit = -1;
  do {
    value /= 1024;
    unit++;
  } while (Math.abs(value) >= 1024 && unit < UNITS.length - 1);
  return (Math.abs(value) >= 100 ? value.toFixed(0) : value.toFixed(1)) + " " + UNITS[unit] + "B";
}

// A whole number grouped by threes with commas: "250,000".
function groupThousands(n) {
  return String(Math.round(Number(n) || 0)).replace(/\B(?=(\d{3})+$)/g, ",");
}

// Languages whose numbers are grouped by threes with commas, as
// groupThousands writes them (English in India groups otherwise).
const COMMA_GROUPING = new Set(["en", "en-US", "en-GB", "en-AU", "en-CA", "en-NZ", "en-IE", "ja", "ja-JP", "zh-CN", "ko-KR"]);

function groupsByCommas(language) {
  return COMMA_GROUPING.has(String(language ?? ""));
}

// Age text in whole days, rounded down: "today", "yesterday", "3 days ago";
// "never" without a time. `now` is for tests.
function ago(time, now = Date.now()) {
  const then = time ? Date.parse(time) : NaN;
  if (Number.isNaN(then)) return "never";
  const days = Math.floor((now - then) / DAY);
  if (days <= 0) return "today";
  if (days === 1) return "yesterday";
  return days + " days ago";
}

// A catalogue sentence split at backquotes: the odd pieces are code.
function proseParts(text) {
  return String(text ?? "")
    .split("`")
    .map((piece, i) => ({ text: piece, code: i % 2 === 1 }))
    .filter((part) => part.text !== "");
}

// Sum of the members' `bytes`.
function sum(list) {
  let total = 0;
  for (const member of list || []) total += Number(member.bytes) || 0;
  return total;
}

// The drive a path lies on. Windows paths give their "D:" form; any other
// path gives the longest of `drives` (mount points such as "/" and
// "/mnt/data") that holds it, else "/". The page's driveOf(path) passes the
// state's drives.
// Asked for every item at every render, so written without patterns or new
// strings.
function driveOfPath(path, drives) {
  const text = String(path ?? "");
  if (startsWithLetter(text)) return text[0].toUpperCase() + ":";
  let best = "/";
  for (const drive of drives || []) {
    if (drive.length <= best.length || startsWithLetter(drive) || !text.startsWith(drive)) continue;
    if (text.length === drive.length || drive.endsWith("/") || text.charCodeAt(drive.length) === 47) best = drive;
  }
  return best;
}

// Whether text starts with a drive letter and its colon ("D:").
function startsWithLetter(text) {
  const c = text.charCodeAt(0) | 32;
  return c >= 97 && c <= 122 && text.charCodeAt(1) === 58;
}

// A path (or a name) as a person should read it: control characters show as
// their pictures (a newline as ␊) and the invisible marks that reorder
// text as their code (<U+202E>), so no name can pose as another.
function readable(text) {
  return String(text ?? "").replace(/[\u0000-\u001f\u007f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, (c) => {
    const code = c.charCodeAt(0);
    if (code < 0x20) return String.fromCharCode(0x2400 + code);
    if (code === 0x7f) return "\u2421";
    return "<U+" + code.toString(16).toUpperCase().padStart(4, "0") + ">";
  });
}

// The example roots the folders field shows: the platform's own path style.
function rootsExample(drives) {
  return (drives || []).some((d) => /^[A-Za-z]:/.test(d)) ? "D:\\code; E:\\" : "/home/me/code; /mnt/data";
}

// The roots a scan of the scope searches. An empty list means the home
// folder (the server's default).
function scopeRoots(scope, drives, fieldText) {
  if (scope === "drives") return [...(drives || [])];
  if (scope === "custom") {
    return String(fieldText ?? "")
      .split(";")
      .map((piece) => piece.trim())
      .filter((piece) => piece !== "");
  }
  return [];
}

// What a full render depends on: a new scan, a change in the quarantine's
// size, a scan starting or ending.
function changeKey(state) {
  const scannedAt = (state && state.scan && state.scan.scanned_at) || "";
  const held = (state && state.quarantine && state.quarantine.length) || 0;
  return scannedAt + "|" + held + "|" + Boolean(state && state.scanning);
}

// Whole days, rounded up and never below 0, until a quarantined item is
// purged; null when its time was never recorded (the program's zero time) or
// cannot be read: such an item is kept until it is purged by hand.
function daysLeft(quarantinedAt, maxAgeDays, now = Date.now()) {
  if (typeof quarantinedAt !== "string" || quarantinedAt.startsWith("0001-01-01T00:00:00")) return null;
  const since = Date.parse(quarantinedAt);
  if (Number.isNaN(since)) return null;
  return Math.max(0, Math.ceil((since + maxAgeDays * DAY - now) / DAY));
}

function daysText(days) {
  if (days === null) return "age unknown";
  return days + (days === 1 ? " day" : " days");
}

function selectionText(count, bytes) {
  return count + (count === 1 ? " item" : " items") + " selected, " + human(bytes);
}

// The notice after a move into quarantine. A move frees nothing yet: the
// space returns only when the quarantine is purged. What failed is told
// item by item below it (failureLines).
function movedText(result, maxAgeDays) {
  return "Moved " + human(result.bytes) + " to quarantine. The space comes back when it is purged in " + maxAgeDays + " days.";
}

// The notice after a delete, or after the quarantine was emptied.
function deletedText(result) {
  return "Deleted " + human(result.bytes) + " for good.";
}

// A path as a person recognises it: the home folder as "~".
function homeShort(path, home) {
  const text = String(path ?? "");
  if (!home || !pathIn(text, home)) return text;
  const rest = text.slice(home.replace(/[\\/]+$/, "").length);
  return "~" + rest;
}

// An item as a failure names it: "node_modules in ~/code/web".
function itemWords(path, home) {
  const text = String(path ?? "").replace(/[\\/]+$/, "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (cut < 0) return text;
  const parent = text.slice(0, cut) || text.slice(0, 1);
  return text.slice(cut + 1) + " in " + homeShort(parent, home);
}

// The common reasons an item stays where it is, by the words of the
// system's message (POSIX and Windows), and what a person can do about it.
const FAILURE_REASONS = [
  [/resource busy|text file busy|being used by another process|sharing violation|locked/i, "a program is using it. Close it and try again."],
  [/permission denied|operation not permitted|access is denied/i, "you are not allowed to change it. Check who owns it and try again."],
  [/read-only file system|write[- ]protected/i, "its disk is read-only."],
  [/no such file|cannot find the (file|path)|not found/i, "it is no longer there. Scan again to see what is."],
  [/no space left|not enough space|disk is full|quota exceeded/i, "the disk is full. Free some space and try again."],
  [/cross-device|different disk drive|not same device/i, "it lies on another volume than its quarantine."],
];

// One plain line per failure: what failed and what to do. `paths` are the
// items that stayed, in the order they were asked for (the server reports
// failures in that order): a failure names the one its message starts with,
// else, when as many stayed as failed, the one in its place. (A message may
// name only the quarantine's own folder on the item's volume.)
function failureLines(failed, paths, home, verb = "moved") {
  const list = paths || [];
  const byLength = [...list].sort((a, b) => b.length - a.length);
  const all = failed || [];
  return all.map((message, i) => {
    const text = String(message ?? "");
    const path = byLength.find((p) => text.startsWith(p)) || (list.length === all.length ? list[i] : undefined);
    const reason = FAILURE_REASONS.find(([pattern]) => pattern.test(text));
    const what = path ? readable(itemWords(path, home)) : "An item";
    return what + " could not be " + verb + ": " + (reason ? reason[1] : "something went wrong. The details say what.");
  });
}

// A single-line path cut in its middle: the head gives way first, the last
// two elements (what tells two items apart) stay, with the separator before
// them, so that a cut reads "/home/me/co…/web/node_modules".
function pathEnds(path) {
  const text = readable(path);
  const parts = text.replace(/(.)[\\/]+$/, "$1").split(/(?=[\\/])/);
  if (parts.length <= 3) return { head: "", tail: text };
  const head = parts.slice(0, -2).join("");
  return { head, tail: text.slice(head.length) };
}

// The scope a page without a stored choice starts with: that of the last
// scan (its roots), the home folder when there is none.
function scopeOfScan(roots, home, drives) {
  const list = roots || [];
  const same = (a, b) => a.length === b.length && a.every((r) => b.includes(r));
  const trim = (p) => String(p).replace(/(.)[\\/]+$/, "$1");
  if (!list.length || (home && same(list.map(trim), [trim(home)]))) return { scope: "home", text: "" };
  if (drives && drives.length && same(list.map(trim), drives.map(trim))) return { scope: "drives", text: "" };
  return { scope: "custom", text: list.join("; ") };
}

// The reason the scan gives an item the user chose to keep (a keep marker in
// or above it): such an item shows that it is kept instead of its verdict.
const KEPT_REASON = "kept by .pellarund-keep";

function isKept(item) {
  return Boolean(item) && item.held_back === KEPT_REASON;
}

// A problem of one of the user's catalogue files, as the state gives it
// ("FILE: line N: what", "FILE: what"), split into its file, line (0 when
// it names none) and what is wrong. A problem that names no file of the
// catalogue's (say, its folder could not be read) keeps its whole text.
function catalogProblem(text) {
  const whole = String(text ?? "");
  const parts = /^(.+?\.yaml): (?:line (\d+): )?([\s\S]+)$/.exec(whole);
  if (!parts) return { file: "", line: 0, what: whole };
  return { file: parts[1], line: Number(parts[2] || 0), what: parts[3] };
}

exportToNode({
  DAY,
  SMALL,
  KEPT_REASON,
  isKept,
  catalogProblem,
  VERDICT,
  verdict,
  human,
  groupThousands,
  COMMA_GROUPING,
  groupsByCommas,
  ago,
  proseParts,
  sum,
  driveOfPath,
  readable,
  rootsExample,
  scopeRoots,
  changeKey,
  daysLeft,
  daysText,
  selectionText,
  homeShort,
  itemWords,
  failureLines,
  pathEnds,
  scopeOfScan,
  movedText,
  deletedText,
});

// ---- Disk view ----

// How uv shares one package cache; the report and the server's link check
// name the same address.
const UV_CACHE_DOCS = "https://docs.astral.sh/uv/concepts/cache/";

// What one render of the Disk view draws at most.
const DISK_CAPS = Object.freeze({
  plots: 12,
  childRows: 300,
  packages: 10,
  growthLines: 10,
  shared: 8,
  notes: 20,
});
// A shared package is worth naming when one copy would save this much.
const SHARED_SAVING = 50 * 2 ** 20;
const STALE_DAYS = 30;
// Plots smaller than this show no text.
const ROOMY_WIDTH = 84;
const ROOMY_HEIGHT = 44;

// What the filter field searches in an item, and when it was last used, in
// milliseconds: worked out once per item of a state, since every keystroke
// and every redraw asks again for each of thousands of items.
const FIND_TEXT = new WeakMap();
const USED_AT = new WeakMap();

function findText(it) {
  let text = FIND_TEXT.get(it);
  if (text === undefined) FIND_TEXT.set(it, (text = (it.name + " " + it.path).toLowerCase()));
  return text;
}

function usedAt(it) {
  let at = USED_AT.get(it);
  if (at === undefined) USED_AT.set(it, (at = Date.parse(it.last_used || "")));
  return at;
}

// Groups items by catalogue entry, largest first, equal sizes in item order.
// Each group also holds what its row shows of its items, gathered in the
// same pass: its cleanable items, what removing them all frees, and whether
// every item is kept. opts: onlyCleanable, hideSmall, text (the filter
// field), selected (a Set of paths; a group holding a selected item
// survives hideSmall), limits and now (the age and size controls, see
// withinLimits).
function groupItems(items, opts = {}) {
  const text = (opts.text || "").trim().toLowerCase();
  const byId = new Map();
  const list = [];
  for (const it of items) {
    if (opts.onlyCleanable && !it.cleanable) continue;
    if (text && !findText(it).includes(text)) continue;
    if (opts.limits && !withinLimits(it, opts.limits, opts.now)) continue;
    let g = byId.get(it.id);
    if (!g) {
      g = { id: it.id, name: it.name, items: [], bytes: 0, newest: "", safety: it.safety, cleanable: [], frees: 0, kept: true };
      byId.set(it.id, g);
      list.push(g);
    }
    g.items.push(it);
    g.bytes += it.bytes;
    g.frees += freesOf(it);
    if (it.cleanable) g.cleanable.push(it);
    g.kept = g.kept && isKept(it);
    if (it.last_used && it.last_used > g.newest) g.newest = it.last_used;
    // Verdicts of one style class look alike, so only a second class mixes.
    if (g.safety !== "mixed" && verdict(it.safety).cls !== verdict(g.safety).cls) g.safety = "mixed";
  }
  list.sort((a, b) => b.bytes - a.bytes);
  return opts.hideSmall ? withoutSmall(list, opts.selected) : list;
}

// The groups of SMALL or more, and those holding a selected item (a Set of
// paths), in their order.
function withoutSmall(groups, selected = new Set()) {
  return groups.filter((g) => g.bytes >= SMALL || (selected.size > 0 && g.items.some((it) => selected.has(it.path))));
}

// Whether two lists of groups are the same groups holding the same items,
// in the same order.
function sameGroups(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i].items;
    const y = b[i].items;
    if (a[i].id !== b[i].id || x.length !== y.length) return false;
    for (let j = 0; j < x.length; j++) if (x[j] !== y[j]) return false;
  }
  return true;
}

// The plot plan's values: the first plots of their own, then one value for
// everything else. Empty groups take no room.
function planValues(groups) {
  const sized = groups.filter((g) => g.bytes > 0);
  const values = sized.slice(0, DISK_CAPS.plots).map((g) => ({ v: g.bytes, g }));
  const rest = sized.slice(DISK_CAPS.plots);
  if (rest.length) values.push({ v: rest.reduce((n, g) => n + g.bytes, 0), rest: rest.length });
  return values;
}

// The worst aspect ratio of a row of areas laid along a side of that length.
// A row with an empty tile is as bad as a row can be.
function worstRatio(areas, side) {
  const s = areas.reduce((n, a) => n + a, 0);
  let worst = 0;
  for (const a of areas) {
    if (!(a > 0) || !(side > 0)) return Infinity;
    worst = Math.max(worst, (side * side * a) / (s * s), (s * s) / (side * side * a));
  }
  return worst;
}

// Squarified tree map: values ({v, ...}, largest first) become tiles with
// their area a and their box x, y, w, h in the width × height box, unrounded.
function squarify(values, width, height) {
  const total = values.reduce((n, val) => n + val.v, 0) || 1;
  const scale = (width * height) / total;
  const free = { x: 0, y: 0, w: width, h: height };
  const tiles = [];
  let row = [];
  const place = () => {
    const s = row.reduce((n, t) => n + t.a, 0);
    if (free.w >= free.h) {
      const t = free.h > 0 ? s / free.h : 0;
      let y = free.y;
      for (const tile of row) {
        const h = t > 0 ? tile.a / t : 0;
        tiles.push(Object.assign(tile, { x: free.x, y, w: t, h }));
        y += h;
      }
      free.x += t;
      free.w -= t;
    } else {
      const t = free.w > 0 ? s / free.w : 0;
      let x = free.x;
      for (const tile of row) {
        const w = t > 0 ? tile.a / t : 0;
        tiles.push(Object.assign(tile, { x, y: free.y, w, h: t }));
        x += w;
      }
      free.y += t;
      free.h -= t;
    }
    row = [];
  };
  for (const val of values) {
    const tile = Object.assign({}, val, { a: val.v * scale });
    const side = Math.min(free.w, free.h);
    if (row.length) {
      const areas = row.map((t) => t.a);
      if (worstRatio([...areas, tile.a], side) > worstRatio(areas, side)) place();
    }
    row.push(tile);
  }
  if (row.length) place();
  return tiles;
}

function isRoomy(tile) {
  return tile.w > ROOMY_WIDTH && tile.h > ROOMY_HEIGHT;
}

// The selection box over some items: what ticking it would select and how it
// shows now. `cleanable`, the items' cleanable ones when already known (a
// group's), spares a pass over the items.
function boxState(items, selected, cleanable = null) {
  const candidates = cleanable || items.filter((it) => it.cleanable);
  const picked = selected.size ? candidates.filter((it) => selected.has(it.path)).length : 0;
  let reason = "Select to move to quarantine";
  if (!candidates.length) {
    reason = items.length && items[0].safety === "user-data"
      ? "Your data is never cleaned"
      : "Not verified, so never cleaned";
    if (items.length && items.every((it) => it.held_back)) reason = items[0].held_back;
  }
  return {
    candidates,
    reason,
    disabled: !candidates.length,
    checked: candidates.length > 0 && picked === candidates.length,
    indeterminate: picked > 0 && picked < candidates.length,
  };
}

// The bytes of the items a removal may take (cleanable ones).
function safeBytes(items) {
  let total = 0;
  for (const it of items) if (it.cleanable) total += it.bytes;
  return total;
}

// The ledger's sums. Items neither cleanable nor of an unsafe verdict count
// only in the total.
function tally(items) {
  const t = { clean: 0, unverified: 0, yours: 0, total: 0 };
  for (const it of items) {
    t.total += it.bytes;
    if (it.cleanable) t.clean += it.bytes;
    else if (it.safety === "unknown") t.unverified += it.bytes;
    else if (it.safety === "user-data") t.yours += it.bytes;
  }
  return t;
}

// The quick selections over the cleanable items shown; now in milliseconds.
// days, when the age control gives one, replaces the fixed STALE_DAYS.
function picks(items, selected, now, days = 0) {
  const candidates = items.filter((it) => it.cleanable);
  const cutoff = now - (days || STALE_DAYS) * DAY;
  const stale = candidates.filter((it) => it.last_used && usedAt(it) < cutoff);
  return [
    { id: "safe", label: "everything safe", items: candidates },
    { id: "stale", label: days ? "everything safe older than " + ageText(days) : "unused for 30 days", items: stale },
  ].map((p) => Object.assign(p, {
    bytes: p.items.reduce((n, it) => n + it.bytes, 0),
    on: p.items.length > 0 && p.items.every((it) => selected.has(it.path)),
  }));
}

// Packages installed alike in several environments, where sharing one copy
// would save at least SHARED_SAVING; largest first.
function sharedPackages(items) {
  const byKey = new Map();
  for (const it of items) {
    for (const p of (it.env && it.env.packages) || []) {
      if (!(p.other_envs > 0)) continue;
      const key = p.name + " " + p.version;
      const row = byKey.get(key) || { key, bytes: 0, envs: 0 };
      row.bytes += p.bytes;
      row.envs += 1;
      byKey.set(key, row);
    }
  }
  return [...byKey.values()]
    .filter((r) => r.bytes - r.bytes / r.envs >= SHARED_SAVING)
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, DISK_CAPS.shared);
}

// A growth line's change: a plus only for growth, the minus sign otherwise.
function growthChange(delta) {
  return (delta > 0 ? "+" : "\u2212") + human(Math.abs(delta));
}

// Whether path lies in root or is root, by whole path elements.
function pathIn(path, root) {
  const p = path.toLowerCase();
  const r = root.toLowerCase();
  if (!p.startsWith(r)) return false;
  return p.length === r.length || /[\\/]$/.test(r) || p[r.length] === "/" || p[r.length] === "\\";
}

// True when some drive holds none of the scan's roots, so a wider scan could
// find more.
function missesDrives(drives, roots) {
  return (drives || []).some((d) => !(roots || []).some((r) => pathIn(r, d)));
}

// The drives the items lie on, sorted.
function itemDrives(items, driveOfPath) {
  return [...new Set(items.map((it) => driveOfPath(it.path)))].sort();
}

exportToNode({
  UV_CACHE_DOCS, DISK_CAPS, SHARED_SAVING, groupItems, withoutSmall, sameGroups, planValues, worstRatio, squarify,
  isRoomy, boxState, safeBytes, tally, picks, sharedPackages, growthChange, pathIn, missesDrives,
  itemDrives,
});

// ---- What a removal frees ----

// What removing an item frees. An item whose files are also linked from
// elsewhere carries `frees`, which may be 0; every other item frees its size.
function freesOf(item) {
  const frees = item && item.frees;
  return typeof frees === "number" ? frees : Number(item && item.bytes) || 0;
}

function sumFrees(list) {
  let total = 0;
  for (const member of list || []) total += freesOf(member);
  return total;
}

// What removing every cleanable item of `items` together frees. The scan's
// own figure counts files linked between two items once, so it is taken
// when the items are the whole scan (no drive chosen) and the scan has one
// (a move drops it); otherwise the items' own figures, which never promise
// more than a removal gives back.
function cleanFrees(scan, items, whole) {
  if (whole && scan && typeof scan.cleanable_frees === "number") return scan.cleanable_frees;
  return sumFrees((items || []).filter((it) => it.cleanable));
}

// A size, and what removing it frees when that differs: "12.0 MB, frees 0 B".
function sizeAndFrees(bytes, frees) {
  return frees === bytes ? human(bytes) : human(bytes) + ", frees " + human(frees);
}

// The duplicate groups worth showing on a drive ("" for all drives): those
// with a copy on it.
function duplicatesOn(duplicates, drive, driveOfPath) {
  const groups = Array.isArray(duplicates) ? duplicates : [];
  return groups.filter((d) => (d.copies || []).length > 1 &&
    (!drive || d.copies.some((c) => driveOfPath(c.path) === drive)));
}

// The tools' own removal commands, once each: "Ollama models: ollama rm".
function removalCommands(duplicates) {
  const seen = new Map();
  for (const d of duplicates || []) {
    for (const c of d.copies || []) {
      if (!c.remove_with) continue;
      const key = c.name + "\u0000" + c.remove_with;
      if (!seen.has(key)) seen.set(key, { name: c.name, command: c.remove_with });
    }
  }
  return [...seen.values()];
}

// "150 MB in 2 copies; keeping one frees 150 MB", as the report writes it.
function duplicateLine(d) {
  return human(d.bytes) + " in " + (d.copies || []).length + " copies; keeping one frees " + human(d.frees);
}

exportToNode({ freesOf, sumFrees, cleanFrees, sizeAndFrees, duplicatesOn, removalCommands, duplicateLine });

// ---- Disk view: age and size controls, ignore list ----

// The choices of the age and size controls: value, then label. 0 is "any".
const AGE_CHOICES = [[0, "any"], [30, "30 days"], [90, "90 days"], [180, "180 days"], [365, "1 year"]];
const SIZE_CHOICES = [[0, "any"], [10 * 2 ** 20, "10 MB"], [100 * 2 ** 20, "100 MB"], [2 ** 30, "1 GB"]];

function ageText(days) {
  const known = AGE_CHOICES.find(([value]) => value === days);
  return known ? known[1] : days + " days";
}

// Whether an item passes limits {days, minBytes} (0 or absent: no limit) at
// now, in milliseconds. An item without a readable time of use is not known
// to be old, so an age limit leaves it out.
function withinLimits(item, limits, now) {
  if (limits.minBytes && !(item.bytes >= limits.minBytes)) return false;
  if (!limits.days) return true;
  const used = usedAt(item);
  return used < now - limits.days * DAY;
}

// The note under the table: how many patterns the ignore file holds and
// where to edit it; empty when there is no file to name.
function ignoreNote(patterns, file) {
  if (!file) return "";
  const n = patterns || 0;
  const what = n === 0 ? "No folders are ignored." : (n === 1 ? "1 folder is" : n + " folders are") + " ignored by every scan.";
  return what + " Edit the list in " + readable(file) + ".";
}

exportToNode({ AGE_CHOICES, SIZE_CHOICES, ageText, withinLimits, ignoreNote });
