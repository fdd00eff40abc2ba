// The page as the build assembles it from a folder of its sources (see
// cmake/page.cmake): style sheets and scripts inline, and the program's
// headers with the policy's script hashes made those of the sources'
// scripts. Shared by the browser tests and the page benches, which serve the
// page from its sources when PELLARUND_PAGE_SOURCES names them.
"use strict";
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");

function pageFromSources(headers, dir) {
  const read = (file) => fs.readFileSync(path.join(dir, file), "utf8");
  const scripts = [];
  const html = read("index.html")
    .replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, css) => "<style>" + read(css) + "</style>")
    .replace(/<script src="([^"]+)"><\/script>/g, (_, js) => {
      const text = read(js);
      scripts.push(text);
      return "<script>" + text + "</script>";
    });
  return { html, headers: withScripts(headers, scripts) };
}

// The program's headers with the policy's script hashes made those of
// `scripts`, the texts of a page's inline scripts.
function withScripts(headers, scripts) {
  const hashes = scripts.map((text) => "'sha256-" + crypto.createHash("sha256").update(text).digest("base64") + "'");
  const policy = headers["content-security-policy"].replace(/script-src[^;]*/, "script-src " + hashes.join(" "));
  return Object.assign({}, headers, { "content-security-policy": policy });
}

module.exports = { pageFromSources, withScripts };
