// The extension in Debian's Chromium, loaded unpacked into a persistent
// profile and driven by Playwright; what only a person can do (a keyboard
// shortcut, a permission prompt, the question before a link goes to another
// program) is done with real key presses under Xvfb, through xdotool.
//   xvfb-run -a node --test tests/extension/chromium.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { downloadOf } from "../../build/web/package/linkconv.js";
import { contentOf, originals, startServers } from "../downloads/servers.mjs";
import {
  ForgingOriginals, GbkAddress, GbkAddressText, assertForgingShown, fileBytes, HiddenOriginals, HostileOriginals, InsecureHost, ManyOriginals, OneOriginal, PageLinks, PageOriginals, flashGetOf, handlerRecorder, qqdlOf, refererCases, startAria2, startSite, thunderOf,
  until,
} from "./site.mjs";

const extension = resolve(process.env.EXTENSION ?? "build/extension/chromium");
const axeSource = readFileSync("node_modules/axe-core/axe.min.js", "utf8");

// Chromium's ID of an extension loaded unpacked: the SHA-256 of its folder's
// path, its first 32 hex digits written as the letters a to p.
const extensionId = createHash("sha256").update(extension).digest("hex").slice(0, 32).replace(/./g, (digit) => String.fromCharCode(97 + parseInt(digit, 16)));

// The profile remembers that the user let the extension hand magnet: and
// ed2k: links to the desktop, as the browser's "always allow" would: the
// question it would ask otherwise cannot be told apart from a slow start.
// Unless the browser is to ask its questions, it also remembers that the
// user granted the extension's optional permissions once before: the
// extension still asks for each when it needs it, and the browser then
// grants it without a question, as it does for what a user granted and the
// extension gave back.
const GrantedBefore = { api: ["downloads"], explicit_host: ["http://127.0.0.1/*", "http://*/*", "https://*/*"], manifest_permissions: [], scriptable_host: [] };

// Downloads go without a question into a folder of the profile's own.
function profile(asks) {
  const folder = mkdtempSync(join(tmpdir(), "linkconv-chromium-"));
  mkdirSync(join(folder, "Default"));
  mkdirSync(join(folder, "downloads"));
  const allowed = { [`chrome-extension://${extensionId}`]: { magnet: true, ed2k: true } };
  const preferences = {
    protocol_handler: { allowed_origin_protocol_pairs: allowed },
    download: { default_directory: join(folder, "downloads"), prompt_for_download: false, directory_upgrade: true },
  };
  if (!asks) preferences.extensions = { settings: { [extensionId]: { granted_permissions: GrantedBefore, runtime_granted_permissions: GrantedBefore } } };
  writeFileSync(join(folder, "Default", "Preferences"), JSON.stringify(preferences));
  return folder;
}

