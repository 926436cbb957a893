// Opens the built page in Debian's Chromium, converts a sample address
// through it and saves a screenshot:
//
//   node web/screenshot.mjs build/web/site/index.html build/web/artifacts/page.png
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [page, shot] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-sync"],
});
try {
  const context = await browser.newContext({ locale: "zh-CN", viewport: { width: 1280, height: 800 } });
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(resolve(page)).href);
  await tab.getByRole("textbox", { name: "待转换地址" }).fill("http://例子/文件.zip\nthunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo=");
  await tab.waitForFunction(() => document.body.dataset.busy === "false");
  mkdirSync(dirname(shot), { recursive: true });
  await tab.screenshot({ path: shot, fullPage: true });
} finally {
  await browser.close();
}
