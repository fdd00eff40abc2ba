// The stored light or dark mode, set before the first paint so that a dark
// page never flashes light. Loaded in the head, before anything else.
"use strict";

try {
  if (localStorage.getItem("mode") === "dark") document.documentElement.setAttribute("data-mode", "dark");
} catch (e) {
  // storage refused: the light default stays
}
