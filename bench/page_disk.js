#!/usr/bin/env node
// Disk view speed in headless Chromium against the real server: a last scan
// of 10,000 items in 40 groups (one of 2,000 items). Prints the medians of
//   - the first full render of the view on a fresh page,
//   - a keystroke in the filter field redrawing the table,
//   - opening the group of 2,000 items,
// each timed in the page with performance.now() (the render call; the input
// or click event from its first listener to its last): the call with the style and
// layout it forces, and from the call until the next frame is drawn (rows
// out of view are laid out lazily, so only this second time is the whole
// cost; it is the figure the goals are for). On a shared machine those wall
// times grow with the load, so the main thread's processor time for each
// whole step (Chromium's own TaskDuration, in thread time) is printed too.
//
//   node bench/page_disk.js [--rounds N] [--keys N]
// PELLARUND_BINARY (or BUILD_DIR) names the program; PELLARUND_PAGE_SOURCES
// (e.g. src/server/page) serves the page from its sources instead of the copy
// compiled in, as the browser tests do.
"use strict";
const {
  ROUNDS, ITEMS, GROUPS, BIG_GROUP, startBench, serveSources, cpuSession, cpuNow, median, p95, loadText, runBench,
} = require("./page_bench");

// Keystrokes timed: enough for their 95th percentile to be more than the
// slowest one.
const KEYS = Number(process.argv[process.argv.indexOf("--keys") + 1]) || 60;

// Wraps a page function so every call records into __times its duration with
// the style and layout it forces, and into __frames the time until the next
// frame is drawn: work the browser defers (rows out of view, the resize
// observer) lands there, and a person sees the change only then.
function timeCalls(page, name) {
  return page.evaluate((fn) => {
    const orig = window[fn];
    window.__times = [];
    window.__frames = [];
    window[fn] = function timed(...args) {
      const t0 = performance.now();
      const result = orig.apply(this, args);
      window.__done(t0);
      return result;
    };
  }, name);
}

// Times the page's handling of every event of a type the same way, from
// before the first listener (capture at the window) to after the last
// (bubbling back to the window).
function timeEvents(page, type) {
  return page.evaluate((type) => {
    let t0 = 0;
    window.addEventListener(type, () => { t0 = performance.now(); }, true);
    window.addEventListener(type, () => window.__done(t0));
  }, type);
}

function installTimer(page) {
  return page.addInitScript(() => {
    window.__times = [];
    window.__frames = [];
    window.__done = (t0) => {
      void document.body.offsetHeight;
      const forced = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => {
        window.__times.push(forced);
        window.__frames.push(performance.now() - t0);
      }, 0));
    };
  });
}

// The last timed call: { call, frame } in ms.
async function lastTime(page) {
  await page.waitForFunction(() => window.__frames.length > 0, null, { timeout: 60000 });
  return page.evaluate(() => ({ call: window.__times.pop(), frame: window.__frames.pop() }));
}

async function firstRender(bench, address) {
  const page = await bench.newPage();
  const cdp = await cpuSession(page);
  await installTimer(page);
  // The page's state calls wait until the render is wrapped.
  await page.addInitScript(() => {
    const fetchNow = window.fetch;
    const open = new Promise((resolve) => { window.__release = resolve; });
    window.fetch = async (...args) => {
      if (String(args[0]).includes("/api/state")) await open;
      return fetchNow(...args);
    };
  });
  await serveSources(page);
  await page.goto(address);
  await page.waitForFunction(() => typeof renderDisk === "function");
  await timeCalls(page, "renderDisk");
  const cpu0 = await cpuNow(cdp);
  await page.evaluate(() => window.__release());
  const time = await lastTime(page);
  const cpu = (await cpuNow(cdp)) - cpu0;
  return { page, cdp, time, cpu };
}

async function main() {
  const bench = await startBench("disk");
  const { address } = bench;
  try {
    const series = () => ({ call: [], frame: [], cpu: [] });
    const add = (into, time, cpu) => {
      into.call.push(time.call);
      into.frame.push(time.frame);
      into.cpu.push(cpu);
    };
    const renders = series();
    let first = null;
    for (let i = 0; i < ROUNDS; i++) {
      if (first) await first.page.close();
      first = await firstRender(bench, address);
      add(renders, first.time, first.cpu);
    }
    const { page, cdp } = first;

    // One step: the action, then the timed call it causes.
    const step = async (into, action) => {
      const cpu0 = await cpuNow(cdp);
      await action();
      const time = await lastTime(page);
      add(into, time, (await cpuNow(cdp)) - cpu0);
    };

    const keys = series();
    await timeEvents(page, "input");
    await timeEvents(page, "click");
    // A digit every item's path holds but the temporary home's name does
    // not, so that every keystroke narrows the table (one in the home's name
    // would match every item and redraw nothing).
    const digit = [..."1234567890"].find((d) => !bench.home.toLowerCase().includes(d));
    await page.focus("#f-text");
    for (let i = 0; i < KEYS; i++) await step(keys, () => page.keyboard.press(i % 2 ? "Backspace" : digit));

    const opens = series();
    if (await page.inputValue("#f-text")) {
      await page.fill("#f-text", "");
      await lastTime(page);
    }
    const big = page.locator("#rows tr.group", { hasText: "2,000 folders" }).locator("button.disclose");
    for (let i = 0; i < ROUNDS; i++) {
      await step(opens, () => big.click());
      await big.click();
      await lastTime(page);
    }

    // The peer: a bare table of as many rows, built and laid out on the same
    // page, shows what the machine allows at this moment.
    const bare = series();
    for (let i = 0; i < ROUNDS; i++) {
      await step(bare, () => page.evaluate((rows) => {
        const t0 = performance.now();
        const table = document.createElement("table");
        for (let r = 0; r < rows; r++) {
          const tr = table.insertRow();
          for (let c = 0; c < 5; c++) tr.insertCell().textContent = `cell ${r} ${c}`;
        }
        document.getElementById("disk-body").append(table);
        window.__done(t0);
        requestAnimationFrame(() => setTimeout(() => table.remove(), 0));
      }, 300));
    }

    const ms = (xs) => median(xs).toFixed(1).padStart(7);
    const fmt = (m) => `${ms(m.frame)} ${ms(m.call)} ${ms(m.cpu)}`;
    console.log(`Disk view, ${ITEMS} items in ${GROUPS} groups, ${ROUNDS} rounds (${KEYS} keystrokes), medians in ms ` +
      `(${loadText(bench.load0)}):`);
    console.log("                              to frame    call     CPU");
    console.log(`  first full render          ${fmt(renders)}   (goal < 300 ms)`);
    console.log(`  filter keystroke           ${fmt(keys)}`);
    console.log(`  filter keystroke, p95      ${p95(keys.frame).toFixed(1).padStart(7)} ${p95(keys.call).toFixed(1).padStart(7)} ${p95(keys.cpu).toFixed(1).padStart(7)}   (goal < 50 ms)`);
    console.log(`  open a ${BIG_GROUP}-item group      ${fmt(opens)}   (goal < 100 ms)`);
    console.log(`  peer: a bare 300-row table ${fmt(bare)}`);
    console.log(`  opening the group costs ${(median(opens.cpu) / median(bare.cpu)).toFixed(1)} × the bare table's CPU`);
  } finally {
    await bench.close();
  }
}

runBench(main);
