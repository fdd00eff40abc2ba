#!/usr/bin/env node
// The page's first load in headless Chromium against the real server, with a
// last scan of 10,000 items (page_bench.js's): from navigation to the table
// drawn (the frame after its first rows went in), with the steps on the way;
// a blank page and a bare page drawing the same state as plain rows (the
// floor under the page's own work) load in the same rounds. Medians of fresh
// pages, loaded in a browser driven without playwright's network domain (see
// rawBrowser); the load average is printed, since the machine is shared.
//
//   node bench/page_load.js [--rounds N] [--profile | --trace [--timeline]]
//   (TASK_DETAIL=N with --timeline: what ran inside each task of N ms or more)
// PELLARUND_BINARY (or BUILD_DIR) names the program; PELLARUND_PAGE_SOURCES
// (e.g. src/server/page) serves the page from its sources; --profile and
// --trace load it once more after a first load.
"use strict";
const {
  PAGE_SOURCES, PEER_BINARY, ROUNDS, ITEMS, startBench, rawBrowser, median, p95, loadText, runBench,
} = require("./page_bench");
const { withScripts } = require("../tests/page/assemble");

// Another version of the page's sources (say, main's) loaded in turn with
// this one, as its peer in the same run; or, with PELLARUND_PEER_BINARY,
// another build's page as it compiled it in.
const PEER_SOURCES = process.env.PELLARUND_PAGE_PEER || "";

// Records, in the page's own clock (0 at navigation), when the table's
// first rows went in and when the frame after that was drawn; then, as
// window.__times, those and the load's steps.
function watchTable() {
  window.__load = {};
  const times = () => {
    const nav = performance.getEntriesByType("navigation")[0];
    const st = performance.getEntriesByType("resource").find((r) => r.name.includes("/api/state"));
    return {
      dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, html: nav.responseEnd,
      stateAsked: st ? st.requestStart : 0, stateIn: st ? st.responseEnd : 0, stateBytes: st ? st.encodedBodySize : 0,
      rows: window.__load.rows || 0, drawn: window.__load.drawn || 0,
    };
  };
  const blank = location.protocol === "data:";
  if (blank) addEventListener("load", () => setTimeout(() => (window.__times = times()), 0));
  const seen = () => {
    const rows = document.getElementById("rows");
    if (blank || !rows || !rows.firstElementChild || window.__load.rows) return;
    window.__load.rows = performance.now();
    requestAnimationFrame(() => setTimeout(() => {
      window.__load.drawn = performance.now();
      window.__times = times();
    }, 0));
  };
  new MutationObserver(seen).observe(document, { childList: true, subtree: true });
}

const WATCH_TABLE = "(" + watchTable + ")()";

// The least a page can do with the same state: ask for it as its head is
// read, read it, add up its groups and draw them as plain rows, under the
// program's headers with a policy naming that script. The floor under the
// page's own load in the same browser, server and state.
const BARE_SCRIPT = `fetch("/api/state", { headers: { "X-Token": location.hash.slice(1) } })
  .then((answer) => answer.json())
  .then((state) => {
    const groups = new Map();
    for (const it of state.scan.items) {
      const g = groups.get(it.id) || { name: it.name, bytes: 0, count: 0, safety: it.safety };
      g.bytes += it.bytes;
      g.count += 1;
      groups.set(it.id, g);
    }
    const cell = (text) => Object.assign(document.createElement("td"), { textContent: text });
    const rows = [...groups.values()].sort((a, b) => b.bytes - a.bytes).map((g) => {
      const tr = document.createElement("tr");
      tr.append(cell(""), cell((g.bytes / 1048576).toFixed(1) + " MB"), cell(g.name + ", " + g.count + " folders"), cell(g.safety), cell(""));
      return tr;
    });
    document.getElementById("rows").append(...rows);
  });`;

function barePage(headers) {
  const html = "<!doctype html><html lang=en><title>bare</title><script>" + BARE_SCRIPT +
    "</script><table><tbody id=rows></tbody></table>";
  return { html, headers: withScripts(headers, [BARE_SCRIPT]) };
}

// One load on a fresh page of the raw browser: the page, or a blank page.
async function oneLoad(raw, address, blank, sources = PAGE_SOURCES) {
  const url = blank ? "data:text/html,<!doctype html><title>x</title><p>x" : address;
  const { times, cpu } = await raw.load(url, { sources: blank ? "" : sources, init: WATCH_TABLE });
  return Object.assign(times, { cpu });
}