async function launch(language, { environment = {}, asks = false } = {}) {
  const folder = profile(asks);
  const context = await chromium.launchPersistentContext(folder, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: false,
    viewport: null,
    locale: language,
    acceptDownloads: false,
    env: { ...process.env, ...environment },
    args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`, `--lang=${language}`, "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-features=Translate", "--window-size=1200,850",
      `--host-resolver-rules=MAP ${InsecureHost} 127.0.0.1`],
  });
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker"));
  assert.equal(new URL(worker.url()).host, extensionId);
  // Downloads as the browser makes them, named as the extension asks, into
  // the profile's folder (Playwright's own way names every file by a number).
  const [first] = context.pages();
  const cdp = await context.newCDPSession(first ?? (await context.newPage()));
  await cdp.send("Browser.setDownloadBehavior", { behavior: "default" });
  await cdp.detach();
  const close = async () => {
    await context.close();
    rmSync(folder, { recursive: true, force: true });
  };
  return { context, worker, close, base: `chrome-extension://${extensionId}/`, downloads: join(folder, "downloads") };
}

// The X window that shows `page`, brought to the front, found by a title the
// page takes for a moment: each page Playwright opens may have a window of
// its own, and a window bears the title of its tab in front.
async function windowOf(page) {
  await page.bringToFront();
  const title = await page.title();
  const mark = `linkconv-test-window-${process.pid}-${Date.now()}`;
  await page.evaluate((text) => (document.title = text), mark);
  const found = () => {
    try {
      return execFileSync("xdotool", ["search", "--name", mark], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim().split("\n")[0];
    } catch {
      return null; // none yet: xdotool says so with its exit status
    }
  };
  const window = await until("the page's window", found);
  await page.evaluate((text) => (document.title = text), title);
  return window;
}

// Real key presses into a window of the browser.
function pressKeys(window, ...keys) {
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
}

// The part of a window where Chromium shows its own questions, centred just
// below the toolbar; a page never changes it while a test waits.
function questionArea(window) {
  const geometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", window]).toString();
  const [x, y, width] = ["X", "Y", "WIDTH"].map((name) => Number(new RegExp(`^${name}=(\\d+)`, "m").exec(geometry)[1]));
  const area = `300x40+${x + Math.round(width / 2) - 150}+${y + 100}`;
  return execFileSync("import", ["-window", "root", "-crop", area, "-depth", "8", "rgb:-"]);
}

// The question area of every window of the browser.
function questionAreas() {
  const windows = execFileSync("xdotool", ["search", "--onlyvisible", "--class", "chromium"]).toString().trim().split("\n");
  return new Map(windows.map((window) => [window, questionArea(window)]));
}

// Does `action` in `page`, waits for the browser's own question (a
// permission) to show, and answers it. The question shows over the page, or
// over the window the browser last had in front, whichever Chromium
// chooses; its buttons are [Deny] [Allow], the first focused as the
// question is drawn: the keys go once it has stood still for two looks.
async function answerPrompt(page, allow, action) {
  await windowOf(page);
  const before = questionAreas();
  await action();
  const changed = () => [...questionAreas()].find(([window, area]) => before.has(window) && !area.equals(before.get(window)));
  let last = null;
  const asking = await until("the browser's question", () => {
    const now = changed();
    const still = now && last && now[0] === last[0] && now[1].equals(last[1]);
    last = now;
    return still && now[0];
  }, 120_000);
  pressKeys(asking, ...(allow ? ["Tab", "Return"] : ["Return"]));
}

// The extension's keyboard shortcut opens its popup, which grants it the
// front tab (activeTab) as a click on its button would; once the popup is
// there, it is closed.
async function grantFrontTab(page) {
  const window = await windowOf(page);
  const cdp = await page.context().newCDPSession(page);
  const popups = async () =>
    (await cdp.send("Target.getTargets")).targetInfos.filter(({ type, url }) => type === "page" && url.startsWith(`chrome-extension://${extensionId}/converter.html`)).map(({ targetId }) => targetId);
  const before = new Set(await popups());
  pressKeys(window, "alt+shift+l");
  const popup = await until("the popup", async () => (await popups()).find((id) => !before.has(id)));
  await cdp.send("Target.closeTarget", { targetId: popup });
  await until("the popup closed", async () => !(await popups()).includes(popup));
  await cdp.detach();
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

// The converter window that the context menu's "list" opens for the tab of
// `page`, once the keyboard shortcut has let the extension into it.
async function listedFromMenu(browser, page) {
  await grantFrontTab(page);
  const tab = await frontTabId(browser.worker);
  return openedConverter(browser.context, () => browser.worker.evaluate((id) => handleMenuClick({ menuItemId: "menuListLinks" }, { id }), tab));
}

// The names of the buttons a person can reach, as the accessibility tree
// gives them; no two of them may be the same.
async function uniqueButtonNames(page) {
  const tree = await page.locator("body").ariaSnapshot();
  const names = [...tree.matchAll(/- button "((?:[^"\\]|\\.)*)"/g)].map(([, name]) => name);
  assert.deepEqual(names.filter((name, i) => names.indexOf(name) !== i), [], "buttons that share a name");
  return names;
}

const statusOf = (page) => page.locator("#actions-status").textContent();

// Clicks `button` and answers the status line's next message.
async function clickForStatus(page, button) {
  await page.evaluate(() => (document.getElementById("actions-status").textContent = ""));
  await button.click();
  return until("the status line", () => statusOf(page));
}
const resultOf = (page, form) => page.locator(`#result-${form}`).inputValue();

// axe is evaluated as the developer tools would, past the page's policy.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => (await axe.run(document)).violations.map(({ id, nodes }) => `${id}: ${nodes.map((n) => n.target).join(", ")}`));
}

// A converter filled with `link` by the context menu, as met on `pageUrl`.
const convertedFromMenu = (browser, link, pageUrl) =>
  openedConverter(browser.context, () =>
    browser.worker.evaluate(([linkUrl, pageUrl]) => handleMenuClick({ menuItemId: "menuConvertLink", linkUrl, pageUrl }, {}), [link, pageUrl]));

// Whether bytes are UTF-8 text.
function isUtf8(bytes) {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// What each download server received.
const receivedBy = async (servers, name) => (await fetch(servers.log[name])).json();

describe("the extension in Chromium, in Chinese", () => {
  let browser;
  let site;
  const recorder = handlerRecorder();
  before(async () => {
    site = await startSite();
    browser = await launch("zh-CN", { environment: recorder.environment });
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    recorder.remove();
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
    const list = await listedFromMenu(browser, page);
    await until("the list", async () => (await list.locator("#links li").count()) > 0);
    const rows = await list.locator("#links li").evaluateAll((items) =>
      items.map((item) => [item.querySelector(".link-text").textContent, item.querySelector(".link-original").textContent]));
    assert.deepEqual(new Set(rows.map(([link]) => link)), new Set([...Object.values(PageLinks), qqdlOf(Buffer.from("http://example.com/one.zip")), qqdlOf(Buffer.from("http://example.com/two.zip"))]));
    for (const [i, link] of Object.values(PageLinks).entries()) assert.deepEqual(rows.find(([shown]) => shown === link), [link, PageOriginals[i]]);
    assert.match(await statusOf(list), /找到 6 个专用链接/);
    const names = await uniqueButtonNames(list);
    for (const name of ["保存原始地址", "保存全部原始地址", "复制原始地址", "复制全部原始地址"]) assert.ok(names.includes(name), name);
    await list.getByRole("button", { name: "复制全部原始地址" }).click();
    await until("the copy", async () => /已复制 6 个/.test(await statusOf(list)));
    assert.equal(execFileSync("xclip", ["-o", "-selection", "clipboard"]).toString(), rows.map(([, original]) => `${original}\n`).join(""));
    await list.close();
    await page.close();
  });

  test("finds links in comments, in templates, right before a tag and in shadow roots, open or closed", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/hidden.html`);
    const list = await listedFromMenu(browser, page);
    await until("the list", async () => (await statusOf(list)).includes(`找到 ${HiddenOriginals.length} 个专用链接`));
    const originals = await list.locator("#links .link-original").allTextContents();
    assert.deepEqual(new Set(originals), new Set(HiddenOriginals));
    await list.close();
    await page.close();
  });

  test("lists a page whose frames answer their links in pieces, and copies every original in order", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin.replace("127.0.0.1", InsecureHost)}/many.html`);
    assert.equal(await page.evaluate(() => isSecureContext), false);
    await page.frameLocator("iframe").locator("p").waitFor();
    const list = await listedFromMenu(browser, page);
    await until("the list", async () => /找到 30000 个专用链接/.test(await statusOf(list)), 60_000);
    await list.getByRole("button", { name: "复制全部原始地址" }).click();
    await until("the copy", async () => /已复制 30000 个/.test(await statusOf(list)));
    assert.deepEqual(execFileSync("xclip", ["-o", "-selection", "clipboard"]).toString().split("\n"), [...ManyOriginals, ""]);
    await list.close();
    await page.close();
  });

  test("says the page changed when a frame goes to another site while its links are taken", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin.replace("127.0.0.1", InsecureHost)}/many.html`);
    await page.frameLocator("iframe").locator("p").waitFor();
    await grantFrontTab(page);
    const tab = await frontTabId(browser.worker);
    const list = await converter(browser.context, browser.base, `?tab=${tab}`);
    await until("the list", async () => /找到 30000 个专用链接/.test(await statusOf(list)), 60_000);
    // Between the frames' first answers and the pieces they keep, the frame
    // goes to a site the extension was not let into.
    await list.evaluate((elsewhere) => {
      const executeScript = chrome.scripting.executeScript.bind(chrome.scripting);
      const moveFrame = (to) =>
        new Promise((moved) => {
          const frame = document.querySelector("iframe");
          frame.onload = () => moved(true);
          frame.src = to;
        });
      chrome.scripting.executeScript = async (injection) => {
        const answers = await executeScript(injection);
        if (injection.target.allFrames) await executeScript({ target: { tabId: injection.target.tabId }, func: moveFrame, args: [elsewhere] });
        return answers;
      };
    }, `${site.origin}/links.html`);
    await list.getByRole("button", { name: "列出本页的专用链接" }).click();
    await until("the page's change told", async () => /读取链接时此页变了/.test(await statusOf(list)));
    await list.close();
    await page.close();
  });

  test("opens only what may be opened: downloads http, copies ftp, hands magnet to the system, refuses the rest", async () => {
    const page = await converter(browser.context, browser.base);
    const pagesBefore = browser.context.pages().length;
    const refused = ["javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "blob:null/1", "about:blank", "chrome://settings",
      "moz-extension://x/y", "nosuch:thing", " http://example.com/space-first"];
    for (const address of refused) {
      await convert(page, address);
      assert.match(await clickForStatus(page, page.getByRole("button", { name: "打开或下载原始地址" })), /^未打开/, address);
    }
    assert.equal(browser.context.pages().length, pagesBefore, "a refused address opened a page");

    const file = `${site.origin}/file.bin`;
    await convert(page, thunderOf(Buffer.from(file)));
    await page.getByRole("button", { name: "打开或下载原始地址" }).click();
    await until("the download", async () => /正在下载/.test(await statusOf(page)));
    const [download] = await until("the finished download", () =>
      browser.worker.evaluate((url) => chrome.downloads.search({ url, state: "complete" }), file).then((found) => found.length && found));
    assert.equal(readFileSync(download.filename, "utf8"), site.fileBytes);

    await convert(page, qqdlOf(Buffer.from("ftp://example.com/file.iso")));
    await page.getByRole("button", { name: "打开或下载原始地址" }).click();
    await until("the copy", async () => /ftp/.test(await statusOf(page)));
    assert.equal(execFileSync("xclip", ["-o", "-selection", "clipboard"]).toString(), "ftp://example.com/file.iso");

    // xdg-open 1.1.3 takes no scheme with a digit for an address, so the
    // recorder hears magnet: only; Chromium says what it launched for ed2k:.
    const magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=file";
    const ed2k = "ed2k://|file|name.iso|1234|0123456789ABCDEF0123456789ABCDEF|/";
    const launched = [];
    page.on("console", (message) => launched.push(...(/^Launched external handler for '(.*)'\.$/.exec(message.text())?.slice(1) ?? [])));
    for (const original of [magnet, ed2k]) {
      await convert(page, flashGetOf(Buffer.from(original)));
      await page.getByRole("button", { name: "打开或下载原始地址" }).click();
    }
    await until("the handler's call", () => recorder.received().length > 0 && launched.length === 2);
    assert.deepEqual(recorder.received(), [magnet]);
    assert.deepEqual(launched, [magnet, ed2k.replaceAll("|", "%7C")]);

    await page.close();
  });

  test("sends originals to a real aria2, which downloads them, and says why it cannot", async () => {
    const secret = "s3cret";
    const aria2 = await startAria2(secret);
    try {
      const options = await browser.context.newPage();
      await options.goto(`${browser.base}options.html`);
      const save = async (url, key) => {
        await options.evaluate(() => (document.getElementById("actions-status").textContent = ""));
        await options.getByLabel("RPC 地址").fill(url);
        await options.getByLabel("密钥（--rpc-secret）").fill(key);
        await options.getByRole("button", { name: "保存" }).click();
        await until("the save", async () => /^已保存/.test(await statusOf(options)));
      };
      const page = await converter(browser.context, browser.base);
      const file = `${site.origin}/file.bin`;
      await convert(page, thunderOf(Buffer.from(file)));
      const send = async () => {
        await page.evaluate(() => (document.getElementById("actions-status").textContent = ""));
        await page.getByRole("button", { name: "把原始地址发送到下载工具" }).click();
        return until("the answer", async () => (await statusOf(page)).replace(/^正在发送.*$/, ""));
      };
      assert.match(await send(), /尚未设置下载工具/);
      await save(aria2.url, "wrong");
      assert.match(await statusOf(options), /^已保存。$/);
      assert.match(await send(), /拒绝了密钥/);
      await save(aria2.url.replace(/:\d+\//, ":1/"), secret);
      assert.match(await send(), /无法连接下载工具/);
      await save(aria2.url, secret);
      assert.match(await send(), /已向下载工具发送 1 个地址/);
      await until("the file from aria2", () => {
        try {
          return readFileSync(join(aria2.folder, "file.bin"), "utf8") === site.fileBytes;
        } catch {
          return false;
        }
      });
      await page.close();
      await options.close();
    } finally {
      aria2.stop();
    }
  });

  test("the status line after Open and Send shows each control of an original as its code, and no line break of it", async () => {
    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    await options.getByLabel("RPC 地址").fill("http://127.0.0.1:1/jsonrpc");
    await options.getByLabel("密钥（--rpc-secret）").fill("none");
    await options.getByRole("button", { name: "保存" }).click();
    await until("the save", async () => /^已保存/.test(await statusOf(options)));
    await options.close();
    const page = await converter(browser.context, browser.base);
    await convert(page, ForgingOriginals.map((original) => thunderOf(Buffer.from(original))).join("\n"));
    const opened = await clickForStatus(page, page.getByRole("button", { name: "打开或下载原始地址" }));
    assertForgingShown(opened, ForgingOriginals.length, "Open");
    assert.ok(opened.split("\n").every((line) => line.startsWith("未打开：")), opened);
    const sent = await clickForStatus(page, page.getByRole("button", { name: "把原始地址发送到下载工具" }));
    assertForgingShown(sent, 1 + ForgingOriginals.length, "Send");
    assert.equal(sent.split("\n")[0], "已向下载工具发送 0 个地址。");
    await page.close();
  });

  test("opens each original of the download servers by the core's rule: its file arrives under its name, by the link's bytes or in UTF-8", async () => {
    const servers = await startServers();
    try {
      for (const row of originals(servers).filter(({ server }) => server !== "ftp")) {
        const link = thunderOf(row.bytes);
        const pageUrl = row.needs_page ? servers.page : null;
        const page = pageUrl ? await convertedFromMenu(browser, link, pageUrl) : await converter(browser.context, browser.base);
        if (!pageUrl) await convert(page, link);
        const status = await clickForStatus(page, page.getByRole("button", { name: "打开或下载原始地址" }));
        const { shown, unwrapped } = downloadOf(row.bytes, { page: pageUrl });
        assert.ok(status.includes(shown), `${row.case}: ${status}`);
        assert.equal(status.endsWith("（整个地址曾被百分号编码，已解开一层。）"), unwrapped, `${row.case}: ${status}`);
        if (!row.original.includes("%")) assert.ok(status.includes(row.name), `${row.case}: the name as written is not shown: ${status}`);
        if (row.server === "referer") {
          // Chromium's downloads carry no Referer: both forms are refused.
          assert.match(status, /^未下载：.*SERVER_FORBIDDEN/, row.case);
        } else {
          const alternative = row.server === "utf8" && !isUtf8(row.bytes);
          assert.match(status, alternative ? /^正在下载 .*接受了按 UTF-8 写的地址/ : /^正在下载 [^：]*$/, `${row.case}: ${status}`);
          const file = join(browser.downloads, row.saved_as ?? row.name);
          await until(`${row.case}: the file`, () => fileBytes(file)?.equals(contentOf(row.content)));
        }
        await page.close();
      }
      const refused = (await receivedBy(servers, "referer")).filter(({ target }) => target.startsWith("/files/"));
      assert.ok(refused.some(({ target }) => target === "/files/x.zip"), "the relative original was not resolved against its page");
      assert.deepEqual(new Set(refused.map(({ status }) => status)), new Set([403, 404]));
    } finally {
      await servers.stop();
    }
  });

  test("an original with no scheme in a page's list is resolved against the page it was met on", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/relative.html`);
    const list = await listedFromMenu(browser, page);
    await until("the list", async () => (await statusOf(list)) === "找到 1 个专用链接。");
    assert.equal(await list.locator("#links .link-original").textContent(), "/file.bin");
    const file = `${site.origin}/file.bin`;
    assert.equal(await clickForStatus(list, list.getByRole("button", { name: "打开第 1 个原始地址" })), `正在下载 ${file}`);
    const [download] = await until("the finished download", () =>
      browser.worker.evaluate((url) => chrome.downloads.search({ url, state: "complete" }), file).then((found) => found.length && found));
    assert.equal(readFileSync(download.filename, "utf8"), site.fileBytes);
    await list.close();
    await page.close();
  });

  // The options page told where aria2 listens and its secret.
  const saveAria2Settings = async (url, secret) => {
    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    await options.getByLabel("RPC 地址").fill(url);
    await options.getByLabel("密钥（--rpc-secret）").fill(secret);
    await options.getByRole("button", { name: "保存" }).click();
    await until("the save", async () => /^已保存/.test(await statusOf(options)));
    await options.close();
  };

  test("sends each original of the download servers to a real aria2, which fetches each file under its name, with the page as Referer", async () => {
    const secret = "s3cret";
    const aria2 = await startAria2(secret);
    const servers = await startServers();
    try {
      await saveAria2Settings(aria2.url, secret);
      const rows = originals(servers);
      const send = (page) => {
        const button = page.getByRole("button", { name: "把原始地址发送到下载工具" });
        return clickForStatus(page, button).then(() => until("the report", async () => ((await statusOf(page)).startsWith("正在发送") ? null : statusOf(page))));
      };
      // Typed, with no page: the relative one cannot be sent, nor
      // javascript:; aria2 itself refuses a magnet link with no hash.
      const typed = await converter(browser.context, browser.base);
      const typedRows = rows.filter((row) => !row.needs_page);
      const relative = rows.find((row) => row.original.startsWith("/"));
      const magnet = "magnet:?xt=urn:btih:xyz";
      const links = [...typedRows, relative].map((row) => thunderOf(row.bytes));
      links.push(qqdlOf(Buffer.from("javascript:alert(1)")), qqdlOf(Buffer.from(magnet)));
      await convert(typed, links.join("\n"));
      const report = (await send(typed)).split("\n");
      const said = (line) => assert.ok(report.includes(line), `${line}\nnot in\n${report.join("\n")}`);
      assert.equal(report[0], `已向下载工具发送 ${typedRows.length} 个地址。`);
      said("未发送 /files/x.zip：它是相对地址，而不知道它所在的页面。");
      said("未发送 javascript:alert(1)：“javascript”类的地址一概不发送。");
      const rejected = `未发送 ${magnet}：下载工具拒绝了它：`;
      assert.ok(report.some((line) => line.startsWith(rejected) && line.length > rejected.length), report.join("\n"));
      const wrapped = rows.find((row) => row.case.startsWith("whole address percent-encoded"));
      said(`${downloadOf(wrapped.bytes).shown} 整个曾被百分号编码，已解开一层后发送。`);
      await typed.close();
      // Those that need their page, as met on it.
      for (const row of rows.filter((one) => one.needs_page)) {
        const fromPage = await convertedFromMenu(browser, thunderOf(row.bytes), servers.page);
        assert.equal(await send(fromPage), "已向下载工具发送 1 个地址。", row.case);
        await fromPage.close();
      }

      for (const row of rows) {
        await until(`${row.case}: the file from aria2`, () => fileBytes(join(aria2.folder, row.saved_as ?? row.name))?.equals(contentOf(row.content)));
      }
      const userAgent = await browser.worker.evaluate(() => navigator.userAgent);
      const byReferer = (await receivedBy(servers, "referer")).filter(({ status }) => status === 200);
      assert.equal(byReferer.length, 2);
      for (const entry of byReferer) assert.deepEqual([entry.referer, entry.user_agent], [servers.page, userAgent]);
    } finally {
      await servers.stop();
      aria2.stop();
    }
  });

  test("names as Referer only what a browser would send; a download refused for want of one is offered to the download manager", async () => {
    const secret = "s3cret";
    const aria2 = await startAria2(secret);
    const servers = await startServers();
    try {
      await saveAria2Settings(aria2.url, secret);
      const cases = refererCases(servers, originals(servers));
      const sent = (page) => until("the report", async () => ((await statusOf(page)) === "已向下载工具发送 1 个地址。"));
      for (const one of cases) {
        const page = await convertedFromMenu(browser, thunderOf(one.bytes), one.page);
        if (one.server === "referer") {
          // Chromium's downloads carry no Referer: the server refuses, and
          // the download manager, one click away, is given the page.
          const status = await clickForStatus(page, page.getByRole("button", { name: "打开或下载原始地址" }));
          assert.match(status, /^未下载：.*SERVER_FORBIDDEN.*服务器要以所在的页面为 Referer，而本浏览器的下载发不出它：请把它发送到下载工具。$/, one.case);
          await page.getByRole("button", { name: "改为发送到下载工具" }).click();
        } else {
          assert.equal(await page.locator("#send-instead").isHidden(), true, one.case);
          await page.getByRole("button", { name: "把原始地址发送到下载工具" }).click();
        }
        await sent(page);
        assert.equal(await page.locator("#send-instead").isHidden(), true, `${one.case}: the offer stays after the send`);
        await page.close();
      }
      // A page that sets its own policy, listed: unsafe-url gives another
      // site the whole address, but never its fragment.
      const to = `${servers.utf8}/files/%E6%AD%BB%E4%BA%A1%E7%AC%94%E8%AE%B0.mkv?policy`;
      const policyPage = `${site.origin}/policy.html?policy=unsafe-url&to=${encodeURIComponent(to)}`;
      const web = await browser.context.newPage();
      await web.goto(`${policyPage}#access_token=abc`);
      const list = await listedFromMenu(browser, web);
      await until("the list", async () => (await statusOf(list)) === "找到 1 个专用链接。");
      await list.getByRole("button", { name: "发送第 1 个原始地址" }).click();
      await sent(list);
      await list.close();
      await web.close();

      const expected = [...cases, { case: "the page's own policy", server: "utf8", ending: ".mkv?policy", referer: policyPage }];
      for (const one of expected) {
        const fetched = await until(`${one.case}: the file fetched by aria2`, async () => {
          const found = (await receivedBy(servers, one.server)).filter(({ target, status }) => target.endsWith(one.ending) && status === 200);
          return found.length > 0 && found;
        });
        assert.deepEqual(fetched.map(({ referer }) => referer), fetched.map(() => one.referer), one.case);
      }
    } finally {
      await servers.stop();
      aria2.stop();
    }
  });

  test("click handling: off and without access to any site until asked, then a click on a special link opens its forms", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/links.html`);
    assert.deepEqual(await browser.worker.evaluate(() => chrome.scripting.getRegisteredContentScripts()), [], "click handling is on before the user asked");
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ origins: ["http://*/*"] })), false);

    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    const box = options.getByRole("checkbox");
    await box.check();
    await until("click handling on", async () => /已打开/.test(await statusOf(options)));
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ origins: ["http://*/*"] })), true);

    await page.goto(`${site.origin}/links.html?again`);
    await page.bringToFront();
    const opened = await openedConverter(browser.context, () => page.locator("#href-link").click());
    assert.equal(await resultOf(opened, "original"), GbkAddressText);
    assert.equal(page.url(), `${site.origin}/links.html?again`);
    await opened.close();
    await box.uncheck();
    await until("click handling off", async () => /已关闭/.test(await statusOf(options)));
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ origins: ["http://*/*"] })), false);
    assert.deepEqual(await browser.worker.evaluate(() => chrome.scripting.getRegisteredContentScripts()), []);
    await options.close();
    await page.close();
  });

  test("a hostile page leaves the browser responsive and opens nothing", async () => {
    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/hostile.html`);
    const list = await listedFromMenu(browser, page);
    await until("the list", async () => /找到 100005 个专用链接/.test(await statusOf(list)), 120_000);
    assert.equal(await list.locator("#links li").count(), 200);
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    const rows = await list.locator("#links li").evaluateAll((items) =>
      items.map((item) => [item.querySelector(".link-original").textContent, item.querySelector(".link-notes").textContent]));
    const notesOf = (original) => rows.find(([shown]) => shown === original)?.[1];
    assert.match(notesOf("http://example.com/\\u202Eexe.txt") ?? "(the control is not shown as its code)", /控制字符/);
    assert.match(notesOf("x€y\udcffz") ?? "(no such row)", /不能解码的字节.*0xFF。$/);
    const pagesBefore = browser.context.pages().length;
    for (const original of [HostileOriginals.script, HostileOriginals.data]) {
      const row = list.locator("#links li").filter({ has: list.locator(".link-original", { hasText: original }) });
      assert.match(await clickForStatus(list, row.getByRole("button", { name: /^打开第/ })), /^未打开/);
    }
    assert.equal(browser.context.pages().length, pagesBefore);
    await list.close();
    await page.close();
  });
});

