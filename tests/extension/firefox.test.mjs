// The extension in Debian's Firefox ESR, installed as a temporary add-on and
// driven by Puppeteer over WebDriver BiDi, headless. BiDi does not navigate
// to extension pages unless Firefox is started with
// --remote-allow-system-access; with it the first tab is sent to the
// converter, and from there the background page (runtime.getBackgroundPage)
// is reached to call the context menu's handler.
//   xvfb-run -a node --test tests/extension/firefox.test.mjs
import assert from "node:assert/strict";
import { resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import puppeteer from "puppeteer-core";
import { GbkAddress, GbkAddressText, PageLinks, PageOriginals, qqdlOf, startSite, thunderOf, until } from "./site.mjs";

const extension = resolve(process.env.EXTENSION ?? "build/extension/firefox");
const uuid = "6c1d7a52-3f0e-4b8a-9d2c-5e4f1a0b7c93";
const base = `moz-extension://${uuid}/`;

async function launch(language) {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: process.env.FIREFOX ?? "/usr/bin/firefox-esr",
    headless: true,
    args: ["--remote-allow-system-access"],
    extraPrefsFirefox: {
      "extensions.webextensions.uuids": JSON.stringify({ "linkconv@linkconv": uuid }),
      "extensions.webextOptionalPermissionPrompts": false,
      "intl.locale.requested": language,
    },
  });
  await browser.installExtension(extension);
  // Puppeteer hears of no navigation inside an extension page, so the
  // first tab is sent there without waiting, and the page's own flag says
  // when it is ready.
  const { result } = await browser.connection.send("browsingContext.getTree", { maxDepth: 0 });
  await browser.connection.send("browsingContext.navigate", { context: result.contexts[0].context, url: `${base}converter.html`, wait: "none" });
  const [home] = await browser.pages();
  await ready(home);
  return { browser, home };
}

// Puppeteer's page.url() stays about:blank for extension pages: ask the page.
const addressOf = (page) => page.evaluate(() => location.href).catch(() => "");

const ready = (page) => page.waitForFunction(() => document.body?.dataset.ready === "true" && document.body.dataset.busy === "false");

// The converter window or tab that `action` makes the extension open.
async function openedConverter(browser, action) {
  const before = new Set(await browser.pages());
  await action();
  const page = await until("the converter's window", async () => {
    for (const one of await browser.pages()) if (!before.has(one) && (await addressOf(one)).startsWith(`${base}converter.html`)) return one;
  });
  await ready(page);
  return page;
}

const newConverter = ({ browser, home }) =>
  openedConverter(browser, () => home.evaluate((url) => browser.tabs.create({ url }), `${base}converter.html`));

// The context menu's handler, called in the background page as a click on
// the menu would.
const menuClick = (home, info, tab) =>
  home.evaluate(async (info, tab) => (await browser.runtime.getBackgroundPage()).handleMenuClick(info, tab), info, tab);

async function convert(page, text) {
  await page.evaluate((value) => {
    const input = document.getElementById("input");
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, text);
  await page.waitForFunction(() => document.body.dataset.busy === "false");
}

const resultOf = (page, form) => page.$eval(`#result-${form}`, (box) => box.value);

async function selectCodePage(page, codePage) {
  await page.$eval("#code-page", (select, value) => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }, codePage);
}

// Firefox grants an optional host permission without asking (the prompts
// are turned off) but only in a click's task: a button put in the
// extension's page asks for it, and Puppeteer's click is a user's.
async function grantHost(page, origin) {
  await page.evaluate((origin) => {
    const button = document.createElement("button");
    button.id = "grant-host";
    button.addEventListener("click", () => browser.permissions.request({ origins: [origin] }).then((granted) => (button.dataset.granted = granted)));
    document.body.prepend(button);
  }, origin);
  await page.click("#grant-host");
  await page.waitForSelector("#grant-host[data-granted]");
  assert.equal(await page.$eval("#grant-host", (button) => button.dataset.granted), "true");
}

