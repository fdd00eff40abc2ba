// The page's shell: page state, element builder, API client, polling,
// rendering, views, notices, scope and scanning, and the start. Loaded last,
// after lib.js (pure functions), disk.js (the Disk view) and actions.js (the
// actions and the Quarantine view).
"use strict";

// ---- Page state: everything the page remembers, in one place ----

let token = ""; // the run's token, from the address's fragment
let state = null; // the last answer of GET /api/state
let lastKey = ""; // change key of the last full render; emptied by every action
let scope = "home"; // "home", "drives" or "custom"
let scopeSettled = false; // a stored scope, or the last scan's, was taken
let view = "disk"; // "disk" or "quar"
let quarantineDrawn = false; // the Quarantine view shows the state held
let drive = ""; // the drive the Disk view is narrowed to; empty for all
let noticeTimer = null; // auto-hide of a good notice
const selected = new Set(); // paths of selected (always cleanable) items
const openGroups = new Set(); // expanded groups of the Disk view's table
const openItems = new Set(); // items whose detail page is open
const ignoredNow = new Set(); // paths ignored since the last scan, hidden until it is replaced
let ignoredScan = ""; // scanned_at of the scan ignoredNow hides items of
// Polling: the pending timer, the number of the newest state request and of
// the newest answer shown (older answers are dropped), whether the server
// refused the page or sent what it cannot read (polling then ends for good),
// and whether it cannot be reached (polling goes on, to notice its return).
let refreshTimer = null;
let refreshAsked = 0;
let refreshShown = 0;
let stateTag = ""; // the ETag of the state held, which a poll sends back
let stopped = false;
let down = false;
let answerDialog = null; // resolves the open confirmation dialog
let typedAt = 0; // when the user last typed into a field of the page
let pollHeldSince = 0; // when the poll began to wait for the typing to stop
let catalogDismissed = ""; // the catalogue problems whose note was dismissed

// Counts in the reader's number format. Making the formatter loads the
// locale's number data, tens of milliseconds of processor time, so the first
// view writes counts grouped by threes with commas (what most readers'
// format gives) and the formatter is made once that view is drawn, unless
// the reader's language is known to write them so; where it writes counts
// otherwise, the view is drawn again with them.
let counts = null;

function count(n) {
  const value = Number(n) || 0;
  return counts ? counts.format(value) : groupThousands(value);
}

function settleCounts() {
  if (counts) return;
  counts = groupsByCommas(navigator.language) ? { format: groupThousands } : new Intl.NumberFormat();
  if (state && counts.format(1234567) !== groupThousands(1234567)) redrawKeepingFilters();
}

const STOPPED = "Pellarund stopped answering. Close this window and open the app again.";
const DOWN = "pellarund has stopped. Start it again to go on.";
// Every control that asks the server for something, held while it is down.
const ACTIONS = "#scan, [data-scope], #roots, #app button, #app input, #app select, #selbar button, #notice button";
const SHORTCUT = { code: "KeyM", label: "Alt+Shift+M" };
const FAILURE_LINES = 5; // plain lines a notice gives at most; Details lists all
const SCOPES = ["home", "drives", "custom"];
const TYPING_PAUSE = 700; // ms without a keystroke before the poll goes on
const POLL_HOLD_MAX = 3000; // ms the poll waits for typing at most

// ---- Elements ----

const $ = (id) => document.getElementById(id);

// The only way the page builds elements. Strings always become text nodes,
// so names, paths and messages from the disk or the server are never markup.
// Written for speed: an open group builds a few thousand elements at once.
function h(tag, props, ...children) {
  const el = document.createElement(tag);
  if (props) {
    for (const name of Object.keys(props)) {
      const value = props[name];
      if (value === false || value == null) continue;
      if (name === "class") el.className = value;
      else if (name.startsWith("on")) el.addEventListener(name.slice(2), value);
      else if (name === "checked" || name === "indeterminate") el[name] = Boolean(value);
      else el.setAttribute(name, value === true ? "" : String(value));
    }
  }
  const nodes = [];
  for (const child of children) {
    if (Array.isArray(child)) for (const inner of child) addChild(nodes, inner);
    else addChild(nodes, child);
  }
  // One text child is set as text; anything else goes in with one call.
  if (nodes.length === 1 && typeof nodes[0] === "string") el.textContent = nodes[0];
  else if (nodes.length) el.append(...nodes);
  return el;
}

