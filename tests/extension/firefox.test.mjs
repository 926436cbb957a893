// The extension in Debian's Firefox ESR, installed as a temporary add-on and
// driven by Puppeteer over WebDriver BiDi, headless. BiDi does not navigate
// to extension pages unless Firefox is started with
// --remote-allow-system-access; with it the first tab is sent to the
// converter, and from there the background page (runtime.getBackgroundPage)
// is reached to call the context menu's handler.
//   xvfb-run -a node --test tests/extension/firefox.test.mjs
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import puppeteer from "puppeteer-core";
import { downloadOf } from "../../build/web/package/linkconv.js";
import { contentOf, originals, startServers } from "../downloads/servers.mjs";
import {
  ForgingOriginals, GbkAddress, GbkAddressText, assertForgingShown, fileBytes, HiddenOriginals, HostileOriginals, InsecureHost, ManyOriginals, PageLinks, PageOriginals, flashGetOf, handlerRecorder, qqdlOf, refererCases, startAria2, startSite, thunderOf,
  until,
} from "./site.mjs";

const extension = resolve(process.env.EXTENSION ?? "build/extension/firefox");
const uuid = "6c1d7a52-3f0e-4b8a-9d2c-5e4f1a0b7c93";
const base = `moz-extension://${uuid}/`;