// The browser's own questions, in a profile where the user has granted the
// extension nothing yet: each is refused once, then allowed, with real key
// presses.
describe("the extension in Chromium, asking for each permission as it needs it", () => {
  let browser;
  let site;
  before(async () => {
    site = await startSite();
    browser = await launch("zh-CN", { asks: true });
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });

  test("the downloads permission: refused, nothing is downloaded; allowed, the file arrives", async () => {
    const page = await converter(browser.context, browser.base);
    const file = `${site.origin}/file.bin`;
    await convert(page, thunderOf(Buffer.from(file)));
    const open = () => page.getByRole("button", { name: "打开或下载原始地址" }).click();
    await answerPrompt(page, false, open);
    await until("the refusal", async () => /下载权限被拒绝/.test(await statusOf(page)));
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ permissions: ["downloads"] })), false);
    await answerPrompt(page, true, open);
    await until("the download", async () => /正在下载/.test(await statusOf(page)));
    const [download] = await until("the finished download", () =>
      browser.worker.evaluate((url) => chrome.downloads.search({ url, state: "complete" }), file).then((found) => found.length && found));
    assert.equal(readFileSync(download.filename, "utf8"), site.fileBytes);
    await page.close();
  });

  test("the download manager's host: refused, the address is kept; allowed, it is saved", async () => {
    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    const url = "http://127.0.0.1:6800/jsonrpc";
    await options.getByLabel("RPC 地址").fill(url);
    const save = () => options.getByRole("button", { name: "保存" }).click();
    await answerPrompt(options, false, save);
    await until("the refusal", async () => /权限被拒绝/.test(await statusOf(options)));
    assert.equal(await options.getByLabel("RPC 地址").inputValue(), url, "the address typed was lost");
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ origins: ["http://127.0.0.1/*"] })), false);
    await answerPrompt(options, true, save);
    await until("the save", async () => /^已保存。$/.test(await statusOf(options)));
    assert.equal(await browser.worker.evaluate(() => chrome.permissions.contains({ origins: ["http://127.0.0.1/*"] })), true);
    await options.close();
  });

  test("click handling's access to every site: refused, it stays off; allowed, it is on", async () => {
    const options = await browser.context.newPage();
    await options.goto(`${browser.base}options.html`);
    const box = options.getByRole("checkbox");
    await answerPrompt(options, false, () => box.check());
    await until("the refusal", async () => /权限被拒绝/.test(await statusOf(options)));
    assert.equal(await box.isChecked(), false);
    assert.deepEqual(await browser.worker.evaluate(() => chrome.scripting.getRegisteredContentScripts()), []);
    await answerPrompt(options, true, () => box.click());
    await until("click handling on", async () => /已打开/.test(await statusOf(options)));
    assert.deepEqual(await browser.worker.evaluate(() => chrome.scripting.getRegisteredContentScripts().then((scripts) => scripts.map(({ id }) => id))), ["clicks"]);
    await options.close();
  });
});

