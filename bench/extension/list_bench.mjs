// The extension's list of a page's special links, on a page of 10,000 of
// them, against a plain JavaScript listing written for this benchmark (every
// attribute, one regular expression over the text, atob and TextDecoder),
// both timed in the same Chromium run, rounds alternating; the longest task
// that the listing makes either page run; and, as a floor, the links' way
// back from the tab alone, in pieces as the extension takes them and in one
// answer.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" node bench/extension/list_bench.mjs build/extension/chromium build/web/package/linkconv.js
//
// Chromium runs headed: the extension may read the tab only once its own
// keyboard shortcut has opened its popup there (the activeTab grant), which
// xdotool presses.
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [extensionBuild, modulePath] = process.argv.slice(2).map((path) => resolve(path));
const { convertLink, convertText } = await import(pathToFileURL(modulePath).href);
const Count = 10_000;
const Rounds = 11;
const WarmUpRounds = 2;

// ---- The page: each link made by the module from an ASCII or a GBK address ----

const forms = ["thunder", "flashget", "qqdl"];
const gbkBytes = (address) => Buffer.from(convertText(address, "qqdl", { codePage: 936 }).text.slice("qqdl://".length), "base64");
const addresses = Array.from({ length: Count }, (_, i) =>
  i % 2 ? `http://mirror-${i}.example.com/pub/file-${i}.zip` : `http://下载-${i}.例子.cn/软件/文件-${i}.rar`,
);
const links = addresses.map((address, i) => Buffer.from(convertLink(gbkBytes(address), forms[i % 3])).toString("latin1"));
const escaped = (text) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
const places = [
  (link, i) => `<li><a href="${escaped(link)}">下载 ${i}</a></li>`,
  (link, i) => `<li><span data-url="${escaped(link)}">文件 ${i}</span></li>`,
  (link, i) => `<li>地址 ${i}：${escaped(link)} （复制到下载工具）</li>`,
  (link, i) => `<li><a href="http://example.com/${i}" title="${escaped(link)}">镜像 ${i}</a></li>`,
];
const html = `<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>Links</title></head><body>
<h1>${Count} links</h1><ol id="plain-list"></ol><ul>${links.map((link, i) => places[i % places.length](link, i)).join("\n")}</ul></body></html>`;

const server = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  response.end(html);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const pageUrl = `http://127.0.0.1:${server.address().port}/links.html`;

// ---- What runs in the pages ----

// Runs in the links page: the plain listing, put in the page as a list of the
// first 200 links with their originals, until laid out.
function plainListing() {
  const start = performance.now();
  const pattern = /(?:thunder|flashget|qqdl):\/\/[A-Za-z0-9+/=_-]*(?:&\w*)?/gi;
  const found = new Set();
  const take = (text) => {
    for (const [link] of text.matchAll(pattern)) found.add(link);
  };
  for (const element of document.querySelectorAll("*")) for (const attribute of element.attributes) take(attribute.value);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) if (walker.currentNode.parentNode.nodeName !== "SCRIPT") take(walker.currentNode.data);
  const gbk = new TextDecoder("gbk");
  const original = (link) => {
    const [, scheme, payload] = /^(\w+):\/\/(.*)$/s.exec(link);
    const kind = scheme.toLowerCase();
    try {
      let bytes = atob(kind === "flashget" ? payload.split("&")[0] : payload);
      if (kind === "thunder") bytes = bytes.slice(2, -2);
      if (kind === "flashget") bytes = bytes.slice(10, -10);
      return gbk.decode(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
    } catch {
      return "";
    }
  };
  const listed = [...found];
  const originals = listed.map(original);
  const rows = listed.slice(0, 200).map((link, i) => {
    const row = document.createElement("li");
    row.append(Object.assign(document.createElement("div"), { textContent: link }), Object.assign(document.createElement("div"), { textContent: originals[i] }));
    return row;
  });
  document.getElementById("plain-list").replaceChildren(...rows);
  document.body.offsetHeight; // the layout of the list, which showing it costs
  return { time: performance.now() - start, count: listed.length, sample: originals[0] };
}

// Runs in the converter page: a click on its button, until the status line
// gives the number of links found and the list is laid out.
function extensionListing(count) {
  return new Promise((done) => {
    const status = document.getElementById("actions-status");
    let start;
    new MutationObserver((_, observer) => {
      if (!status.textContent.includes(String(count)) && !status.classList.contains("failed")) return;
      observer.disconnect();
      document.body.offsetHeight; // the layout of the list, as in plainListing
      const end = performance.now();
      done({
        time: end - start,
        window: [performance.timeOrigin + start, performance.timeOrigin + end],
        status: status.textContent,
        rows: document.getElementById("links").children.length,
        sample: document.querySelector("#links li:first-child .link-original")?.textContent,
      });
    }).observe(status, { childList: true, characterData: true, subtree: true });
    start = performance.now();
    document.getElementById("find-links").click();
  });
}

// Runs in the converter page: the links' way back from the tab alone, as
// executeScript calls whose functions only answer texts of `characters`
// characters in all: in one answer, and in answers of `pieceCharacters`,
// `inFlight` at a time, as the extension takes them.
async function wayBackTimes({ tabId, characters, pieceCharacters, inFlight, rounds }) {
  const answer = (length) => chrome.scripting.executeScript({ target: { tabId }, func: (length) => "x".repeat(length), args: [length] });
  const pieces = [];
  for (let left = characters; left > 0; left -= pieceCharacters) pieces.push(Math.min(left, pieceCharacters));
  const times = { whole: [], pieces: [] };
  for (let round = 0; round < rounds; round++) {
    let start = performance.now();
    await answer(characters);
    times.whole.push(performance.now() - start);
    start = performance.now();
    for (let first = 0; first < pieces.length; first += inFlight) await Promise.all(pieces.slice(first, first + inFlight).map(answer));
    times.pieces.push(performance.now() - start);
  }
  return times;
}

