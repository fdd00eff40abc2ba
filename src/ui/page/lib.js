// Pure functions of the page: no document, no network. The page inlines this
// file as it is; node loads it for the unit tests. Each section ends by
// exporting its functions to node (`exportToNode`).
"use strict";

function exportToNode(fns) {
  if (typeof module !== "undefined") Object.assign(module.exports, fns);
}

// ---- Shell ----

// ---- Disk view ----
