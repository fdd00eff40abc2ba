// What must start before the first paint, loaded in the head before
// anything else: the stored light or dark mode, so that a dark page never
// flashes light, and the request for the first state, so that the server
// answers while the rest of the page loads (app.js takes `firstState`).
"use strict";

try {
  if (localStorage.getItem("mode") === "dark") document.documentElement.setAttribute("data-mode", "dark");
} catch (e) {
  // storage refused: the light default stays
}

let firstState = fetch("/api/state", { headers: { "X-Token": location.hash.slice(1) } });
firstState.catch(() => {}); // app.js reads the failure when it takes the answer