// Runs in both pages: keeps every long task, its start in milliseconds since
// the epoch, so that the two pages' tasks compare with one time window.
function watchLongTasks() {
  globalThis.longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) globalThis.longTasks.push([performance.timeOrigin + entry.startTime, entry.duration]);
  }).observe({ type: "longtask" });
}
// The longest task that began between `from` and `to` (the browser reports
// none under 50 ms).
const longestTask = ([from, to]) =>
  Math.max(0, ...globalThis.longTasks.filter(([start]) => start >= from && start <= to).map(([, duration]) => duration));

// ---- The run ----

// Waits until `wanted` holds of the number of the extension's open popups:
// the popup is no page that Playwright sees, but the worker knows of it.
async function popupCount(worker, wanted) {
  for (let tries = 0; tries < 50; tries++) {
    const count = await worker.evaluate(() => chrome.runtime.getContexts({ contextTypes: ["POPUP"] }).then((found) => found.length));
    if (wanted(count)) return;
    await new Promise((done) => setTimeout(done, 200));
  }
  throw new Error("the extension's popup did not open or close");
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A copy of the build, so that a rebuild meanwhile changes nothing here.
const scratch = mkdtempSync(join(tmpdir(), "list-bench-"));
const extension = join(scratch, "extension");
cpSync(extensionBuild, extension, { recursive: true });
const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: false,
  viewport: null,
  args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`, "--no-sandbox", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--window-size=1200,850"],
});
try {
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker"));
  const linksPage = context.pages()[0] ?? (await context.newPage());
  await linksPage.goto(pageUrl);
  await linksPage.bringToFront();

  // The extension's shortcut opens its popup on the links tab; Escape closes it.
  const browserWindow = execFileSync("xdotool", ["search", "--onlyvisible", "--class", "chromium"], { encoding: "utf8" }).trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", browserWindow]);
  execFileSync("xdotool", ["key", "--clearmodifiers", "alt+shift+l"]);
  await popupCount(worker, (count) => count > 0);
  // Escape closes the popup once it has the focus, which takes a moment.
  await popupCount(worker, (count) => count === 0 || void execFileSync("xdotool", ["key", "--clearmodifiers", "Escape"]));

  const tab = await worker.evaluate(() => chrome.tabs.query({ active: true, lastFocusedWindow: true }).then((tabs) => tabs[0].id));
  const id = new URL(worker.url()).host;
  const converter = await context.newPage();
  await converter.goto(`chrome-extension://${id}/converter.html?tab=${tab}`, { waitUntil: "commit" });
  // Its own listing on opening, which also readies the converter's code.
  await converter.waitForFunction((count) => document.getElementById("actions-status").textContent.includes(String(count)), links.length, { timeout: 120_000 });
  await linksPage.evaluate(watchLongTasks);
  await converter.evaluate(watchLongTasks);

  const plainTimes = [];
  const extensionTimes = [];
  const longTasks = [];
  let plain;
  let listed;
  for (let round = 0; round < WarmUpRounds + Rounds; round++) {
    const counted = round >= WarmUpRounds;
    plain = await linksPage.evaluate(plainListing);
    if (counted) plainTimes.push(plain.time);
    await linksPage.evaluate(() => document.getElementById("plain-list").replaceChildren());
    listed = await converter.evaluate(extensionListing, links.length);
    if (counted) extensionTimes.push(listed.time);
    await converter.waitForTimeout(200); // the browser reports a long task a little later
    if (counted) longTasks.push([await linksPage.evaluate(longestTask, listed.window), await converter.evaluate(longestTask, listed.window)]);
  }
  if (plain.count !== links.length || listed.rows !== 200 || plain.sample !== addresses[0] || listed.sample !== addresses[0]) {
    throw new Error(`the listings differ: plain ${plain.count} links, ${plain.sample}; extension "${listed.status}", ${listed.rows} rows, ${listed.sample}`);
  }
  const extensionTime = median(extensionTimes);
  const plainTime = median(plainTimes);
  const longest = Math.max(...longTasks.flat());
  const shown = (times) => `[${times.map(Math.round)}]`;
  console.log(`Chromium ${context.browser()?.version() ?? ""}, a page of ${links.length} special links, median of ${Rounds} rounds (after ${WarmUpRounds} not counted):`);
  console.log(`  the extension's listing (click to list laid out): ${extensionTime.toFixed(0)} ms  ${shown(extensionTimes)}`);
  console.log(`  plain JavaScript in the page (attributes, text, atob + TextDecoder): ${plainTime.toFixed(0)} ms  ${shown(plainTimes)}`);
  const ratios = extensionTimes.map((time, round) => time / plainTimes[round]);
  console.log(`  extension / plain: ${(extensionTime / plainTime).toFixed(2)}; median of the rounds' own ratios ${median(ratios).toFixed(2)} (goal at most 1)`);
  const answered = links.join("\n").length;
  const wayBack = await converter.evaluate(wayBackTimes, { tabId: tab, characters: answered, pieceCharacters: 200_000, inFlight: 4, rounds: Rounds });
  console.log(`  the links' way back from the tab alone, ${answered} characters: ${median(wayBack.pieces).toFixed(0)} ms in answers of 200,000, 4 at a time, as the extension takes them; ${median(wayBack.whole).toFixed(0)} ms in one answer`);
  const task = (duration) => (duration ? Math.round(duration) : "<50");
  console.log(`  longest task while listing: ${task(longest)} ms (goal at most 100 ms); links page/converter by round: ${longTasks.map((pair) => pair.map(task).join("/")).join(" ")}`);
} finally {
  await context.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