describe("the extension in Chromium, in English", () => {
  test("the popup and the options speak English, with no accessibility violation", async () => {
    const browser = await launch("en-US");
    const site = await startSite();
    try {
      const page = await converter(browser.context, browser.base);
      assert.equal(await page.getByRole("button", { name: "List this page's special links" }).count(), 1);
      await convert(page, "javascript:void(0)");
      assert.match(await clickForStatus(page, page.getByRole("button", { name: "Open or download the original address" })), /^Not opened: addresses of the kind “javascript”/);
      assert.deepEqual(await axeViolations(page), []);
      const options = await browser.context.newPage();
      await options.goto(`${browser.base}options.html`);
      assert.equal(await options.title(), "Link Converter options");
      assert.deepEqual(await axeViolations(options), []);

      // One link found, and one original copied, in the singular.
      const web = await browser.context.newPage();
      await web.goto(`${site.origin}/one.html`);
      const list = await listedFromMenu(browser, web);
      await until("the list", async () => (await statusOf(list)) === "1 special link found.");
      const names = await uniqueButtonNames(list);
      for (const name of ["Save Original", "Save all originals"]) assert.ok(names.includes(name), `${name} in ${names}`);
      await list.getByRole("button", { name: "Copy all originals" }).click();
      await until("the copy", async () => (await statusOf(list)) === "Copied 1 original address.");
      assert.equal(execFileSync("xclip", ["-o", "-selection", "clipboard"]).toString(), `${OneOriginal}\n`);
      assert.deepEqual(await axeViolations(list), []);
    } finally {
      await browser.close();
      await site.close();
    }
  });
});