async function listedLinks(firefox, tab) {
  const page = await openedConverter(firefox.browser, () => menuClick(firefox.home, { menuItemId: "menuListLinks" }, { id: tab }));
  await until("the list", () => page.$eval("#actions-status", (line) => line.textContent && !line.textContent.endsWith("…")));
  const rows = await page.$$eval("#links li", (items) =>
    items.map((item) => [item.querySelector(".link-text").textContent, item.querySelector(".link-original").textContent]));
  const status = await page.$eval("#actions-status", (line) => line.textContent);
  await page.close();
  return { rows, status };
}

const RefusedAddresses = ["javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "about:config", "moz-extension://x/y", "nosuch:thing"];

for (const { language, listButton, notOpened, unreadable, sixFound } of [
  { language: "zh-CN", listButton: "列出本页的专用链接", notOpened: "未打开", unreadable: "不能读取此页", sixFound: "找到 6 个专用链接。" },
  { language: "en-US", listButton: "List this page's special links", notOpened: "Not opened", unreadable: "This page cannot be read", sixFound: "6 special links found." },
]) {
  describe(`the extension in Firefox, in ${language}`, () => {
    let firefox;
    let site;
    before(async () => {
      site = await startSite();
      firefox = await launch(language);
    });
    after(async () => {
      await firefox?.browser.close();
      await site?.close();
    });

    test("the popup's page converts GBK and UTF-8 addresses, in the browser's language", async () => {
      const page = await newConverter(firefox);
      assert.equal(await page.$eval("#find-links", (button) => button.textContent), listButton);
      await selectCodePage(page, "936");
      await convert(page, GbkAddressText);
      assert.equal(await resultOf(page, "thunder"), thunderOf(GbkAddress));
      await convert(page, thunderOf(GbkAddress));
      assert.equal(await resultOf(page, "original"), GbkAddressText);
      await selectCodePage(page, "65001");
      await convert(page, GbkAddressText);
      assert.equal(await resultOf(page, "qqdl"), qqdlOf(Buffer.from(GbkAddressText)));
      await page.close();
    });

    test("the context menu's handler opens a converter filled with the link", async () => {
      const page = await openedConverter(firefox.browser, () =>
        menuClick(firefox.home, { menuItemId: "menuConvertLink", linkUrl: PageLinks.href }, {}));
      assert.equal(await resultOf(page, "original"), GbkAddressText);
      await page.close();
    });

    test("opens no original whose scheme is not one of the few it hands on", async () => {
      const page = await newConverter(firefox);
      for (const address of RefusedAddresses) {
        await convert(page, address);
        assert.equal(await resultOf(page, "original"), address);
        await page.$eval("#actions-status", (status) => (status.textContent = ""));
        const pagesBefore = (await firefox.browser.pages()).length;
        await page.click("#rows .row:first-child .open");
        const status = await until("the status line", () => page.$eval("#actions-status", (line) => line.textContent));
        assert.ok(status.startsWith(notOpened), `${address}: ${status}`);
        assert.equal(await addressOf(page), `${base}converter.html`, address);
        assert.equal((await firefox.browser.pages()).length, pagesBefore, address);
      }
      await page.close();
    });

    test("lists the special links of a tab once its host is granted: in href, in other attributes, in text and in a frame", async () => {
      const web = await firefox.browser.newPage();
      await web.goto(`${site.origin}/links.html`);
      // The web page's tab is the one whose address the extension cannot see
      // yet: every other tab is one of its own pages.
      const tab = await firefox.home.evaluate(async (base) => {
        const others = (await browser.tabs.query({})).filter((one) => !one.url?.startsWith(base));
        return others.length === 1 ? others[0].id : null;
      }, base);
      assert.notEqual(tab, null);

      const refused = await listedLinks(firefox, tab);
      assert.deepEqual(refused.rows, []);
      assert.ok(refused.status.startsWith(unreadable), refused.status);

      await grantHost(firefox.home, "http://127.0.0.1/*");
      const { rows, status } = await listedLinks(firefox, tab);
      assert.equal(status, sixFound);
      assert.equal(rows.length, 6);
      for (const [i, link] of Object.values(PageLinks).entries()) assert.deepEqual(rows.find(([shown]) => shown === link), [link, PageOriginals[i]]);
      await web.close();
    });
  });
}