function addChild(nodes, child) {
  if (child == null || child === false) return;
  nodes.push(child instanceof Node ? child : String(child));
}

// A catalogue sentence with its `quoted` pieces as code.
function prose(text) {
  return proseParts(text).map((part) => (part.code ? h("code", null, part.text) : part.text));
}

// A verdict's chip; "under" marks the one under a name, shown where the
// table has no room for its Verdict column.
function chip(safety, where) {
  const v = verdict(safety);
  return h("span", { class: "chip " + v.cls + (where ? " " + where : "") }, v.label);
}

// The chip of what the user chose to keep, in place of its verdict.
function keptChip(where) {
  return h("span", { class: "chip kept" + (where ? " " + where : ""), title: "Kept: a .pellarund-keep file marks it" }, "Kept");
}

// A path on one line, cut in its middle so that its end stays in view; the
// whole path is its text (what a screen reader reads) and its tooltip.
function cutPath(path) {
  const ends = pathEnds(path);
  const el = h("span", { class: "path ends", title: readable(path) },
    ends.head ? h("span", { class: "head" }, ends.head) : null, h("span", { class: "tail" }, ends.tail));
  if (ends.head) el.style.setProperty("--tail-ch", String(ends.tail.length));
  return el;
}

// Settings survive where local storage works; elsewhere they are not kept.
function load(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // refused storage: the setting is simply not kept
  }
}

// ---- What the state holds ----

function items() {
  return (state && state.scan && state.scan.items) || [];
}

// The drive of a path, among the state's drives.
function driveOf(path) {
  return driveOfPath(path, state && state.drives);
}

// The last scan's items, narrowed to the chosen drive.
function shown() {
  const all = ignoredNow.size ? items().filter((item) => !ignoredNow.has(item.path)) : items();
  return drive ? all.filter((item) => driveOf(item.path) === drive) : all;
}

function held() {
  return (state && state.quarantine) || [];
}

function maxAge() {
  return (state && state.max_age_days) || 14;
}

// ---- Server ----

// Calls the API: a GET without a body, else a POST of the body as JSON.
// A refusal throws the server's text; 202 and 204 give null.
async function api(path, body) {
  const init = { headers: { "X-Token": token, "Content-Type": "application/json" } };
  if (body !== undefined) {
    init.method = "POST";
    init.body = JSON.stringify(body);
  }
  const answer = await answerTo(fetch(path, init));
  if (answer.status === 202 || answer.status === 204) return null;
  return readJson(answer);
}

// The state, or null when the server says the one held is unchanged: a poll
// sends back the ETag of the state it holds, so that an unchanged state is
// neither sent, read nor drawn again. A full render asked for (lastKey
// emptied) takes the whole state.
async function fetchState() {
  // The first state was asked for in the head (mode.js).
  const early = firstState;
  firstState = null;
  const headers = { "X-Token": token };
  if (state && stateTag && lastKey) headers["If-None-Match"] = stateTag;
  const answer = await answerTo(early || fetch("/api/state", { headers }));
  if (answer.status === 304 && state) return null;
  const next = await readJson(answer);
  stateTag = answer.headers.get("ETag") || "";
  return next;
}

// Waits for an answer: a failure to reach the server marks it down; a
// refusal throws the server's text.
async function answerTo(request) {
  let answer;
  try {
    answer = await request;
  } catch {
    serverDown(true);
    throw new Error(DOWN);
  }
  if (answer.status === 304 || answer.ok) return answer;
  const text = (await answer.text().catch(() => "")).trim();
  throw new Error(text || answer.statusText || "error " + answer.status);
}

async function readJson(answer) {
  try {
    return await answer.json();
  } catch {
    throw new Error("Pellarund sent an answer the page cannot read.");
  }
}

