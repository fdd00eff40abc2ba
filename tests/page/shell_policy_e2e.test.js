// The page's security policy and how a browser reaches the page: no script
// runs but the page's own, the page itself breaks no rule of its policy
// anywhere, and the app-mode browser is started without the token in its
// arguments (any local user can read those) yet shows the working page.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { browserFile, startApp } = require("./harness");

const file = browserFile(300000);
const T = file.options;

// The directives of a policy header, by name.
function directives(policy) {
  return Object.fromEntries(
    policy.split(";").map((part) => {
      const [name, ...values] = part.trim().split(/\s+/);
      return [name, values];
    }),
  );
}

test("the page runs only its own scripts, in one request, and breaks none of its policy's rules", T, async () => {
  const app = await startApp(file.browser);
  const { page } = app;
  try {
    const answer = await fetch(app.origin + "/");
    const policy = directives(answer.headers.get("content-security-policy"));
    const text = await answer.text();
    // Every script is in the document, and the policy names exactly those.
    const scripts = [...text.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.ok(scripts.length > 0);
    assert.ok(!/<script[^>]*\ssrc=/.test(text), "a script the page would have to ask for");
    const hash = (s) => "'sha256-" + crypto.createHash("sha256").update(s).digest("base64") + "'";
    assert.deepEqual(policy["script-src"], scripts.map(hash));
    assert.deepEqual(policy["base-uri"], ["'none'"]);
    assert.deepEqual(policy["form-action"], ["'none'"]);
    assert.deepEqual(policy["default-src"], ["'none'"]);

    // Every view and the actions that draw most, in both modes.
    await page.getByRole("button", { name: "Dark mode" }).click();
    await page.locator("#rows tr button.disclose").first().click();
    await app.select(app.path("pip"));
    await page.getByRole("button", { name: "Move to quarantine" }).click();
    await page.locator("#d-yes").click();
    await page.locator("#notice .notice-text", { hasText: "Moved " }).waitFor();
    await page.getByRole("tab", { name: "Quarantine (1)" }).click();
    await page.getByRole("button", { name: "Light mode" }).click();
    await page.reload();
    await page.waitForFunction(() => typeof state !== "undefined" && state !== null);
    await app.assertClean();

    // The listener does catch what the policy blocks: markup that slipped in
    // cannot run as script, nor move where relative addresses point.
    await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__ran = true";
      document.head.append(script);
      const base = document.createElement("base");
      base.href = "http://example.invalid/";
      document.head.append(base);
    });
    await page.waitForFunction(() => window.__violations.length >= 2);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    const violations = await page.evaluate(() => window.__violations);
    assert.ok(violations.some((v) => v.startsWith("script-src")), violations.join("\n"));
    assert.ok(violations.some((v) => v.startsWith("base-uri")), violations.join("\n"));
  } finally {
    await app.close();
  }
});

test("the app-mode browser gets no token in its arguments, and the page works in it", T, async () => {
  const app = await startApp(file.browser, { scan: false, open: false });
  try {
    await app.stopServer(); // the no-window run; the window run follows
    const browser = await app.startWithAppBrowser();
    const appArg = browser.args.find((arg) => arg.startsWith("--app="));
    assert.match(appArg, /^--app=file:\/\/\/.*\/run\/pellarund\/open-[0-9a-f]{16}\.html$/);
    const launch = decodeURIComponent(appArg.slice("--app=file://".length));
    assert.equal(fs.statSync(launch).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.dirname(launch)).mode & 0o777, 0o700);

    await app.open(file.browser, { scope: "home" }, appArg.slice("--app=".length));
    app.learnAddress();
    assert.match(app.url, /^http:\/\/127\.0\.0\.1:\d+\/#[0-9a-f]{32}$/);
    assert.ok(!browser.cmdline.includes(app.token), "the token on the browser's command line");
    assert.ok(!browser.args.some((arg) => arg.includes(app.token)));
    // The page works: it scans and shows what it found.
    await app.page.locator("#scan").click();
    await app.page.locator("#rows tr").first().waitFor();
    await app.assertClean();
  } finally {
    await app.close();
  }
});
