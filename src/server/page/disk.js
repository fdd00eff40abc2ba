// The Disk view: renderDisk and what it draws.
"use strict";

// Rebuilding a part of the view must not throw the keyboard user out of it:
// the focused control (marked with data-key) gets the focus back.
function keepFocus(container, rebuild) {
  const active = document.activeElement;
  const key = active && container.contains(active) ? active.getAttribute("data-key") : null;
  rebuild();
  if (!key) return;
  const again = [...container.querySelectorAll("[data-key]")].find((el) => el.getAttribute("data-key") === key);
  if (again) again.focus({ preventScroll: true });
}

function renderDisk() {
  const body = $("disk-body");
  if (!body) return;
  const scan = state && state.scan;
  if (!scan) {
    body.replaceChildren(state && state.scanning ? loadingCard() : startCard());
    return;
  }
  if (scan.scanned_at !== ignoredScan) ignoredNow.clear();
  const drives = drivesOfItems(scan);
  if (!drives.includes(drive)) drive = "";
  const visible = shown();
  const anything = visible.length > 0;
  const parts = [
    drives.length > 1 ? driveSwitch(drives) : null,
    summary(scan, tally(visible)),
    // With nothing found an empty plan would only leave a hole.
    anything
      ? h("div", { id: "plan", class: "plan", role: "group",
        "aria-label": "Plot plan: each tool sized by the space it takes" })
      : h("p", { class: "plan-empty" }, "Nothing found: no folder of a known tool in the folders searched."),
    anything ? legend() : null,
    growthBlock(),
    foundSection(),
    sharedBlock(),
    duplicatesBlock(),
    notesBlock(),
  ].filter(Boolean);
  const chosen = limits();
  keepFocus(body, () => body.replaceChildren(...parts));
  restoreLimits(chosen);
  renderTable();
  renderQuick();
  // The plan is drawn when the page's layout gives its box a size, rather
  // than by asking for that size now, which would lay the page out twice.
  // The first one waits until the rest of the view is on screen: its box
  // keeps its height meanwhile, so nothing moves when it comes.
  if (planWatch) planWatch.disconnect();
  if (!planWatch && typeof ResizeObserver === "function") planWatch = new ResizeObserver(() => planResized());
  const watch = () => planWatch && $("plan") && planWatch.observe($("plan"));
  if (!planWatch) drawPlan();
  else if (planDrawn.box) watch();
  else requestAnimationFrame(() => setTimeout(watch, 0));
}

// The drives the scan's items lie on, worked out once for each scan held.
let scanDrives = { scan: null, drives: [] };

function drivesOfItems(scan) {
  if (scanDrives.scan !== scan) scanDrives = { scan, drives: itemDrives(scan.items || [], driveOf) };
  return scanDrives.drives;
}

// Draws the view again as it is, with the filters as the user set them
// (a full render sets them back).
function redrawKeepingFilters() {
  const text = $("f-text");
  const set = text && { text: text.value, clean: $("f-clean").checked, small: $("f-small").checked };
  renderScanButton();
  renderDisk();
  if (!set || !$("f-text")) return;
  $("f-text").value = set.text;
  $("f-clean").checked = set.clean;
  $("f-small").checked = set.small;
  renderTable();
}

function loadingCard() {
  return h("section", { class: "card intro disk-card", "aria-busy": "true" },
    h("h2", null, "Reading your folders"),
    h("p", null, "Usually a few seconds. Nothing is changed while it reads."),
    h("div", { class: "bars", "aria-hidden": "true" },
      ["w70", "w54", "w62", "w40"].map((w) => h("span", { class: "bar " + w }))));
}

function startCard() {
  return h("section", { class: "card intro disk-card" },
    h("h2", null, "See what your tools keep on disk"),
    h("p", null, "Pellarund reads folder sizes and explains each one. Scanning changes nothing; " +
      "cleaning moves things to a quarantine you can restore from."),
    h("button", { type: "button", class: "primary", onclick: () => startScan() },
      { drives: "Scan all drives", custom: "Scan these folders" }[scope] || "Scan home folder"));
}