// The timed state request. Reading an answer of many items takes the page
// tens of milliseconds, which a keystroke would wait for, so while the user
// types (and no scan runs) it waits a little, a few seconds at most: the
// server counts a page that polls as present.
function poll() {
  const now = Date.now();
  const typing = state && !state.scanning && now - typedAt < TYPING_PAUSE;
  if (typing && !pollHeldSince) pollHeldSince = now;
  if (typing && now - pollHeldSince < POLL_HOLD_MAX) {
    refreshTimer = setTimeout(poll, TYPING_PAUSE);
    return;
  }
  pollHeldSince = 0;
  refresh();
}

// Fetches the state, renders when it changed, and schedules the next fetch:
// 700 ms while a scan runs, 5 s otherwise. One chain only; the first failure
// ends it for good.
async function refresh() {
  if (stopped) return;
  const asked = ++refreshAsked;
  let next;
  try {
    next = await fetchState();
    if (next === null) return unchanged(asked);
    if (typeof next !== "object") throw new Error("no state");
  } catch (err) {
    if (stopped) return;
    clearTimeout(refreshTimer);
    if (err.message === DOWN) {
      refreshTimer = setTimeout(refresh, 2000);
      return;
    }
    stopped = true;
    notice(STOPPED, true);
    return;
  }
  if (stopped || asked < refreshShown) return; // a newer answer is on screen
  refreshShown = asked;
  state = next;
  serverDown(false);
  if (!scopeSettled) settleScope();
  // The next fetch is planned first, so that a drawing failure cannot end
  // the polling.
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(poll, state.scanning ? 700 : 5000);
  renderScanButton();
  remindFailure();
  const key = changeKey(state);
  if (key !== lastKey) {
    lastKey = key;
    render();
  }
  if (!counts) afterDraw(settleCounts);
}

// The server said the state held is still its state: it is alive, and the
// next poll is planned as after a full answer.
function unchanged(asked) {
  if (stopped || asked < refreshShown) return;
  refreshShown = asked;
  serverDown(false);
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(poll, state.scanning ? 700 : 5000);
  remindFailure();
}

// A failed scan's notice comes back at every refresh while the failure
// lasts, unchanged answers included, but never covers another notice (such
// as the one that offers Undo).
function remindFailure() {
  if (state.scan_error && !state.scanning && !noticeShown()) {
    notice("The scan failed: " + state.scan_error, true, { label: "Try again", run: () => startScan() });
  }
}

// Runs work the view on screen does not need once it is drawn, when the
// page is idle.
function afterDraw(work) {
  const idle = typeof requestIdleCallback === "function" ? (fn) => requestIdleCallback(fn, { timeout: 1000 }) : setTimeout;
  requestAnimationFrame(() => idle(work));
}

function renderScanButton() {
  const button = $("scan");
  if (state.scanning) {
    button.setAttribute("aria-disabled", "true");
    button.setAttribute("aria-busy", "true");
    button.textContent = "Reading " + count(state.dirs) + " folders";
  } else {
    button.removeAttribute("aria-disabled");
    button.removeAttribute("aria-busy");
    button.textContent = state.scan ? "Scan again" : "Scan";
  }
}

// ---- Rendering ----

function render() {
  renderScope();
  const count = held().length;
  $("t-quar").textContent = count ? "Quarantine (" + count + ")" : "Quarantine";
  if (selected.size) {
    const cleanable = new Set(items().filter((item) => item.cleanable).map((item) => item.path));
    for (const path of [...selected]) if (!cleanable.has(path)) selected.delete(path);
  }
  // The Disk view lives in disk.js. renderDisk() takes no arguments: it
  // rebuilds #disk-body from the page state above (`state`, never null here;
  // `drive`; `selected`; `openGroups`; `openItems`) with the shared
  // facilities of this file and lib.js. This is the one place that calls it
  // (its drive switch redraws itself).
  renderDisk();
  // The Quarantine view is drawn when it is shown: a long list would
  // otherwise delay the Disk view it sits behind.
  quarantineDrawn = false;
  if (view === "quar") showQuarantine();
  renderBar();
  renderCatalogNote();
}

