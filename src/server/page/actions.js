// The actions on the selection and in the Quarantine view, with their
// confirmation dialog: move, delete, restore, restore all, purge. Loaded
// before app.js, whose page state and facilities they use.
"use strict";

// ---- Confirmation ----

// Shows the dialog; resolves true when the user confirms. The focus starts
// on Cancel, so Enter never confirms by accident.
function ask(title, meta, body, confirmText, risky) {
  const dialog = $("dlg");
  if (answerDialog) answerDialog(false);
  $("d-title").textContent = title;
  $("d-meta").textContent = meta;
  $("d-body").replaceChildren(...[body].flat());
  $("d-yes").textContent = confirmText;
  $("d-yes").className = risky ? "risky" : "primary";
  return new Promise((resolve) => {
    answerDialog = (yes) => {
      answerDialog = null;
      if (dialog.open) dialog.close();
      resolve(yes);
    };
    dialog.showModal();
    $("d-no").focus();
  });
}

function targetList(targets) {
  return h(
    "ul",
    { class: "targets" },
    targets.map((t) => h("li", null, h("span", { class: "num" }, human(t.Bytes), targetFrees(t)), h("span", { class: "path" }, readable(t.Path)))),
  );
}

// A plan target's freed space: its `Frees` where that differs from its size.
function planFrees(t) {
  return typeof t.Frees === "number" ? t.Frees : Number(t.Bytes) || 0;
}

function targetFrees(t) {
  const frees = planFrees(t);
  return frees === (Number(t.Bytes) || 0) ? null : h("span", { class: "frees" }, "frees " + human(frees));
}

function freesWarning(total, frees) {
  if (frees === total) return null;
  return h("p", { class: "frees-why" }, "Removing them frees " + human(frees) + ", not " + human(total) +
    ": some of their files are also linked from elsewhere.");
}

// ---- Actions ----

const MOVE = {
  button: "move",
  call: "/api/clean",
  nothing: "Nothing selected is old enough to move yet.",
  title: "Move to quarantine",
  intro: (days) => "These are moved, not deleted. You can restore any of them for " + days + " days.",
  confirm: "Move ",
  risky: false,
  busyText: "Moving",
  idleText: "Move to quarantine",
  verb: "moved",
  done: (result, days) => movedText(result, days),
  undo: true,
};

const DELETE = {
  button: "del",
  call: "/api/delete",
  nothing: "Nothing selected is old enough to delete yet.",
  title: "Delete for good",
  intro: (days) => [h("strong", null, "This cannot be undone."), " These are deleted now and skip the quarantine. To keep a way back for " + days + " days, use Move to quarantine instead."],
  confirm: "Delete ",
  risky: true,
  verb: "deleted",
  done: (result) => deletedText(result),
  undo: false,
};

function moveSelected() {
  return actOnSelection(MOVE);
}

function deleteSelected() {
  return actOnSelection(DELETE);
}

// Plan, confirm, then move (or delete) the selected paths; the server plans
// again before it acts.
async function actOnSelection(how) {
  const paths = [...selected];
  let targets;
  try {
    targets = (await api("/api/plan", { paths })) || [];
  } catch (err) {
    notice(err.message, true);
    return;
  }
  if (targets.length === 0) {
    notice(how.nothing);
    return;
  }
  const total = targets.reduce((n, t) => n + (Number(t.Bytes) || 0), 0);
  const days = maxAge();
  const frees = targets.reduce((n, t) => n + planFrees(t), 0);
  const meta = targets.length + " items, " + sizeAndFrees(total, frees);
  const body = [h("p", null, how.intro(days)), freesWarning(total, frees), targetList(targets)];
  if (!(await ask(how.title, meta, body, how.confirm + human(total), how.risky))) return;
  const button = $(how.button);
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  if (how.busyText) button.textContent = how.busyText;
  try {
    const result = (await api(how.call, { paths })) || {};
    const moved = result.moved || [];
    const failed = result.failed || [];
    selected.clear();
    lastKey = "";
    renderBar();
    const undo = how.undo && moved.length > 0 && { label: "Undo", run: () => restoreIDs(moved.map((m) => m.id), "Undone. Everything is back where it was.") };
    const said = moved.length || !failed.length ? how.done(result, days) : "";
    const gone = new Set(moved.map((m) => m.original_path));
    const stayed = targets.map((t) => t.Path).filter((p) => !gone.has(p));
    notice(said, failed.length > 0, undo || null, failures(failed, stayed, how.verb));
    refresh();
  } catch (err) {
    notice(err.message, true);
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
    if (how.idleText) button.textContent = how.idleText;
  }
  // The button lost the focus while it was disabled: give it back, or,
  // when its bar is gone, hand it to the notice.
  if (!document.activeElement || document.activeElement === document.body) {
    if ($("selbar").hidden) rescueFocus();
    else button.focus();
  }
}

