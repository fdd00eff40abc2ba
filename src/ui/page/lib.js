// Pure functions of the page: no document, no network. The page inlines this
// file as it is; node loads it for the unit tests (module.exports below).
"use strict";

// ---- Disk view ----

if (typeof module !== "undefined") module.exports = {};