// The user's own catalogue files that failed to load. The program reads
// them once, at its start, so the note holds until it is dismissed; a
// dismissal is kept for the same problems, and new ones show again.
function renderCatalogNote() {
  const problems = (state && state.catalog_problems) || [];
  const key = problems.join("\n");
  const box = $("catalog-note");
  if (!problems.length || catalogDismissed === key || load("catalog-dismissed") === key) {
    if (box.contains(document.activeElement)) rescueFocus();
    box.replaceChildren();
    return;
  }
  if (box.dataset.key === key && box.childElementCount) return;
  box.dataset.key = key;
  const title = problems.length === 1
    ? "A catalogue file of yours was left out"
    : count(problems.length) + " catalogue files of yours were left out";
  box.replaceChildren(h("section", { class: "catalog-note", "aria-labelledby": "catalog-title" },
    h("div", { class: "catalog-note-body" },
      h("h2", { id: "catalog-title" }, title),
      h("ul", null, problems.map((text) => {
        const p = catalogProblem(text);
        if (!p.file) return h("li", null, readable(p.what));
        return h("li", null, h("span", { class: "path" }, readable(homeShort(p.file, state.home))),
          (p.line ? ", line " + p.line : "") + ": " + readable(p.what));
      })),
      h("p", null, "Every other catalogue entry still loads. Mend the file and open Pellarund again to load it.")),
    h("button", { type: "button", class: "quiet", onclick: () => {
      catalogDismissed = key;
      store("catalog-dismissed", key);
      renderCatalogNote();
    } }, "Dismiss")));
}

// Redraws what shows the selection, after it changed.
function changed() {
  drawPlan(); // first, while the layout it measures is still clean
  renderTable();
  renderBar();
  renderQuick();
}

// Adds or removes a key; `on` forces the one or the other.
function toggle(set, key, on = !set.has(key)) {
  if (on) set.add(key);
  else set.delete(key);
}

function renderScope() {
  for (const button of document.querySelectorAll("[data-scope]")) {
    button.setAttribute("aria-checked", String(button.dataset.scope === scope));
  }
  $("roots").hidden = scope !== "custom";
  const drives = (state && state.drives) || [];
  const all = document.querySelector('[data-scope="drives"]');
  if (drives.length) all.title = "Searches " + drives.join(", ");
  else all.removeAttribute("title");
  if (state) $("roots").placeholder = rootsExample(drives);
}

function renderBar() {
  if (!state) return;
  const picked = items().filter((item) => selected.has(item.path));
  const bar = $("selbar");
  const visible = picked.length > 0 && view === "disk";
  if (!visible && bar.contains(document.activeElement)) rescueFocus();
  bar.hidden = !visible;
  document.body.classList.toggle("with-selbar", visible);
  if (visible) $("sel").textContent = selectionText(picked.length, sum(picked));
}

// ---- Views and mode ----

function show(next) {
  view = next === "quar" ? "quar" : "disk";
  if (view === "quar" && state) showQuarantine();
  $("disk").hidden = view !== "disk";
  $("quar").hidden = view !== "quar";
  for (const [id, of] of [["t-disk", "disk"], ["t-quar", "quar"]]) {
    $(id).setAttribute("aria-selected", String(of === view));
    $(id).tabIndex = of === view ? 0 : -1;
  }
  history.replaceState(null, "", "?view=" + view + location.hash);
  renderBar();
}

function showQuarantine() {
  if (quarantineDrawn) return;
  quarantineDrawn = true;
  renderQuarantine();
}

function isDark() {
  return document.documentElement.getAttribute("data-mode") === "dark";
}

function toggleMode() {
  if (isDark()) document.documentElement.removeAttribute("data-mode");
  else document.documentElement.setAttribute("data-mode", "dark");
  store("mode", isDark() ? "dark" : "light");
  syncMode();
}

function syncMode() {
  $("mode").textContent = isDark() ? "Light mode" : "Dark mode";
  $("mode").setAttribute("aria-pressed", String(isDark()));
}

// ---- Notices ----