function driveSwitch(drives) {
  const all = state.scan.items || [];
  const choices = [["", "All drives"], ...drives.map((d) => [d, "Drive " + d])];
  const group = h("div", { class: "drives", role: "radiogroup", "aria-label": "Show one drive" },
    choices.map(([d, label]) => {
      const items = all.filter((it) => !d || driveOf(it.path) === d);
      const t = tally(items);
      return h("button", {
        type: "button", class: "drive", role: "radio", "aria-checked": String(drive === d), "data-key": "d:" + d,
        title: human(t.clean) + " safe to free",
        onclick: () => { drive = d; renderDisk(); },
      }, label, h("span", { class: "drive-size" }, human(t.total)));
    }));
  arrowKeys(group, () => [...group.querySelectorAll("button")]);
  return group;
}

function summary(scan, sums) {
  const quarantined = sum(state.quarantine || []);
  return h("section", { class: "summary" },
    h("div", { class: "sum-main" },
      h("h2", { class: "eyebrow" }, drive ? "Safe to free on " + drive : "Safe to free"),
      h("p", { id: "c-clean", class: "figure" }, human(cleanFrees(scan, shown(), !drive))),
      freesNote(scan, sums.clean),
      h("p", { class: "scanline" }, scanLine(scan),
        missesDrives(state.drives, scan.roots)
          ? h("button", { type: "button", class: "quiet", onclick: searchAllDrives }, "Search all drives")
          : null),
      h("div", { id: "quick", class: "quick", role: "group", "aria-label": "Quick selections" }),
      h("p", { id: "quick-note", class: "quick-note" })),
    h("dl", { class: "ledger" },
      row("safe", "Safe to free", sums.clean),
      row("unknown", "Not verified", sums.unverified),
      row("user", "Your data", sums.yours),
      row(null, "In quarantine", quarantined),
      row(null, "Found", sums.total, "total")));
}

function scanLine(scan) {
  const seconds = ((scan.duration_ms || 0) / 1000).toFixed(1);
  return "Scanned " + ago(scan.scanned_at) + ". " + count(scan.dirs_scanned) +
    " folders in " + seconds + " s, projects searched in " + (scan.roots || []).map(readable).join(", ") + ". ";
}

function searchAllDrives() {
  scope = "drives";
  store("scope", scope);
  renderScope();
  startScan();
}

// One ledger line: a swatch of a verdict class (or none), label, size.
function row(swatch, label, bytes, extra) {
  return h("div", { class: "ledger-row" + (extra ? " " + extra : "") },
    h("dt", null, swatch ? h("span", { class: "swatch " + swatch, "aria-hidden": "true" }) : null, label),
    h("dd", null, human(bytes)));
}

function legend() {
  return h("div", { class: "legend", "aria-hidden": "true" },
    [["safe", "Safe to free"], ["part-safe", "Partly safe"], ["unknown", "Not verified"], ["user", "Your data"],
      ["picked", "Selected"]]
      .map(([cls, label]) => h("span", { class: "key" }, h("span", { class: "swatch " + cls }), label)),
    h("span", { class: "hint" }, "Click a block to find it in the list"));
}

// The groups of the chosen drive; with filtered, as the table's filters say.
function groups(filtered) {
  const narrowed = filtered && {
    onlyCleanable: $("f-clean").checked,
    hideSmall: $("f-small").checked,
    text: $("f-text").value,
    selected,
    limits: limits(),
    now: Date.now(),
  };
  const limited = narrowed && narrowed.limits.days + narrowed.limits.minBytes > 0;
  if (narrowed && (narrowed.onlyCleanable || narrowed.text.trim() || limited)) return groupItems(shown(), narrowed);
  // Only the small are hidden, if anything: the groups of every item,
  // grouped once for the plan and the table alike.
  const all = allGroups();
  return narrowed && narrowed.hideSmall ? withoutSmall(all, selected) : all;
}

// The groups of every item shown, kept while the items shown stay the same.
let grouped = { scan: null, drive: "", ignored: 0, groups: [] };

function allGroups() {
  const scan = state.scan;
  if (grouped.scan !== scan || grouped.drive !== drive || grouped.ignored !== ignoredNow.size) {
    grouped = { scan, drive, ignored: ignoredNow.size, groups: groupItems(shown()) };
  }
  return grouped.groups;
}

// The box and size the plan was last drawn for, and what watches its size.
let planDrawn = { box: null, size: "" };
let planWatch = null;

