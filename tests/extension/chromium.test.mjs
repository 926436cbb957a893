// The extension in Debian's Chromium, loaded unpacked into a persistent
// profile and driven by Playwright; what only a person can do (a keyboard
// shortcut, a permission prompt, the question before a link goes to another
// program) is done with real key presses under Xvfb, through xdotool.
//   xvfb-run -a node --test tests/extension/chromium.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import {
  GbkAddress, GbkAddressText, HostileOriginals, PageLinks, PageOriginals, handlerRecorder, qqdlOf, startAria2, startSite, thunderOf, until,
} from "./site.mjs";

const extension = resolve(process.env.EXTENSION ?? "build/extension/chromium");
const axeSource = readFileSync("node_modules/axe-core/axe.min.js", "utf8");
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

async function launch(language, environment = {}) {
  const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), "linkconv-chromium-")), {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: false,
    viewport: null,
    locale: language,
    acceptDownloads: true,
    env: { ...process.env, ...environment },
    args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`, `--lang=${language}`, "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--window-size=1200,850"],
  });
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker"));
  return { context, worker, base: `chrome-extension://${new URL(worker.url()).host}/` };
}

// Real key presses into the browser's window.
function pressKeys(...keys) {
  const [window] = execFileSync("xdotool", ["search", "--onlyvisible", "--class", "chromium"]).toString().trim().split("\n");
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
}

// Answers the browser's own question (a permission, another program):
// Chromium's buttons are [Deny/Cancel] [Allow/Open], the first focused.
async function answerPrompt(allow) {
  await pause(1500);
  pressKeys(...(allow ? ["Tab", "Return"] : ["Escape"]));
}

// The extension's keyboard shortcut opens its popup, which grants it the
// front tab (activeTab) as a click on its button would.
async function grantFrontTab(page) {
  await page.bringToFront();
  pressKeys("alt+shift+l");
  await pause(1500);
  pressKeys("Escape");
}

const frontTabId = (worker) => worker.evaluate(() => chrome.tabs.query({ active: true, lastFocusedWindow: true }).then(([tab]) => tab.id));

async function converter(context, base, query = "") {
  const page = await context.newPage();
  await page.goto(`${base}converter.html${query}`);
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  return page;
}

async function convert(page, text) {
  await page.locator("#input").fill(text);
  await page.waitForFunction(() => document.body.dataset.busy === "false");
}

// The converter window that `action` makes the extension open.
async function openedConverter(context, action) {
  const before = new Set(context.pages());
  await action();
  const page = await until("the converter's window", () => context.pages().find((one) => !before.has(one) && one.url().includes("converter.html")));
  await page.waitForFunction(() => document.body.dataset.ready === "true" && document.body.dataset.busy === "false");
  return page;
}

const statusOf = (page) => page.locator("#actions-status").textContent();
const resultOf = (page, form) => page.locator(`#result-${form}`).inputValue();

// axe is evaluated as the developer tools would, past the page's policy.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => (await axe.run(document)).violations.map(({ id, nodes }) => `${id}: ${nodes.map((n) => n.target).join(", ")}`));
}

describe("the extension in Chromium, in Chinese", () => {
  let browser;
  let site;
  const recorder = handlerRecorder();
  before(async () => {
    site = await startSite();
    browser = await launch("zh-CN", recorder.environment);
  });
  after(async () => {
    await browser?.context.close();
    await site?.close();
  });

  test("the popup converts GBK and UTF-8 addresses, in Chinese, with no accessibility violation", async () => {
    const page = await converter(browser.context, browser.base);
    await convert(page, GbkAddressText);
    assert.equal(await resultOf(page, "thunder"), thunderOf(GbkAddress));
    await convert(page, thunderOf(GbkAddress));
    assert.equal(await resultOf(page, "original"), GbkAddressText);
    await page.locator("#code-page").selectOption("65001");
    await convert(page, GbkAddressText);
    assert.equal(await resultOf(page, "qqdl"), qqdlOf(Buffer.from(GbkAddressText)));
    assert.equal(await page.getByRole("button", { name: "列出本页的专用链接" }).count(), 1);
    assert.deepEqual(await axeViolations(page), []);
    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    assert.equal(await options.title(), "青禾专用链地址转换工具选项");
    assert.deepEqual(await axeViolations(options), []);
    await options.close();
    await page.close();
  });

  test("the context menu converts a link, and the selection one address a line", async () => {
    const link = await openedConverter(browser.context, () =>
      browser.worker.evaluate((linkUrl) => handleMenuClick({ menuItemId: "menuConvertLink", linkUrl }, {}), PageLinks.href));
    assert.equal(await resultOf(link, "original"), GbkAddressText);
    await link.close();

    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/links.html`);
    await grantFrontTab(page);
    await page.evaluate(() => getSelection().selectAllChildren(document.getElementById("selection")));
    const tab = await frontTabId(browser.worker);
    const selection = await openedConverter(browser.context, () =>
      browser.worker.evaluate((id) => handleMenuClick({ menuItemId: "menuConvertSelection", frameId: 0, selectionText: "" }, { id }), tab));
    assert.equal(await resultOf(selection, "original"), "http://example.com/one.zip\nhttp://example.com/two.zip");
    await selection.close();
    await page.close();
  });

  test("lists the special links of a page: in href, in other attributes, in text and in a frame", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/links.html`);
    await page.frameLocator("iframe").locator("a").waitFor();
    await grantFrontTab(page);
    const tab = await frontTabId(browser.worker);
    const list = await openedConverter(browser.context, () =>
      browser.worker.evaluate((id) => handleMenuClick({ menuItemId: "menuListLinks" }, { id }), tab));
    await until("the list", async () => (await list.locator("#links li").count()) > 0);
    const rows = await list.locator("#links li").evaluateAll((items) =>
      items.map((item) => [item.querySelector(".link-text").textContent, item.querySelector(".link-original").textContent]));
    assert.deepEqual(new Set(rows.map(([link]) => link)), new Set([...Object.values(PageLinks), qqdlOf(Buffer.from("http://example.com/one.zip")), qqdlOf(Buffer.from("http://example.com/two.zip"))]));
    for (const [i, link] of Object.values(PageLinks).entries()) assert.deepEqual(rows.find(([shown]) => shown === link), [link, PageOriginals[i]]);
    assert.match(await statusOf(list), /找到 6 个专用链接/);
    await list.getByRole("button", { name: "复制全部原始地址" }).click();
    await until("the copy", async () => /已复制 6 个/.test(await statusOf(list)));
    assert.equal(execFileSync("xclip", ["-o", "-selection", "clipboard"]).toString(), rows.map(([, original]) => `${original}\n`).join(""));
    await list.close();
    await page.close();
  });
});
