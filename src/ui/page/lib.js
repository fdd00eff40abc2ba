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
function driveOfPath(path, drives) {
  const text = String(path ?? "");
  if (/^[A-Za-z]:/.test(text)) return text[0].toUpperCase() + ":";
  let best = "/";
  for (const drive of drives || []) {
    if (/^[A-Za-z]:/.test(drive)) continue;
    const inside = text === drive || text.startsWith(drive.endsWith("/") ? drive : drive + "/");
    if (inside && drive.length > best.length) best = drive;
  }
  return best;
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

// Whole days, rounded up and never below 0, until a quarantined item is purged.
function daysLeft(quarantinedAt, maxAgeDays, now = Date.now()) {
  const since = Date.parse(quarantinedAt);
  if (Number.isNaN(since)) return maxAgeDays;
  return Math.max(0, Math.ceil((since + maxAgeDays * DAY - now) / DAY));
}

function daysText(days) {
  return days + (days === 1 ? " day" : " days");
}

function selectionText(count, bytes) {
  return count + (count === 1 ? " item" : " items") + " selected, " + human(bytes);
}

// " Skipped 2: <first failure>", or nothing when everything went.
function skippedText(failed) {
  if (!failed || failed.length === 0) return "";
  return " Skipped " + failed.length + ": " + failed[0];
}

// The notice after a move into quarantine.
function movedText(result, maxAgeDays) {
  return "Freed " + human(result.bytes) + ". It stays in quarantine for " + maxAgeDays + " days." + skippedText(result.failed);
}

// The notice after a delete, or after the quarantine was emptied.
function deletedText(result) {
  return "Deleted " + human(result.bytes) + " for good." + skippedText(result.failed);
}

exportToNode({
  DAY,
  SMALL,
  VERDICT,
  verdict,
  human,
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
  skippedText,
  movedText,
  deletedText,
});

// ---- Disk view ----