// With --profile: one load in the raw browser under the V8 profiler, and
// the functions that took the most of its time themselves (by name, file
// and line).
async function profile(raw, address) {
  await oneLoad(raw, address, false); // warms the server's scan cache and the browser
  const { profile: p } = await raw.load(address, { sources: PAGE_SOURCES, init: WATCH_TABLE, profile: true });
  const self = new Map();
  const dt = new Map();
  for (let i = 0; i < p.samples.length; i++) dt.set(p.samples[i], (dt.get(p.samples[i]) || 0) + (p.timeDeltas[i] || 0));
  for (const node of p.nodes) {
    const f = node.callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + (dt.get(node.id) || 0) / 1000);
  }
  // Inclusive time: a function's own and that of everything it called.
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const total = new Map();
  const inclusive = (node) => {
    let ms = (dt.get(node.id) || 0) / 1000;
    for (const child of node.children || []) ms += inclusive(byId.get(child));
    const f = node.callFrame;
    if (f.url) {
      const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      total.set(key, (total.get(key) || 0) + ms);
    }
    return ms;
  };
  inclusive(p.nodes[0]);
  console.log("Self time of one load, ms:");
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${key}`);
  console.log("Inclusive time of the page's functions, ms:");
  for (const [key, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${key}`);
}

// With --trace: one load in the raw browser under Chromium's tracing, and
// the renderer main thread's own processor time (thread time, which the
// machine's load changes little) by kind of work, with the scripts'
// evaluation by file; with --timeline, its tasks and the network's events
// in order.
async function trace(raw, address) {
  await oneLoad(raw, address, false); // warms the server's scan cache and the browser
  const categories = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute", "loading", "blink.user_timing"];
  const { times, events } = await raw.load(address, { sources: PAGE_SOURCES, init: WATCH_TABLE, categories });
  console.log("Page clock:", JSON.stringify(times));
  const main = events.find((e) => e.name === "thread_name" && e.args.name === "CrRendererMain" &&
    events.some((x) => x.pid === e.pid && x.tid === e.tid && x.name === "ParseHTML"));
  const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.tdur !== undefined);
  const byName = new Map();
  for (const e of mine) {
    let key = e.name;
    if (e.name === "EvaluateScript") key += " " + String(e.args.data && e.args.data.url).split("/").pop();
    if (e.name === "FunctionCall") key += " " + (e.args.data && e.args.data.functionName || "?") + " " + String(e.args.data && e.args.data.url).split("/").pop();
    byName.set(key, (byName.get(key) || 0) + e.tdur / 1000);
  }
  if (process.argv.includes("--timeline")) timeline(events, main, mine);
  console.log("Renderer main thread, one load, thread time in ms (nested kinds count in their parents too):");
  for (const [key, ms] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`  ${ms.toFixed(1).padStart(7)}  ${key}`);
}

// The main thread's tasks of 1 ms or more and the page's network events, in
// order from the navigation's start; with TASK_DETAIL=N, what ran inside
// each task of N ms or more.
function timeline(events, main, mine) {
  const nav = events.find((e) => e.name === "navigationStart" && e.pid === main.pid);
  const t0 = nav ? nav.ts : Math.min(...mine.map((e) => e.ts));
  const at = (e) => ((e.ts - t0) / 1000).toFixed(1).padStart(7);
  const ms = (us) => (us / 1000).toFixed(1);
  const file = (data) => String((data && data.url) || "").split("/").pop().slice(0, 30);
  const inside = (task, min) => mine.filter((e) => e !== task && e.name !== "RunTask" && e.ts >= task.ts &&
    e.ts + e.dur <= task.ts + task.dur && e.tdur >= min);
  const lines = [];
  for (const e of events.filter((x) => x.pid === main.pid && /^Resource(SendRequest|ReceiveResponse|ReceivedData|Finish)$/.test(x.name))) {
    const data = e.args.data || {};
    lines.push([e.ts, `${at(e)}  ${e.name} ${data.encodedDataLength || ""} ${file(data) || data.requestId || ""}`]);
  }
  for (const task of mine.filter((e) => e.name === "RunTask" && e.tdur >= 1000)) {
    const what = inside(task, 1000).slice(0, 6).map((e) => `${e.name} ${file(e.args.data)} ${ms(e.tdur)}`).join(", ");
    lines.push([task.ts, `${at(task)}  task ${ms(task.dur)} ms wall, ${ms(task.tdur)} cpu: ${what}`]);
  }
  for (const [, text] of lines.sort((a, b) => a[0] - b[0])) console.log(text);
  const detail = Number(process.env.TASK_DETAIL);
  if (!detail) return;
  for (const task of mine.filter((e) => e.name === "RunTask" && e.tdur >= detail * 1000)) {
    console.log(`  task at ${at(task).trim()} ms:`);
    for (const e of inside(task, 300)) {
      const data = e.args.data || {};
      console.log(`    ${at(e)} ${ms(e.tdur).padStart(6)} ${e.name} ${data.functionName || ""} ${file(data)}`);
    }
  }
}