function drawPlan() {
  const box = $("plan");
  if (!box) return;
  const width = box.clientWidth;
  const height = box.clientHeight;
  const tiles = squarify(planValues(groups(false)), width, height);
  keepFocus(box, () => box.replaceChildren(...tiles.map(plot)));
  planDrawn = { box, size: width + "x" + height };
}

// The page changed its size: the plan is drawn again when its own box did.
// (The page grows with every group opened, which leaves the plan as it is.)
function planResized() {
  const box = $("plan");
  if (box && (box !== planDrawn.box || box.clientWidth + "x" + box.clientHeight !== planDrawn.size)) drawPlan();
}

function plot(tile) {
  const size = human(tile.v);
  const g = tile.g;
  const label = g ? readable(g.name) : "Everything else, " + count(tile.rest) + " tools";
  const roomy = isRoomy(tile);
  const text = roomy
    ? [h("span", { class: "plot-name" }, label), " ", h("span", { class: "plot-size" }, size)]
    : null;
  const safe = g && g.safety === "mixed" ? safeBytes(g.items) : 0;
  const says = safe ? "Mixed, " + human(safe) + " of it safe to free" : g && verdict(g.safety).label;
  const el = g
    ? h("button", {
      type: "button",
      class: "plot " + verdict(g.safety).cls + (safe ? " part-safe" : "") + (roomy ? " roomy" : "") +
        (g.items.some((it) => selected.has(it.path)) ? " picked" : ""),
      title: label + ", " + size + (safe ? ", " + human(safe) + " safe to free" : ""), "data-key": "p:" + g.id,
      "aria-label": label + ", " + size + ", " + says + ". Show in the list",
      onclick: () => jumpTo(g.id),
    }, text)
    : h("div", { class: "plot rest" + (roomy ? " roomy" : ""), role: "img", title: label + ", " + size, "aria-label": label + ", " + size }, text);
  // Whole pixels, taken from both edges, so neighbours neither overlap nor gap.
  const left = Math.round(tile.x);
  const top = Math.round(tile.y);
  Object.assign(el.style, {
    left: left + "px", top: top + "px",
    width: Math.round(tile.x + tile.w) - left + "px", height: Math.round(tile.y + tile.h) - top + "px",
  });
  // The safe share fills the plot from its bottom.
  if (safe) el.style.setProperty("--safe-share", ((100 * safe) / g.bytes).toFixed(1) + "%");
  return el;
}

function jumpTo(id) {
  $("f-text").value = "";
  $("f-clean").checked = false;
  $("f-small").checked = false;
  $("f-age").value = "0";
  $("f-size").value = "0";
  openGroups.add(id);
  renderTable();
  finishRows();
  const found = [...$("rows").querySelectorAll("tr[data-group]")].find((tr) => tr.getAttribute("data-group") === id);
  if (!found) return;
  const still = matchMedia("(prefers-reduced-motion: reduce)").matches;
  found.scrollIntoView({ block: "center", behavior: still ? "auto" : "smooth" });
  found.classList.add("flash");
  setTimeout(() => found.classList.remove("flash"), 1600);
  const first = found.querySelector("button");
  if (first) first.focus({ preventScroll: true });
}

// "Monday, Oct 27" as the reader's locale writes it. Made at its first use:
// a date format loads the locale's calendar data, which takes long enough to
// delay the first view, and most states have no growth to date.
let sinceDate = null;

function growthBlock() {
  const growth = state.growth;
  if (!growth || !growth.length) return null;
  const when = new Date(growth[0].since);
  if (!sinceDate) sinceDate = new Intl.DateTimeFormat(undefined, { weekday: "long", month: "short", day: "numeric" });
  const since = Number.isNaN(when.getTime()) ? String(when) : sinceDate.format(when);
  return h("section", { class: "block" },
    h("h2", null, "Changed since " + since),
    h("ul", { class: "ruled two" }, growth.slice(0, DISK_CAPS.growthLines).map((g) =>
      h("li", null, h("span", null, readable(g.name || g.id)), h("span", { class: "num" }, growthChange(g.delta))))));
}