// Says `message`; `more` ({lines, details}, see failures) adds one plain
// line per failed item and the system's own words behind "Details".
function notice(message, bad = false, action = null, more = null) {
  if (message === DOWN) return; // the banner says it, for as long as it holds
  const area = $("notice");
  const hadFocus = area.contains(document.activeElement);
  let used = false; // an action runs once
  const act = action && h("button", { type: "button", onclick: () => used || ((used = true), action.run()) }, action.label);
  area.replaceChildren(
    h(
      "div",
      { class: bad ? "notice bad" : "notice" },
      h(
        "div",
        { class: "notice-body" },
        message ? h("p", { class: "notice-text" }, message) : null,
        more && h("ul", { class: "notice-lines" }, more.lines.map((line) => h("li", null, line))),
        more && h("details", { class: "notice-details" }, h("summary", null, "Details"), h("ul", { tabindex: "0", "aria-label": "What the system said" }, more.details.map((d) => h("li", { class: "path" }, d)))),
      ),
      h("div", { class: "notice-actions" }, act, h("button", { type: "button", class: "quiet", onclick: hideNotice }, "Dismiss")),
    ),
  );
  area.dataset.life = bad ? "" : String(action ? 20000 : 9000);
  if (hadFocus) area.querySelector("button").focus();
  holdNotice(false);
}

// What failed, for a notice: a plain line per item, and the messages.
function failures(failed, paths, verb) {
  if (!failed || !failed.length) return null;
  const lines = failureLines(failed.slice(0, FAILURE_LINES), paths, state && state.home, verb);
  if (failed.length > FAILURE_LINES) lines.push("And " + count(failed.length - FAILURE_LINES) + " more, listed under Details.");
  return { lines, details: failed.map(readable) };
}

// The server cannot be reached: a banner says so, and every control that
// would ask it something is held until it answers again.
function serverDown(on) {
  if (on === down) return;
  down = on;
  $("down").hidden = !on;
  document.body.classList.toggle("down", on);
  if (on) {
    if (answerDialog) answerDialog(false);
    for (const el of document.querySelectorAll(ACTIONS)) {
      if (el.disabled) continue;
      el.disabled = true;
      el.dataset.down = "";
    }
  } else {
    for (const el of document.querySelectorAll("[data-down]")) {
      el.disabled = false;
      delete el.dataset.down;
    }
  }
}

function hideNotice() {
  clearTimeout(noticeTimer);
  noticeTimer = null;
  const area = $("notice");
  const hadFocus = area.contains(document.activeElement);
  area.replaceChildren();
  if (hadFocus) rescueFocus();
}

// A good notice waits while the pointer rests on it, then lives its full
// time again; a bad one stays until it is dismissed or replaced.
function holdNotice(hold) {
  clearTimeout(noticeTimer);
  noticeTimer = null;
  const life = Number($("notice").dataset.life);
  if (!hold && life) noticeTimer = setTimeout(hideNotice, life);
}

// The notice area stays in place, empty and without height when nothing is
// said, so screen readers follow it as one live region.
function noticeShown() {
  return $("notice").childElementCount > 0;
}

// Where the focus goes when the control that held it disappears: the
// notice's first button when one shows, else the main content, so the
// next Tab goes on from there.
function rescueFocus() {
  const button = $("notice").querySelector("button");
  if (button) button.focus();
  else $("app").focus({ preventScroll: true });
}

// ---- Scope and scanning ----

function roots() {
  return scopeRoots(scope, state && state.drives, $("roots").value);
}

async function startScan(keep) {
  const list = roots();
  if (scope === "custom" && list.length === 0) {
    notice("Type one or more folders, separated by semicolons.", true);
    $("roots").focus();
    return;
  }
  try {
    await api("/api/scan", { roots: list });
  } catch (err) {
    notice(err.message, true);
    return;
  }
  if (keep !== true) hideNotice();
  lastKey = "";
  await refresh();
}

// Without a stored choice, the page starts where the last scan looked, so
// that a first start searches the home folder and not every drive.
function settleScope() {
  scopeSettled = true;
  const taken = scopeOfScan(state.scan && state.scan.roots, state.home, state.drives);
  scope = taken.scope;
  if (taken.text && !$("roots").value) $("roots").value = taken.text;
  renderScope();
}

function chooseScope(next) {
  scopeSettled = true;
  scope = next;
  store("scope", next);
  renderScope();
  if (next === "custom") {
    $("roots").focus();
    if (roots().length === 0) return;
  }
  if (!(state && state.scanning)) startScan();
}