// Downloads go without a question into a folder of the test's own; the
// desktop the browser asks for a magnet: link's program is the recorder's.
async function launch(language, downloads, environment) {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: process.env.FIREFOX ?? "/usr/bin/firefox-esr",
    headless: true,
    args: ["--remote-allow-system-access"],
    env: { ...process.env, ...environment },
    extraPrefsFirefox: {
      "extensions.webextensions.uuids": JSON.stringify({ "linkconv@linkconv": uuid }),
      "extensions.webextOptionalPermissionPrompts": false,
      "intl.locale.requested": language,
      "browser.download.dir": downloads,
      "browser.download.folderList": 2,
      "browser.download.useDownloadDir": true,
      "browser.download.always_ask_before_handling_new_types": false,
      "network.protocol-handler.external.magnet": true,
      "network.protocol-handler.warn-external.magnet": false,
      "network.protocol-handler.expose.magnet": false,
      "network.dns.localDomains": InsecureHost,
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

// Waits until an extension page has read the settings its script asked for
// as it ran: a page's reads of the extension's storage are answered in the
// order they were made, so its own are answered before this one, and what
// it does with them is done by the next task.
const settled = (page) => page.evaluate(() => browser.storage.local.get(null).then(() => new Promise((done) => setTimeout(done))));

// The options page in a new tab, once its script has read the settings and
// listens to its controls; it sets its title before it reads them.
async function newOptions({ browser, home }) {
  const before = new Set(await browser.pages());
  await home.evaluate((url) => browser.tabs.create({ url }), `${base}options.html`);
  const page = await until("the options' tab", async () => {
    for (const one of await browser.pages()) if (!before.has(one) && (await addressOf(one)) === `${base}options.html`) return one;
  });
  await page.waitForFunction(() => document.title !== "");
  await settled(page);
  return page;
}

// The status line of an extension page, and whether it says that something failed.
const statusOf = (page) => page.$eval("#actions-status", (line) => ({ text: line.textContent, failed: line.classList.contains("failed") }));

// Clicks `selector` on an extension page and answers what the status line
// then says, once it is no longer the progress of a send.
async function clickForStatus(page, selector, progress = null) {
  await page.$eval("#actions-status", (line) => (line.textContent = ""));
  await page.click(selector);
  return until("the status line", async () => {
    const status = await statusOf(page);
    return status.text !== "" && !(progress !== null && status.text.startsWith(progress)) && status;
  });
}

const OpenButton = "#rows .row:first-child .open";
const SendButton = "#rows .row:first-child .send";

// The contents of a file, or null while there is none.
function contentsOf(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}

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

const tabOf = ({ home }, url) => home.evaluate((url) => browser.tabs.query({}).then((tabs) => tabs.find((one) => one.url === url).id), url);

// The converter window that the context menu's "list" opens for tab `tab`.
const openedList = (firefox, tab) => openedConverter(firefox.browser, () => menuClick(firefox.home, { menuItemId: "menuListLinks" }, { id: tab }));

async function listedLinks(firefox, tab) {
  const page = await openedList(firefox, tab);
  await until("the list", () => page.$eval("#actions-status", (line) => line.textContent && !line.textContent.endsWith("…")));
  const rows = await page.$$eval("#links li", (items) =>
    items.map((item) => [item.querySelector(".link-text").textContent, item.querySelector(".link-original").textContent]));
  const status = await page.$eval("#actions-status", (line) => line.textContent);
  await page.close();
  return { rows, status };
}

const RefusedAddresses = ["javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "about:config", "moz-extension://x/y", "nosuch:thing"];

for (const { language, listButton, notOpened, unreadable, sixFound, says } of [
  {
    language: "zh-CN", listButton: "列出本页的专用链接", notOpened: "未打开", unreadable: "不能读取此页", sixFound: "找到 6 个专用链接。",
    says: {
      downloading: "正在下载 ", ftpCopied: "浏览器已不能打开 ftp 地址：地址已复制", handedOff: "已请浏览器用系统中处理 magnet 链接的程序打开它",
      saved: "已保存。", sending: "正在发送", notSet: "尚未设置下载工具", secretWrong: "下载工具拒绝了密钥", unreachable: "无法连接下载工具",
      sentOne: "已向下载工具发送 1 个地址。", clicksOn: "已打开：", clicksOff: "已关闭：",
      sent: (count) => `已向下载工具发送 ${count} 个地址。`, inUtf8: "接受了按 UTF-8 写的地址",
    },
  },
  {
    language: "en-US", listButton: "List this page's special links", notOpened: "Not opened", unreadable: "This page cannot be read", sixFound: "6 special links found.",
    says: {
      downloading: "Downloading ", ftpCopied: "Browsers no longer open ftp addresses: the address was copied", handedOff: "Asked the browser to open the magnet link",
      saved: "Saved.", sending: "Sending", notSet: "No download manager is set", secretWrong: "The download manager refused the secret",
      unreachable: "The download manager cannot be reached", sentOne: "Sent 1 address to the download manager.", clicksOn: "Clicks on special links now open",
      clicksOff: "Clicks on special links are left to the page",
      sent: (count) => `Sent ${count} addresses to the download manager.`, inUtf8: "took the address written in UTF-8",
    },
  },
]) {
  describe(`the extension in Firefox, in ${language}`, () => {
    let firefox;
    let site;
    const downloads = mkdtempSync(join(tmpdir(), "linkconv-firefox-downloads-"));
    const recorder = handlerRecorder();
    before(async () => {
      site = await startSite();
      firefox = await launch(language, downloads, recorder.environment);
    });
    after(async () => {
      await firefox?.browser.close();
      await site?.close();
      rmSync(downloads, { recursive: true, force: true });
      recorder.remove();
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
        await page.click(OpenButton);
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

    test("finds links in comments, in templates, right before a tag and in shadow roots, open or closed", async () => {
      const web = await firefox.browser.newPage();
      await web.goto(`${site.origin}/hidden.html`);
      await grantHost(firefox.home, "http://127.0.0.1/*");
      const tab = await tabOf(firefox, `${site.origin}/hidden.html`);
      const { rows } = await listedLinks(firefox, tab);
      assert.deepEqual(new Set(rows.map(([, original]) => original)), new Set(HiddenOriginals));
      await web.close();
    });

    test("lists a page whose frames answer their links in pieces, and saves every original in order", async () => {
      const web = await firefox.browser.newPage();
      const url = `${site.origin.replace("127.0.0.1", InsecureHost)}/many.html`;
      await web.goto(url);
      assert.equal(await web.evaluate(() => isSecureContext), false);
      await grantHost(firefox.home, `http://${InsecureHost}/*`);
      const tab = await tabOf(firefox, url);
      const page = await openedList(firefox, tab);
      await until("the list", () => page.$eval("#actions-status", (line) => line.textContent.includes("30000")), 60_000);
      assert.equal(await page.$$eval("#links li", (items) => items.length), 200);
      await page.click("#save-originals");
      const saved = await until("the saved file", () => contentsOf(join(downloads, "originals.txt")));
      assert.deepEqual(saved.split("\n"), [...ManyOriginals, ""]);
      await page.close();
      await web.close();
    });

    test("a hostile page leaves the browser responsive and opens nothing", async () => {
      const web = await firefox.browser.newPage();
      const url = `${site.origin}/hostile.html`;
      await web.goto(url);
      await grantHost(firefox.home, "http://127.0.0.1/*");
      const tab = await tabOf(firefox, url);
      const page = await openedList(firefox, tab);
      await until("the list", () => page.$eval("#actions-status", (line) => line.textContent.includes("100005")), 120_000);
      assert.equal(await web.evaluate(() => 1 + 1), 2);
      const originals = await page.$$eval("#links .link-original", (cells) => cells.map((cell) => cell.textContent));
      assert.equal(originals.length, 200);
      assert.ok(originals.includes("http://example.com/\\u202Eexe.txt"), "the control is not shown as its code");
      for (const original of [HostileOriginals.script, HostileOriginals.data]) {
        const row = originals.indexOf(original) + 1;
        assert.ok(row > 0, original);
        await page.$eval("#actions-status", (status) => (status.textContent = ""));
        const pagesBefore = (await firefox.browser.pages()).length;
        await page.click(`#links li:nth-child(${row}) .open`);
        const status = await until("the status line", () => page.$eval("#actions-status", (line) => line.textContent));
        assert.ok(status.startsWith(notOpened), `${original}: ${status}`);
        assert.equal((await firefox.browser.pages()).length, pagesBefore, original);
      }
      await page.close();
      await web.close();
    });

    test("downloads an http original into the download folder, copies an ftp one, and hands a magnet one to the desktop", async () => {
      const page = await newConverter(firefox);
      const file = `${site.origin}/file.bin`;
      await convert(page, thunderOf(Buffer.from(file)));
      assert.deepEqual(await clickForStatus(page, OpenButton), { text: `${says.downloading}${file}`, failed: false });
      await until("the downloaded file", () => contentsOf(join(downloads, "file.bin")) === site.fileBytes);

      // What was copied is pasted back, with the keys, into the input box.
      const ftp = "ftp://example.com/file.iso";
      await convert(page, qqdlOf(Buffer.from(ftp)));
      const copied = await clickForStatus(page, OpenButton);
      assert.ok(copied.text.startsWith(says.ftpCopied) && !copied.failed, copied.text);
      await page.$eval("#input", (input) => {
        input.value = "";
        input.focus();
      });
      await page.keyboard.down("Control");
      await page.keyboard.press("v");
      await page.keyboard.up("Control");
      const pasted = await until("the paste", () => page.$eval("#input", (input) => input.value));
      assert.equal(pasted, ftp);

      const magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=file";
      await convert(page, flashGetOf(Buffer.from(magnet)));
      const handed = await clickForStatus(page, OpenButton);
      assert.ok(handed.text.startsWith(says.handedOff) && !handed.failed, handed.text);
      await until("the desktop's program", () => recorder.received().length > 0);
      assert.deepEqual(recorder.received(), [magnet]);
      await page.close();
    });

    test("sends originals to a real aria2, which downloads them, and says why it cannot", async () => {
      const secret = "s3cret";
      const aria2 = await startAria2(secret);
      const file = `${site.origin}/file.bin`;
      // Each send is from a converter opened after the settings were saved.
      const send = async () => {
        const page = await newConverter(firefox);
        await settled(page);
        await convert(page, thunderOf(Buffer.from(file)));
        const status = await clickForStatus(page, SendButton, says.sending);
        await page.close();
        return status;
      };
      try {
        const unset = await send();
        assert.ok(unset.text.startsWith(says.notSet) && unset.failed, unset.text);
        const options = await newOptions(firefox);
        for (const { url, key, answer, failed } of [
          { url: aria2.url, key: "wrong", answer: says.secretWrong, failed: true },
          { url: aria2.url.replace(/:\d+\//, ":1/"), key: secret, answer: says.unreachable, failed: true },
          { url: aria2.url, key: secret, answer: says.sentOne, failed: false },
        ]) {
          await options.$eval("#aria2-url", (input, value) => (input.value = value), url);
          await options.$eval("#aria2-secret", (input, value) => (input.value = value), key);
          assert.deepEqual(await clickForStatus(options, "#save-aria2"), { text: says.saved, failed: false }, url);
          const status = await send();
          assert.ok(status.text.startsWith(answer) && status.failed === failed, `${url} ${key}: ${status.text}`);
        }
        await until("the file from aria2", () => contentsOf(join(aria2.folder, "file.bin")) === site.fileBytes);
        await options.close();
      } finally {
        aria2.stop();
      }
    });

    test("opens each original of the download servers by the core's rule, with its page as Referer: its file arrives under its name", async () => {
      const servers = await startServers();
      try {
        for (const row of originals(servers).filter(({ server }) => server !== "ftp")) {
          const link = thunderOf(row.bytes);
          const pageUrl = row.needs_page ? servers.page : null;
          const page = pageUrl
            ? await openedConverter(firefox.browser, () => menuClick(firefox.home, { menuItemId: "menuConvertLink", linkUrl: link, pageUrl }, {}))
            : await newConverter(firefox);
          if (!pageUrl) await convert(page, link);
          const status = await clickForStatus(page, OpenButton);
          const { shown, alternative } = downloadOf(row.bytes, { page: pageUrl });
          assert.ok(status.text.startsWith(`${says.downloading}${shown}`) && !status.failed, `${row.case}: ${status.text}`);
          // Only where the server keeps UTF-8 names and the link's bytes
          // are not UTF-8 is the alternative the form that arrives.
          const inUtf8 = row.server === "utf8" && alternative !== null;
          assert.equal(status.text.includes(says.inUtf8), inUtf8, `${row.case}: ${status.text}`);
          await until(`${row.case}: the file`, () => fileBytes(join(downloads, row.saved_as ?? row.name))?.equals(contentOf(row.content)));
          await page.close();
        }
        const log = await (await fetch(servers.log.referer)).json();
        assert.deepEqual(log.filter(({ target }) => target.startsWith("/files/")).map(({ status, referer }) => [status, referer]), [[200, servers.page], [200, servers.page]]);
      } finally {
        await servers.stop();
      }
    });

    // The options page told where aria2 listens and its secret.
    const saveAria2Settings = async (url, secret) => {
      const options = await newOptions(firefox);
      await options.$eval("#aria2-url", (input, value) => (input.value = value), url);
      await options.$eval("#aria2-secret", (input, value) => (input.value = value), secret);
      assert.deepEqual(await clickForStatus(options, "#save-aria2"), { text: says.saved, failed: false });
      await options.close();
    };

    test("sends each original of the download servers to a real aria2, which fetches each file under its name", async () => {
      const secret = "s3cret";
      const aria2 = await startAria2(secret);
      const servers = await startServers();
      try {
        await saveAria2Settings(aria2.url, secret);
        const rows = originals(servers);
        const typed = await newConverter(firefox);
        await settled(typed);
        const typedRows = rows.filter((row) => !row.needs_page);
        await convert(typed, typedRows.map((row) => thunderOf(row.bytes)).join("\n"));
        const report = await clickForStatus(typed, SendButton, says.sending);
        assert.ok(report.text.startsWith(says.sent(typedRows.length)), report.text);
        await typed.close();
        for (const row of rows.filter((one) => one.needs_page)) {
          const page = await openedConverter(firefox.browser, () =>
            menuClick(firefox.home, { menuItemId: "menuConvertLink", linkUrl: thunderOf(row.bytes), pageUrl: servers.page }, {}));
          assert.deepEqual(await clickForStatus(page, SendButton, says.sending), { text: says.sentOne, failed: false }, row.case);
          await page.close();
        }
        for (const row of rows) {
          await until(`${row.case}: the file from aria2`, () => fileBytes(join(aria2.folder, row.saved_as ?? row.name))?.equals(contentOf(row.content)));
        }
      } finally {
        await servers.stop();
        aria2.stop();
      }
    });

    // What goes to the servers does not change with the language: tried once.
    if (language === "zh-CN") {
      test("downloads and aria2 name as Referer only what a browser would send, by the page's own policy too", async () => {
        const secret = "s3cret";
        const aria2 = await startAria2(secret);
        const servers = await startServers();
        try {
          await saveAria2Settings(aria2.url, secret);
          const cases = refererCases(servers, originals(servers));
          for (const one of cases) {
            const page = await openedConverter(firefox.browser, () =>
              menuClick(firefox.home, { menuItemId: "menuConvertLink", linkUrl: thunderOf(one.bytes), pageUrl: one.page }, {}));
            const opened = await clickForStatus(page, OpenButton);
            assert.ok(opened.text.startsWith(says.downloading) && !opened.failed, `${one.case}: ${opened.text}`);
            assert.deepEqual(await clickForStatus(page, SendButton, says.sending), { text: says.sentOne, failed: false }, one.case);
            await page.close();
          }
          // A page that sets its own policy, listed: unsafe-url gives another
          // site the whole address, but never its fragment.
          const to = `${servers.utf8}/files/%E6%AD%BB%E4%BA%A1%E7%AC%94%E8%AE%B0.mkv?policy`;
          const policyPage = `${site.origin}/policy.html?policy=unsafe-url&to=${encodeURIComponent(to)}`;
          const web = await firefox.browser.newPage();
          await web.goto(`${policyPage}#access_token=abc`);
          await grantHost(firefox.home, "http://127.0.0.1/*");
          const list = await openedList(firefox, await tabOf(firefox, `${policyPage}#access_token=abc`));
          await until("the list", () => list.$eval("#links .open", () => true).catch(() => false));
          const opened = await clickForStatus(list, "#links .open");
          assert.ok(opened.text.startsWith(says.downloading) && !opened.failed, opened.text);
          assert.deepEqual(await clickForStatus(list, "#links .send", says.sending), { text: says.sentOne, failed: false });
          await list.close();
          await web.close();

          // Each file is fetched twice, by the browser and by aria2, with the same Referer.
          const expected = [...cases, { case: "the page's own policy", server: "utf8", ending: ".mkv?policy", referer: policyPage }];
          for (const one of expected) {
            const fetched = await until(`${one.case}: the file fetched by the browser and by aria2`, async () => {
              const log = await (await fetch(servers.log[one.server])).json();
              const found = log.filter(({ target, status }) => target.endsWith(one.ending) && status === 200);
              return found.length >= 2 && found;
            });
            assert.deepEqual(fetched.map(({ referer }) => referer), fetched.map(() => one.referer), one.case);
          }
        } finally {
          await servers.stop();
          aria2.stop();
        }
      });
    }

    test("click handling: off until switched on, then a click on a special link in a page opens its forms", async () => {
      const registered = () => firefox.home.evaluate(() => browser.scripting.getRegisteredContentScripts().then((scripts) => scripts.map(({ id }) => id)));
      assert.deepEqual(await registered(), [], "click handling is on before the user asked");
      const options = await newOptions(firefox);
      assert.equal(await options.$eval("#click-handling", (box) => box.checked), false);
      const on = await clickForStatus(options, "#click-handling");
      assert.ok(on.text.startsWith(says.clicksOn) && !on.failed, on.text);
      assert.deepEqual(await registered(), ["clicks"]);

      const web = await firefox.browser.newPage();
      await web.goto(`${site.origin}/links.html`);
      const opened = await openedConverter(firefox.browser, () => web.click("#href-link"));
      assert.equal(await resultOf(opened, "original"), GbkAddressText);
      assert.equal(web.url(), `${site.origin}/links.html`);
      await opened.close();

      const off = await clickForStatus(options, "#click-handling");
      assert.ok(off.text.startsWith(says.clicksOff) && !off.failed, off.text);
      assert.deepEqual(await registered(), []);
      await web.close();
      await options.close();
    });

    test("the status line after Open and Send shows each control of an original as its code, and no line break of it", async () => {
      const options = await newOptions(firefox);
      await options.$eval("#aria2-url", (input) => (input.value = "http://127.0.0.1:1/jsonrpc"));
      await options.$eval("#aria2-secret", (input) => (input.value = "none"));
      assert.deepEqual(await clickForStatus(options, "#save-aria2"), { text: says.saved, failed: false });
      await options.close();
      const page = await newConverter(firefox);
      await settled(page);
      await convert(page, ForgingOriginals.map((original) => thunderOf(Buffer.from(original))).join("\n"));
      const opened = await clickForStatus(page, OpenButton);
      assertForgingShown(opened.text, ForgingOriginals.length, "Open");
      assert.ok(opened.text.split("\n").every((line) => line.startsWith(notOpened)), opened.text);
      const sent = await clickForStatus(page, SendButton, says.sending);
      assertForgingShown(sent.text, 1 + ForgingOriginals.length, "Send");
      assert.equal(sent.text.split("\n")[0], says.sent(0));
      await page.close();
    });
  });
}
