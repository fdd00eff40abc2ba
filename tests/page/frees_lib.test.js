// Unit tests of what the page says a removal frees, and of the duplicate
// model groups it lists.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const { freesOf, cleanFrees, sizeAndFrees, duplicatesOn, removalCommands, duplicateLine } =
  require(path.join(__dirname, "../../src/server/page/lib.js"));

const MiB = 2 ** 20;

test("an item frees its size unless it says otherwise, and 0 is a figure", () => {
  const cases = [
    [{ bytes: 5 * MiB }, 5 * MiB],
    [{ bytes: 5 * MiB, frees: 0 }, 0],
    [{ bytes: 5 * MiB, frees: MiB }, MiB],
    [{ bytes: 5 * MiB, frees: null }, 5 * MiB],
  ];
  for (const [item, want] of cases) assert.equal(freesOf(item), want, JSON.stringify(item));
});

test("the safe figure takes the scan's own count only for the whole scan", () => {
  const items = [
    { bytes: 40 * MiB, frees: 0, cleanable: true }, // a store linked into a project
    { bytes: 10 * MiB, cleanable: true },
    { bytes: 99 * MiB, cleanable: false }, // never counted
  ];
  const cases = [
    ["whole scan with its figure", { cleanable_frees: 30 * MiB }, true, 30 * MiB],
    ["whole scan after a move dropped it", {}, true, 10 * MiB],
    ["one drive", { cleanable_frees: 30 * MiB }, false, 10 * MiB],
    ["figure of 0", { cleanable_frees: 0 }, true, 0],
  ];
  for (const [name, scan, whole, want] of cases) assert.equal(cleanFrees(scan, items, whole), want, name);
});

test("both figures show only when they differ", () => {
  assert.equal(sizeAndFrees(12 * MiB, 12 * MiB), "12.0 MB");
  assert.equal(sizeAndFrees(12 * MiB, 0), "12.0 MB, frees 0 B");
});

test("duplicate groups: narrowed to a drive by any copy, commands once each", () => {
  const ollama = { path: "D:\\models\\blobs\\sha256-ab", name: "Ollama models", model: "llama:7b", remove_with: "ollama rm" };
  const hf = { path: "C:\\Users\\u\\.cache\\huggingface\\hub\\blobs\\ab", name: "Hugging Face model cache" };
  const lm = { path: "C:\\Users\\u\\.lmstudio\\models\\x.gguf", name: "LM Studio models" };
  const groups = [
    { sha256: "ab", bytes: 150 * MiB, frees: 300 * MiB, copies: [ollama, hf, lm] },
    { sha256: "cd", bytes: 200 * MiB, frees: 200 * MiB, copies: [hf, lm] },
    { sha256: "ef", bytes: 200 * MiB, frees: 0, copies: [hf] }, // one copy left after a move
  ];
  const drive = (p) => p.slice(0, 2);
  assert.deepEqual(duplicatesOn(groups, "", drive).map((d) => d.sha256), ["ab", "cd"]);
  assert.deepEqual(duplicatesOn(groups, "D:", drive).map((d) => d.sha256), ["ab"]);
  assert.deepEqual(duplicatesOn(undefined, "", drive), []);
  assert.deepEqual(removalCommands(groups), [{ name: "Ollama models", command: "ollama rm" }]);
  assert.equal(duplicateLine(groups[0]), "150 MB in 3 copies; keeping one frees 300 MB");
});