function foundSection() {
  const redraw = () => renderTable();
  return h("section", { class: "block everything" },
    h("div", { class: "found-head" },
      h("h2", { id: "found-title" }, "Everything found"),
      h("div", { class: "filters" },
        h("label", { class: "check" }, h("input", { type: "checkbox", id: "f-clean", onchange: redraw }),
          "Only cleanable"),
        h("label", { class: "check" },
          h("input", { type: "checkbox", id: "f-small", checked: true, onchange: redraw }), "Hide under 10 MB"),
        limitControls(),
        h("input", { type: "search", id: "f-text", class: "filter", placeholder: "Filter",
          "aria-label": "Filter by name or path", oninput: filterTable }))),
    h("table", { class: "items", "aria-labelledby": "found-title" },
      h("thead", null, h("tr", null,
        h("th", { scope: "col", class: "c-sel" }, h("span", { class: "sr-only" }, "Select")),
        h("th", { scope: "col", class: "c-size" }, "Size"),
        h("th", { scope: "col", class: "c-what" }, "What"),
        h("th", { scope: "col", class: "c-verdict" }, "Verdict"),
        h("th", { scope: "col", class: "c-when" }, "Last changed"))),
      h("tbody", { id: "rows" })),
    h("p", { id: "ignore-note", class: "ignore-note" }, ignoreNote(state.ignore_patterns, state.ignore_file)));
}

// The table draws the rows that show in the window at once and the rest
// once those are on screen: what a person sees first waits for no row below
// it. Whatever needs every row (a jump to a group, focus kept inside the
// table) draws the rest first (finishRows). The rows that show: as many of
// the lowest rows (a closed group's, 43 px) as fit between the table's top
// and the window's foot, and two more: on a first load, a few rows, where a
// windowful would mostly lie below the fold. Asking for that top lays out
// the view above the table, which its frame would lay out anyway.
const ROW_HEIGHT_MIN = 43;

function firstRows(body) {
  const high = window.innerHeight || 900;
  const top = Math.max(0, body.getBoundingClientRect().top);
  return Math.ceil(Math.max(0, high - top) / ROW_HEIGHT_MIN) + 2;
}
let rowsLeft = null; // { body, list, at }: the groups whose rows are still to draw

// The table's body and the groups it shows: a filter keystroke that leaves
// every group with the same items redraws nothing.
let tableDrawn = { body: null, list: [] };

function renderTable(list = $("rows") && groups(true)) {
  const body = $("rows");
  if (!body) return;
  const whole = body.contains(document.activeElement);
  tableDrawn = { body, list };
  const rows = [];
  let at = 0;
  const first = firstRows(body);
  while (at < list.length && (whole || rows.length < first)) rows.push(...groupRows(list[at++]));
  if (!rows.length) rows.push(h("tr", { class: "none" }, h("td", { colspan: "5" }, "Nothing matches the filters.")));
  // Left to content-visibility, the rows of this frame would be laid out
  // twice: first as placeholders, then again once found to be in view.
  for (const tr of rows.slice(0, first)) tr.classList.add("in-view");
  rowsLeft = at < list.length ? { body, list, at } : null;
  keepFocus(body, () => body.replaceChildren(...rows));
  if (rowsLeft) requestAnimationFrame(() => setTimeout(finishRows, 0));
}

// Redraws the table for a new filter text, unless the groups it shows keep
// the very items they hold (rows depend on nothing else the text changes).
function filterTable() {
  const list = groups(true);
  if (tableDrawn.body === $("rows") && sameGroups(list, tableDrawn.list)) return;
  renderTable(list);
}

function finishRows() {
  const left = rowsLeft;
  rowsLeft = null;
  if (!left || left.body !== $("rows")) return;
  const rows = [];
  for (let i = left.at; i < left.list.length; i++) rows.push(...groupRows(left.list[i]));
  left.body.append(...rows);
}

// A group's rows: a group of one is that item's row; a larger one has its
// group row, and when open its first items and a row for the rest.
function groupRows(g) {
  if (g.items.length === 1) return itemRows(g.items[0], false, g.id);
  const rows = [groupRow(g)];
  if (!openGroups.has(g.id)) return rows;
  for (const it of g.items.slice(0, DISK_CAPS.childRows)) rows.push(...itemRows(it, true));
  const more = g.items.slice(DISK_CAPS.childRows);
  if (more.length) {
    rows.push(h("tr", { class: "more" }, h("td", { colspan: "5" },
      count(more.length) + " more, " + human(sum(more)) + ". The group checkbox selects them too.")));
  }
  return rows;
}

