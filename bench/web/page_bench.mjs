// The page's conversion of 100,000 lines in Chromium against a plain
// JavaScript converter written for this benchmark (TextEncoder + btoa,
// atob + TextDecoder), both run in the same page on the same lines and both
// filling the four result boxes; then the page's size, gzipped.
//
//   node bench/web/page_bench.mjs build/web/site/index.html
import { Buffer } from "node:buffer";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";

const pagePath = resolve(process.argv[2]);
const Count = 100_000;
const Rounds = 3;
const SizeLimit = 150 * 1024;

const lines = Array.from({ length: Count }, (_, i) =>
  i % 4 === 3
    ? `qqdl://${Buffer.from(`http://mirror-${i}.example.com/download/file-${i}.zip`).toString("base64")}`
    : `http://server-${i}.example.com/pub/例子/file-${i}.zip`,
);
const text = lines.join("\n") + "\n";

// Runs in the page: converts every line into the four forms the plain way
// and shows the first 1,000 lines of each, as the page does.
function plainConversion(input) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const binary = (bytes) => {
    let result = "";
    for (let i = 0; i < bytes.length; i += 8192) result += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return result;
  };
  const bytesOf = (binaryText) => Uint8Array.from(binaryText, (c) => c.charCodeAt(0));
  const original = (line) => {
    const scheme = /^(thunder|flashget|qqdl):\/\//i.exec(line);
    if (!scheme) return line;
    try {
      let payload = line.slice(scheme[0].length);
      const kind = scheme[1].toLowerCase();
      if (kind === "flashget") payload = payload.split("&")[0];
      let decoded = atob(payload);
      if (kind === "thunder") decoded = decoded.slice(2, -2);
      if (kind === "flashget") decoded = decoded.slice(10, -10);
      return decoder.decode(bytesOf(decoded));
    } catch {
      return "";
    }
  };
  const start = performance.now();
  const split = input.split("\n");
  if (split[split.length - 1] === "") split.pop();
  const forms = [[], [], [], []];
  for (const line of split) {
    const address = original(line);
    const bytes = binary(encoder.encode(address));
    forms[0].push(address);
    forms[1].push(address ? `thunder://${btoa(`AA${bytes}ZZ`)}` : "");
    forms[2].push(`Flashget://${btoa(`[FLASHGET]${bytes}[FLASHGET]`)}&1926`);
    forms[3].push(address ? `qqdl://${btoa(bytes)}` : "");
  }
  const texts = forms.map((form) => form.join("\n"));
  document.querySelectorAll(".row textarea").forEach((box, i) => (box.value = forms[i].slice(0, 1000).join("\n")));
  return { time: performance.now() - start, size: texts.reduce((sum, t) => sum + t.length, 0) };
}

// Runs in the page: the page's own conversion of what the input box holds,
// from the input event until the page is no longer busy, and the longest task
// it ran meanwhile (tasks under 50 ms are not reported by the browser).
function pageConversion() {
  return new Promise((resolve) => {
    const box = document.getElementById("input");
    let longestTask = 0;
    const tasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
    });
    tasks.observe({ type: "longtask" });
    const start = performance.now();
    new MutationObserver((_, observer) => {
      if (document.body.dataset.busy !== "false") return;
      observer.disconnect();
      const time = performance.now() - start;
      setTimeout(() => {
        tasks.disconnect();
        resolve({ time, longestTask });
      }, 100);
    }).observe(document.body, { attributes: true, attributeFilter: ["data-busy"] });
    box.dispatchEvent(new Event("input"));
  });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-sync"],
});
try {
  const page = await browser.newPage({ locale: "zh-CN" });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => document.body.dataset.busy === "false");
  // The input box itself is left out: laying out megabytes of it is the
  // browser's cost, the same for any converter.
  await page.evaluate(() => (document.getElementById("input").style.display = "none"));
  const plainTimes = [];
  const pageTimes = [];
  const longestTasks = [];
  for (let round = 0; round < Rounds; round++) {
    plainTimes.push((await page.evaluate(plainConversion, text)).time);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    await page.evaluate((input) => (document.getElementById("input").value = input), text);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    const converted = await page.evaluate(pageConversion);
    pageTimes.push(converted.time);
    longestTasks.push(converted.longestTask);
  }
  const plain = Math.min(...plainTimes);
  const converted = Math.min(...pageTimes);
  console.log(`Chromium ${browser.version()}, ${Count} lines (${(text.length / 1e6).toFixed(1)} M characters), best of ${Rounds}:`);
  console.log(`  the page's conversion (four forms, boxes filled): ${converted.toFixed(0)} ms  [${pageTimes.map(Math.round)}]`);
  console.log(`  plain JavaScript (TextEncoder + btoa, atob + TextDecoder): ${plain.toFixed(0)} ms  [${plainTimes.map(Math.round)}]`);
  console.log(`  speed-up ${(plain / converted).toFixed(2)}x (target at least 1.5x)`);
  console.log(`  the page's longest task during its conversion: ${longestTasks.map((t) => (t ? `${Math.round(t)} ms` : "under 50 ms")).join(", ")}`);
} finally {
  await browser.close();
}

const html = readFileSync(pagePath);
const gzipped = gzipSync(html, { level: 9 }).length;
console.log(`Page: ${html.length} bytes, ${gzipped} bytes gzipped (${(gzipped / 1024).toFixed(1)} KiB; limit 150 KiB: ${(gzipped / SizeLimit).toFixed(2)} of it)`);
