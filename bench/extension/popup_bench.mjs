// How soon the extension's popup page shows its first converted address,
// against the offline page build/web/site/index.html, both opened the same
// way in fresh tabs of the same headless Chromium, rounds alternating.
//
//   node bench/extension/popup_bench.mjs build/extension/chromium build/web/site/index.html build/web/package/linkconv.js
//
// What is timed, the same for both: from the navigation's start (the
// document's performance.timeOrigin) until the first result box holds the
// original of a Thunder link. The link is typed in as soon as the input box
// exists, before the page's script has run: the earliest a user could paste
// it. The page converts what its box holds when it starts, so this times its
// loading, the WebAssembly's start and the first conversion together, as a
// user waits for them. An empty page of the extension, opened the same way,
// shows how much of that the browser takes to open any page at all (until
// its DOMContentLoaded), and one whose only script file is one line, the
// earliest that any script of the extension's can run.
import { cpSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [extensionBuild, pagePath, modulePath] = process.argv.slice(2).map((path) => resolve(path));
const { convertText } = await import(pathToFileURL(modulePath).href);
const Rounds = 15;
const WarmUpRounds = 2;

const address = "http://下载.例子.cn/软件/文件.rar";
const link = convertText(address, "thunder", { codePage: 936 }).text;

// Runs in each new document before its own scripts: types the link into
// #input as soon as the parser has made it, and notes when the page is ready
// and when a result box first holds `expected`.
function typeAndWatch({ link, expected }) {
  const times = (globalThis.popupBench = {});
  document.addEventListener("DOMContentLoaded", () => (times.loaded = performance.now()));
  const value = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value");
  Object.defineProperty(HTMLTextAreaElement.prototype, "value", {
    ...value,
    set(text) {
      value.set.call(this, text);
      if (text === expected && this.readOnly) times.converted ??= performance.now();
    },
  });
  new MutationObserver((_, observer) => {
    const input = document.getElementById("input");
    if (input && times.typed === undefined) {
      input.value = link;
      input.dispatchEvent(new Event("input", { bubbles: true }));
      times.typed = performance.now();
    }
    if (document.body?.dataset.ready === "true") {
      times.ready = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-ready"] });
}

async function openOnce(context, url, done) {
  const page = await context.newPage();
  try {
    await page.addInitScript(typeAndWatch, { link, expected: address });
    await page.goto(url, { waitUntil: "commit" });
    await page.waitForFunction((done) => globalThis.popupBench[done] !== undefined, done, { polling: 50, timeout: 30_000 });
    return await page.evaluate(() => globalThis.popupBench);
  } finally {
    await page.close();
  }
}

// A copy of the build, so that a rebuild meanwhile changes nothing here.
const scratch = mkdtempSync(join(tmpdir(), "popup-bench-"));
const extension = join(scratch, "extension");
cpSync(extensionBuild, extension, { recursive: true });
writeFileSync(join(extension, "empty.html"), '<!doctype html><meta charset="utf-8"><title>empty</title><textarea id="input"></textarea>');
writeFileSync(join(extension, "one-line.html"), '<!doctype html><meta charset="utf-8"><title>one line</title><textarea id="input"></textarea><script src="one-line.js"></script>');
writeFileSync(join(extension, "one-line.js"), "globalThis.popupBench.scriptRan = performance.now();\n");
const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: false,
  args: ["--headless=new", `--disable-extensions-except=${extension}`, `--load-extension=${extension}`, "--no-sandbox",
    "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker"));
  const pages = {
    popup: [`chrome-extension://${new URL(worker.url()).host}/converter.html`, "converted"],
    page: [pathToFileURL(pagePath).href, "converted"],
    empty: [`chrome-extension://${new URL(worker.url()).host}/empty.html`, "loaded"],
    oneLine: [`chrome-extension://${new URL(worker.url()).host}/one-line.html`, "scriptRan"],
  };
  const results = { popup: [], page: [], empty: [], oneLine: [] };
  for (let round = 0; round < WarmUpRounds + Rounds; round++) {
    for (const [name, [url, done]] of Object.entries(pages)) {
      const times = await openOnce(context, url, done);
      if (round >= WarmUpRounds) results[name].push(times);
    }
  }
  const summary = (name) => ({
    converted: median(results[name].map((times) => times.converted)),
    ready: median(results[name].map((times) => times.ready)),
    all: `[${results[name].map((times) => Math.round(times.converted))}]`,
  });
  const popup = summary("popup");
  const page = summary("page");
  console.log(`Chromium ${context.browser()?.version() ?? ""}, headless, a fresh tab each time, median of ${Rounds} (after ${WarmUpRounds} not counted):`);
  console.log(`  the extension's popup page: first result ${popup.converted.toFixed(0)} ms after navigation start (goal under 100 ms), ready at ${popup.ready.toFixed(0)} ms  ${popup.all}`);
  console.log(`  the offline page (file://): first result ${page.converted.toFixed(0)} ms, ready at ${page.ready.toFixed(0)} ms  ${page.all}`);
  const empty = median(results.empty.map((times) => times.loaded));
  console.log(`  an empty page of the extension: DOMContentLoaded ${empty.toFixed(0)} ms  [${results.empty.map((times) => Math.round(times.loaded))}]`);
  const oneLine = median(results.oneLine.map((times) => times.scriptRan));
  console.log(`  a page of the extension whose one script file is one line: the script runs at ${oneLine.toFixed(0)} ms  [${results.oneLine.map((times) => Math.round(times.scriptRan))}]`);
  console.log(`  popup / page: ${(popup.converted / page.converted).toFixed(2)}; popup / empty page: ${(popup.converted / empty).toFixed(2)}; popup / one-line script: ${(popup.converted / oneLine).toFixed(2)}`);
} finally {
  await context.close();
  rmSync(scratch, { recursive: true, force: true });
}