// A disclosure button. Pressing it redraws only the rows it opens or closes
// (`rows` builds them anew): the rest of the table is as the filters and the
// selection left it, since every change of those redraws the whole table.
function disclose(set, key, open, rows, ...label) {
  return h("button", {
    type: "button", class: "disclose", "aria-expanded": String(open), "data-key": "o:" + key,
    onclick: (e) => {
      toggle(set, key);
      replaceRows(e.currentTarget.closest("tr"), rows());
    },
  }, label);
}

// Replaces a row and the rows that hang below it (a group's items and the
// row for the rest, an item's detail page) with new rows.
function replaceRows(first, rows) {
  finishRows();
  const body = $("rows");
  if (!first || first.parentNode !== body) return renderTable();
  const group = first.classList.contains("group");
  const below = (tr) => tr.classList.contains("detail-row") ||
    (group && (tr.classList.contains("child") || tr.classList.contains("more")));
  let end = first.nextElementSibling;
  while (end && below(end)) end = end.nextElementSibling;
  keepFocus(body, () => {
    const old = document.createRange();
    old.setStartBefore(first);
    if (end) old.setEndBefore(end);
    else old.setEndAfter(body.lastChild);
    old.deleteContents();
    if (end) end.before(...rows);
    else body.append(...rows);
  });
}

function groupRow(g) {
  const open = openGroups.has(g.id);
  return h("tr", { class: "group" + (open ? " open" : ""), "data-group": g.id },
    h("td", { class: "c-sel" }, checkbox(g.items, "g:" + g.id, g.cleanable)),
    h("td", { class: "c-size" }, human(g.bytes), freesLine(g.frees, g.bytes)),
    h("td", { class: "c-what" }, disclose(openGroups, g.id, open, () => groupRows(g),
      h("span", { class: "name" }, readable(g.name)),
      h("span", { class: "count" }, ", " + count(g.items.length) + " folders")),
      g.kept ? keptChip("under") : chip(g.safety, "under")),
    h("td", { class: "c-verdict" }, g.kept ? keptChip() : chip(g.safety)),
    h("td", { class: "c-when" }, ago(g.newest)));
}

// An item's row, and its detail page below it when open. groupId tags a
// one-item group's row, so a plot can find it.
function itemRows(item, child, groupId) {
  const open = openItems.has(item.path);
  const env = item.env;
  const tr = h("tr", { class: (child ? "item child" : "item") + (open ? " open" : ""), "data-group": groupId || null },
    h("td", { class: "c-sel" }, item.held_back ? null : checkbox([item], "i:" + item.path)),
    h("td", { class: "c-size" }, human(item.bytes), freesLine(freesOf(item), item.bytes)),
    h("td", { class: "c-what" },
      disclose(openItems, item.path, open, () => itemRows(item, child, groupId),
        child ? null : h("span", { class: "name" }, readable(item.name)),
        cutPath(item.path)),
      // A kept item's reason, below, says it there.
      isKept(item) ? null : chip(item.safety, "under"),
      env && env.orphaned ? h("span", { class: "orphaned" }, "Orphaned") : null,
      item.held_back ? h("span", { class: "held" }, item.held_back) : null),
    h("td", { class: "c-verdict" }, isKept(item) ? keptChip() : chip(item.safety)),
    h("td", { class: "c-when" }, ago(item.last_used)));
  if (!open) return [tr];
  return [tr, h("tr", { class: "detail-row" }, h("td", { colspan: "5" }, details(item)))];
}

function checkbox(items, key, cleanable = null) {
  const box = boxState(items, selected, cleanable);
  return h("label", { class: "hit", title: box.reason },
    h("input", {
      type: "checkbox", "aria-label": box.reason, "data-key": "c:" + key,
      disabled: box.disabled, checked: box.checked, indeterminate: box.indeterminate,
      onchange: (e) => {
        for (const it of box.candidates) {
          if (e.target.checked) selected.add(it.path);
          else selected.delete(it.path);
        }
        changed();
      },
    }));
}

