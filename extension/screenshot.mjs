// Pictures of the extension for the READMEs, taken from the build in
// Debian's Chromium: its popup converting a link, and its list of the links
// of a page, in Chinese and in English. The keyboard shortcut that lets the
// extension into the page's tab is a real key press, so it runs headed:
//
//   xvfb-run -a node extension/screenshot.mjs build/extension/chromium doc/images
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { PageLinks, startSite, until } from "../tests/extension/site.mjs";

const [extensionFolder, shots] = process.argv.slice(2);
const extension = resolve(extensionFolder);
const Popup = { width: 640, height: 560 };

async function launch(language) {
  const profile = mkdtempSync(join(tmpdir(), "linkconv-shots-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: false,
    viewport: Popup,
    locale: language,
    args: [`--disable-extensions-except=${extension}`, `--load-extension=${extension}`, `--lang=${language}`, "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-features=Translate"],
  });
  const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent("serviceworker"));
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, worker, close, base: `chrome-extension://${new URL(worker.url()).host}/` };
}

// The X window of `page`, found by a title it takes for a moment.
async function windowOf(page) {
  await page.bringToFront();
  const mark = `linkconv-shot-${process.pid}-${Date.now()}`;
  await page.evaluate((text) => (document.title = text), mark);
  const window = await until("the page's window", () => {
    try {
      return execFileSync("xdotool", ["search", "--name", mark], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim().split("\n")[0];
    } catch {
      return null;
    }
  });
  await page.evaluate(() => (document.title = "links"));
  return window;
}

// Alt+Shift+L opens the popup on the tab of `page`, which lets the extension
// read that tab as a click on its button would; the popup is then closed.
async function grantTab(browser, page) {
  const window = await windowOf(page);
  const cdp = await page.context().newCDPSession(page);
  const popups = async () =>
    (await cdp.send("Target.getTargets")).targetInfos.filter(({ type, url }) => type === "page" && url.startsWith(`${browser.base}converter.html`)).map(({ targetId }) => targetId);
  const before = new Set(await popups());
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  execFileSync("xdotool", ["key", "--clearmodifiers", "alt+shift+l"]);
  const popup = await until("the popup", async () => (await popups()).find((id) => !before.has(id)));
  await cdp.send("Target.closeTarget", { targetId: popup });
  await until("the popup closed", async () => !(await popups()).includes(popup));
  await cdp.detach();
  return browser.worker.evaluate(() => chrome.tabs.query({ active: true, lastFocusedWindow: true }).then(([tab]) => tab.id));
}

async function converter(browser, query = "") {
  const page = await browser.context.newPage();
  await page.setViewportSize(Popup);
  page.on("pageerror", (error) => console.error(`${page.url()}: ${error.message}`));
  await page.goto(`${browser.base}converter.html${query}`);
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  return page;
}

async function shoot(language, site) {
  const browser = await launch(language);
  try {
    const popup = await converter(browser);
    await popup.locator("#input").fill(PageLinks.href);
    await popup.waitForFunction(() => document.body.dataset.busy === "false");
    await popup.screenshot({ path: join(shots, `popup-${language}.png`) });
    await popup.close();

    const page = await browser.context.newPage();
    await page.goto(`${site.origin}/links.html`);
    await page.frameLocator("iframe").locator("a").waitFor();
    const tab = await grantTab(browser, page);
    const list = await converter(browser, `?tab=${tab}`);
    await until("the list", async () => (await list.locator("#links li").count()) >= 6);
    await list.locator("#links").scrollIntoViewIfNeeded();
    // The list lays out only the rows in sight, once it has been scrolled to.
    await list.locator("#links li .link-original").first().waitFor({ state: "visible" });
    await list.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await list.screenshot({ path: join(shots, `links-${language}.png`) });
  } finally {
    await browser.close();
  }
}

mkdirSync(shots, { recursive: true });
const site = await startSite();
try {
  for (const language of ["zh-CN", "en"]) await shoot(language, site);
} finally {
  await site.close();
}