async function main() {
  const bench = await startBench("load", { browser: false });
  const { address } = bench;
  const raw = rawBrowser();
  try {
    if (process.argv.includes("--profile")) return await profile(raw, address);
    if (process.argv.includes("--trace")) return await trace(raw, address);
    const runs = { page: [], blank: [], bare: [], peer: [] };
    const hasPeer = Boolean(bench.peerAddress || PEER_SOURCES);
    const peerLoad = () => bench.peerAddress
      ? oneLoad(raw, bench.peerAddress, false, "")
      : oneLoad(raw, address, false, PEER_SOURCES);
    await oneLoad(raw, address, false); // warms the server's scan cache and the browser
    if (hasPeer) await peerLoad();
    for (let i = 0; i < ROUNDS; i++) {
      runs.page.push(await oneLoad(raw, address, false));
      runs.blank.push(await oneLoad(raw, address, true));
      runs.bare.push(await oneLoad(raw, address, false, barePage));
      if (hasPeer) runs.peer.push(await peerLoad());
    }
    report(runs, bench.load0);
  } finally {
    raw.close();
    await bench.close();
  }
}

function report({ page, blank, bare, peer }, load0) {
  const m = (key, of = page) => median(of.map((t) => t[key]));
  const ms = (v) => v.toFixed(0).padStart(6) + " ms";
  console.log(`First load, ${ITEMS} items, ${ROUNDS} rounds, medians from navigation (${loadText(load0)}):`);
  console.log(`  document received          ${ms(m("html"))}   blank page ${ms(m("html", blank))}`);
  console.log(`  DOMContentLoaded           ${ms(m("dcl"))}   blank page ${ms(m("dcl", blank))}`);
  console.log(`  state asked                ${ms(m("stateAsked"))}   bare page ${ms(m("stateAsked", bare))}`);
  console.log(`  state arrived              ${ms(m("stateIn"))}   bare page ${ms(m("stateIn", bare))}   (${(m("stateBytes") / 1048576).toFixed(1)} MiB)`);
  console.log(`  table rows in              ${ms(m("rows"))}   bare page ${ms(m("rows", bare))}`);
  console.log(`  table drawn                ${ms(m("drawn"))}   bare page ${ms(m("drawn", bare))}   (goal < 300 ms)`);
  console.log(`  table drawn, p95           ${ms(p95(page.map((t) => t.drawn)))}   bare page ${ms(p95(bare.map((t) => t.drawn)))}`);
  console.log(`  drawn after state arrived  ${ms(median(page.map((t) => t.drawn - t.stateIn)))}   bare page ${ms(median(bare.map((t) => t.drawn - t.stateIn)))}`);
  console.log(`  main thread CPU            ${ms(m("cpu"))}   bare page ${ms(m("cpu", bare))}   blank page ${ms(m("cpu", blank))}`);
  console.log(`  this page / bare page, drawn ${(m("drawn") / m("drawn", bare)).toFixed(2)}`);
  if (!peer.length) return;
  console.log(`Peer page (${PEER_BINARY || PEER_SOURCES}), the same rounds in turn:`);
  for (const key of ["dcl", "stateIn", "drawn", "cpu"]) console.log(`  ${key.padEnd(26)} ${ms(m(key, peer))}`);
  console.log(`  drawn, p95                 ${ms(p95(peer.map((t) => t.drawn)))}`);
  console.log(`  CPU, p95                   ${ms(p95(peer.map((t) => t.cpu)))}`);
  console.log(`  drawn after state arrived  ${ms(median(peer.map((t) => t.drawn - t.stateIn)))}`);
  console.log(`  this page / peer, drawn    ${(m("drawn") / m("drawn", peer)).toFixed(2)}`);
  console.log(`  this page / peer, CPU      ${(m("cpu") / m("cpu", peer)).toFixed(2)}`);
}

runBench(main);