function details(item) {
  const env = item.env;
  const facts = [fact("Where", h("span", { class: "path" }, readable(item.path)))];
  if (env && env.project) facts.push(fact("Project", readable(env.project) + (env.orphaned ? " (no longer exists)" : "")));
  else if (env && env.manager === "poetry") facts.push(fact("Project", "not found in the scanned folders"));
  const src = item.source || "";
  if (item.held_back) facts.push(fact("Held back", item.held_back));
  facts.push(fact("Source", /^https?:\/\//.test(src)
    ? h("a", { href: src, target: "_blank", rel: "noopener noreferrer" }, src)
    : "none yet, which is why it is not marked safe"));
  return h("article", { class: "page", "aria-label": readable(item.name) },
    h("header", null, h("h3", null, readable(item.name)), h("span", { class: "page-size" }, human(item.bytes))),
    h("div", { class: "page-body" },
      item.if_deleted ? h("p", null, prose(item.if_deleted)) : null,
      hasFrees(item) ? h("p", { class: "frees-why" }, "Removing it frees " + human(freesOf(item)) + ", not " +
        human(item.bytes) + ": its files are also linked from elsewhere.") : null,
      h("dl", { class: "facts" }, facts),
      packagesTable(env),
      h("div", { class: "page-actions" },
        h("button", { type: "button", onclick: () => reveal(item.path) }, "Show in folder"),
        h("button", { type: "button", class: "quiet", onclick: () => ignoreFolder(item) }, "Always ignore this folder"))));
}

function fact(label, value) {
  return h("div", null, h("dt", null, label), h("dd", null, value));
}

function packagesTable(env) {
  const pkgs = (env && env.packages) || [];
  if (!pkgs.length) return null;
  return h("table", { class: "pkgs" },
    h("caption", null, "Largest packages"),
    h("thead", { class: "sr-only" }, h("tr", null,
      ["Package", "Version", "Size", "Shared"].map((t) => h("th", { scope: "col" }, t)))),
    h("tbody", null, pkgs.slice(0, DISK_CAPS.packages).map((p) => h("tr", null,
      h("td", null, readable(p.name)),
      h("td", { class: "version" }, p.version),
      h("td", { class: "size" }, human(p.bytes)),
      h("td", { class: "shared" }, p.other_envs > 0
        ? "same version in " + p.other_envs + " other env" + (p.other_envs > 1 ? "s" : "")
        : "")))));
}

function reveal(path) {
  api("/api/reveal", { path }).catch((e) => notice(e.message, true));
}

function sharedBlock() {
  const rows = sharedPackages(shown());
  if (!rows.length) return null;
  return h("section", { class: "block" },
    h("h2", null, "Installed more than once"),
    h("p", { class: "muted" }, "uv can share one copy across environments. ",
      h("a", { href: UV_CACHE_DOCS, target: "_blank", rel: "noopener noreferrer" }, "How uv caches")),
    h("ul", { class: "ruled two" }, rows.map((r) =>
      h("li", null, h("span", { class: "path" }, r.key), h("span", { class: "num" }, r.envs + " envs, " + human(r.bytes))))));
}

function notesBlock() {
  const warnings = (state.scan && state.scan.warnings) || [];
  if (!warnings.length) return null;
  return h("section", { class: "block" },
    h("h2", null, "Notes"),
    h("ul", { class: "ruled muted" }, warnings.slice(0, DISK_CAPS.notes).map((w) => h("li", null, readable(w)))));
}

function renderQuick() {
  const box = $("quick");
  if (!box) return;
  keepFocus(box, () => box.replaceChildren(...picks(shown(), selected, Date.now(), limits().days).map((p) => h("button", {
    type: "button", class: "pick", "aria-pressed": String(p.on), "data-key": "q:" + p.id, disabled: !p.items.length,
    title: p.items.length ? null : "Nothing " + p.label + " right now",
    onclick: () => {
      for (const it of p.items) {
        if (p.on) selected.delete(it.path);
        else selected.add(it.path);
      }
      changed();
    },
  }, (p.on ? "Unselect " : "Select ") + p.label, h("span", { class: "pick-size" }, sizeAndFrees(p.bytes, pickFrees(p)))))));
  $("quick-note").textContent = selected.size
    ? "Press Esc to clear the selection."
    : "Or tick what you want in the list below.";
}

// ---- What a removal frees ----

// Whether an item's removal frees other than its size.
function hasFrees(item) {
  return freesOf(item) !== item.bytes;
}

// The muted second line under a size in the table, only where it differs.
function freesLine(frees, bytes) {
  return frees === bytes ? null : h("span", { class: "frees" }, "frees " + human(frees));
}