// ---- Wiring ----

// Left and right (and Home, End) move between the buttons of a group.
function arrowKeys(group, buttons, onMove) {
  group.addEventListener("keydown", (e) => {
    const list = buttons();
    const at = list.indexOf(document.activeElement);
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    let to = -1;
    if (step) to = (at + step + list.length) % list.length;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = list.length - 1;
    if (at < 0 || to < 0) return;
    e.preventDefault();
    list[to].focus();
    if (onMove) onMove(list[to]);
  });
}

function isTextInput(el) {
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

// Links to the web open in the user's browser through the server, which
// opens only addresses it knows; the page itself never navigates away.
function openLink(e) {
  const link = e.target instanceof Element && e.target.closest("a[href]");
  if (!link || !link.href.startsWith("https://")) return;
  e.preventDefault();
  api("/api/open", { url: link.href }).catch((err) => notice(err.message, true));
}

function wire() {
  const tabs = [$("t-disk"), $("t-quar")];
  $("t-disk").addEventListener("click", () => show("disk"));
  $("t-quar").addEventListener("click", () => show("quar"));
  arrowKeys(document.querySelector(".tabs"), () => tabs, (tab) => show(tab === tabs[0] ? "disk" : "quar"));
  $("mark").href = "?view=disk" + location.hash;
  $("mark").addEventListener("click", (e) => {
    e.preventDefault();
    show("disk");
  });
  for (const button of document.querySelectorAll("[data-scope]")) {
    button.addEventListener("click", () => chooseScope(button.dataset.scope));
  }
  arrowKeys($("scope"), () => [...document.querySelectorAll("[data-scope]")]);
  $("roots").addEventListener("input", () => store("roots", $("roots").value));
  $("roots").addEventListener("keydown", (e) => {
    if (e.key === "Enter") startScan();
  });
  $("scan").addEventListener("click", () => {
    if ($("scan").getAttribute("aria-disabled") !== "true") startScan();
  });
  $("mode").addEventListener("click", toggleMode);
  $("clear").addEventListener("click", clearSelection);
  $("move").addEventListener("click", moveSelected);
  $("del").addEventListener("click", deleteSelected);
  $("d-yes").addEventListener("click", () => answerDialog && answerDialog(true));
  $("d-no").addEventListener("click", () => answerDialog && answerDialog(false));
  $("dlg").addEventListener("close", () => answerDialog && answerDialog(false));
  $("notice").addEventListener("mouseenter", () => holdNotice(true));
  $("notice").addEventListener("mouseleave", () => holdNotice(false));
  document.addEventListener("click", openLink);
  document.addEventListener("input", () => (typedAt = Date.now()), true);
  document.addEventListener("keydown", (e) => {
    if (e.altKey && e.shiftKey && !e.ctrlKey && !e.metaKey && e.code === SHORTCUT.code) {
      if ($("selbar").hidden || $("dlg").open || $("move").disabled) return;
      e.preventDefault();
      $("move").focus();
      moveSelected();
      return;
    }
    if (e.key !== "Escape" || down || $("dlg").open || selected.size === 0 || isTextInput(e.target)) return;
    clearSelection();
  });
}

// The content ends above the dock at the window's foot, however high it is.
function watchSize() {
  if (typeof ResizeObserver !== "function") return;
  const dock = $("dock");
  // The property reaches every element, so setting it lays out the whole
  // page again: only a changed height does (the style sheet's default is 0).
  let height = 0;
  new ResizeObserver(() => {
    if (dock.offsetHeight === height) return;
    height = dock.offsetHeight;
    document.body.style.setProperty("--dock-height", height + "px");
  }).observe(dock);
}

function start() {
  token = location.hash.slice(1);
  const storedScope = load("scope");
  if (SCOPES.includes(storedScope)) {
    scope = storedScope;
    scopeSettled = true;
  }
  $("roots").value = load("roots") || "";
  wire();
  syncMode();
  watchSize();
  show(new URLSearchParams(location.search).get("view") === "quar" ? "quar" : "disk");
  renderScope();
  refresh();
}

start();