async function restoreIDs(ids, message) {
  try {
    await api("/api/restore", { ids });
  } catch (err) {
    notice(err.message, true);
    return;
  }
  notice(message);
  lastKey = "";
  await refresh();
  if (state && !state.scanning) await startScan(true);
}

function restore(manifest) {
  return restoreIDs([manifest.id], "Put back " + readable(manifest.original_path) + ".");
}

async function purgeAll() {
  const total = sum(held());
  const days = maxAge();
  const body = h("p", null, "This empties the quarantine now instead of after " + days + " days. It cannot be undone.");
  if (!(await ask("Delete for good", human(total), body, "Delete " + human(total), true))) return;
  try {
    notice(deletedText((await api("/api/purge", {})) || {}));
  } catch (err) {
    notice(err.message, true);
    return;
  }
  lastKey = "";
  await refresh();
}

function clearSelection() {
  selected.clear();
  changed();
}

// ---- Quarantine view ----

function renderQuarantine() {
  const days = maxAge();
  $("qnote").textContent = "Moved, not deleted. Purged after " + days + " days.";
  const list = held();
  if (list.length === 0) {
    $("qbody").replaceChildren(
      h("div", { class: "card intro" }, h("h2", null, "Nothing in quarantine"), h("p", null, "What you clean waits here for " + days + " days, so you can put it back.")),
    );
    return;
  }
  const now = Date.now();
  const rows = [...list].reverse().map((m) =>
    h(
      "tr",
      null,
      h("td", { class: "num" }, human(m.bytes)),
      h(
        "td",
        { class: "was" },
        h("span", { class: "was-name" }, readable(m.name || m.definition_id), m.name && m.name !== m.definition_id ? h("span", { class: "was-id" }, readable(m.definition_id)) : null),
        h("span", { class: "path", title: readable(m.original_path) }, readable(m.original_path)),
      ),
      h("td", { class: "left" }, daysText(daysLeft(m.quarantined_at, days, now))),
      h("td", { class: "act" }, h("button", { type: "button", "aria-label": "Restore " + readable(m.original_path), onclick: (e) => busyWhile(e.currentTarget, restore(m)) }, "Restore")),
    ),
  );
  $("qbody").replaceChildren(
    h(
      "div",
      { class: "card table-card" },
      h(
        "table",
        { class: "qtable" },
        h("thead", null, h("tr", null, h("th", { class: "num", scope: "col" }, "Size"), h("th", { scope: "col" }, "Was at"), h("th", { class: "left", scope: "col" }, "Purged in"), h("th", { class: "act", scope: "col" }, h("span", { class: "sr-only" }, "Action")))),
        h("tbody", null, rows),
      ),
    ),
    h(
      "div",
      { class: "qactions" },
      h("button", { type: "button", onclick: (e) => busyWhile(e.currentTarget, restoreIDs(list.map((m) => m.id), "Put everything back.")) }, "Restore all"),
      h("button", { type: "button", class: "risky", onclick: (e) => busyWhile(e.currentTarget, purgeAll()) }, "Delete everything in quarantine now"),
    ),
  );
}

// Keeps a button disabled while its action runs, so a second press cannot
// send the same request again.
async function busyWhile(button, action) {
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  try {
    await action;
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
  }
}