// Under the figure, when the cleanable folders hold more than their removal
// frees, what they hold and why the figure is smaller.
function freesNote(scan, cleanBytes) {
  const frees = cleanFrees(scan, shown(), !drive);
  if (frees === cleanBytes) return null;
  return h("p", { id: "c-frees", class: "frees-note" }, "Cleanable folders hold " + human(cleanBytes) +
    "; part of it is also linked from elsewhere and stays on the disk.");
}

// A quick selection's freed space; "everything safe" is the summary's figure.
function pickFrees(p) {
  return p.id === "safe" ? cleanFrees(state.scan, shown(), !drive) : sumFrees(p.items);
}

// ---- The same model held more than once ----

function duplicatesBlock() {
  const groups = duplicatesOn(state.scan && state.scan.duplicates, drive, driveOf);
  if (!groups.length) return null;
  const commands = removalCommands(groups);
  const byName = groups.some((d) => (d.copies || []).some((c) => c.digest_from_name));
  return h("section", { class: "block card dupes", "aria-labelledby": "dupes-title" },
    h("h2", { id: "dupes-title" }, "Held more than once"),
    h("p", { class: "muted" }, "The same model file, kept by more than one tool. Nothing is moved for these: " +
      "remove a model through the tool that holds it, never by deleting its file."),
    h("ul", { class: "dupe-groups" }, groups.map(duplicateGroup)),
    commands.length ? h("p", { class: "dupe-how" }, "Remove with: ", commands.flatMap((c, i) =>
      [i ? "; " : null, readable(c.name) + ": ", h("code", null, readable(c.command))])) : null,
    byName ? h("p", { class: "muted small" },
      "Files a tool names by their SHA-256 are compared by that name, without reading them.") : null);
}

function duplicateGroup(d) {
  return h("li", { class: "dupe" },
    h("p", { class: "dupe-line" }, duplicateLine(d)),
    h("ul", { class: "ruled" }, d.copies.map((c) => h("li", null,
      h("span", null, readable(c.name) + (c.model ? " (" + readable(c.model) + ")" : "")),
      h("span", { class: "path", title: readable(c.path) }, readable(c.path))))));
}

// ---- Age and size controls, ignore list ----

// The age and size controls' values; before the table exists, no limits.
function limits() {
  const age = $("f-age");
  const size = $("f-size");
  return { days: age ? Number(age.value) : 0, minBytes: size ? Number(size.value) : 0 };
}

// A new scan or a move redraws the view; the age and size chosen stay.
function restoreLimits(chosen) {
  if ($("f-age")) $("f-age").value = String(chosen.days);
  if ($("f-size")) $("f-size").value = String(chosen.minBytes);
}

function limitControls() {
  // The quick selections follow the age chosen, so they are redrawn too.
  const redraw = () => {
    renderTable();
    renderQuick();
  };
  const select = (id, label, choices) => h("label", { class: "limit" }, label,
    h("select", { id, "data-key": id, onchange: redraw }, choices.map(([value, text]) => h("option", { value }, text))));
  // One piece, so that a narrow window wraps the pair together.
  return h("span", { class: "limits" }, select("f-age", "Unused for", AGE_CHOICES), select("f-size", "At least", SIZE_CHOICES));
}

// Appends the folder to the ignore file after the user confirmed, then
// drops it from this scan's view; the next scan does not enter it.
async function ignoreFolder(item) {
  const where = state.ignore_file ? readable(state.ignore_file) : "the ignore file";
  const yes = await ask("Always ignore this folder", readable(item.path),
    h("p", null, "Scans will no longer enter this folder or list it. Nothing is deleted. The path is added to " +
      where + ", where you can remove it again."), "Ignore folder", false);
  if (!yes) return;
  let answer;
  try {
    answer = await api("/api/ignore", { path: item.path });
  } catch (err) {
    notice(err.message, true);
    return;
  }
  ignoredNow.add(item.path);
  ignoredScan = state.scan.scanned_at;
  selected.delete(item.path);
  openItems.delete(item.path);
  if (answer) Object.assign(state, { ignore_file: answer.ignore_file, ignore_patterns: answer.ignore_patterns });
  // Not renderDisk: the filters the user set stay as they are.
  const old = document.querySelector("#disk-body .summary");
  if (old) old.replaceWith(summary(state.scan, tally(shown())));
  $("ignore-note").textContent = ignoreNote(state.ignore_patterns, state.ignore_file);
  changed();
  notice("Ignored " + readable(item.path) + ".");
}

