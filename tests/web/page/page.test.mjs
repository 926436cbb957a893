// The page in Debian's Chromium, opened from disk as a person would open it:
// typing and pasting, the four result boxes against the npm package's own
// results, copying, saving, code pages, notes, untrusted payloads, requests,
// the keyboard, the layout on a phone and a desktop, and a paste of 100,000
// lines timed against a bare text box in the same browser.
import { expect, test } from "@playwright/test";
import { Buffer } from "node:buffer";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";

const root = new URL("../../../", import.meta.url);
const pageUrl = new URL("build/web/site/index.html", root).href;
const artifacts = new URL("build/web/artifacts/", root).pathname;
const FORM_COUNT = 4;

const NAMES = {
  zh: {
    input: "待转换地址",
    codePage: "编码",
    boxes: ["原始地址", "迅雷地址", "快车地址", "旋风地址"],
    copies: ["复制原始地址", "复制迅雷地址", "复制快车地址", "复制旋风地址"],
    saves: ["保存原始地址", "保存迅雷地址", "保存快车地址", "保存旋风地址"],
    line: (n) => `第 ${n} 行`,
  },
  en: {
    input: "Address to convert",
    codePage: "Code page",
    boxes: ["Original", "Thunder", "FlashGet", "QQ Xuanfeng"],
    copies: ["Copy Original", "Copy Thunder", "Copy FlashGet", "Copy QQ Xuanfeng"],
    saves: ["Save Original", "Save Thunder", "Save FlashGet", "Save QQ Xuanfeng"],
    line: (n) => `Line ${n}:`,
  },
};

let linkconv;
test.beforeAll(async () => {
  linkconv = await import(new URL("build/web/package/linkconv.js", root).href);
});

// What each box must hold for `lines`, by the npm package: one text per form.
function expectedTexts(lines, codePage = 936) {
  return linkconv.FORMS.map((form) => lines.map((line) => linkconv.convertText(line, form, { codePage }).text).join("\n"));
}

const qqdlOf = (bytes) => `qqdl://${Buffer.from(bytes).toString("base64")}`;

async function settled(page) {
  await page.waitForFunction(() => document.body.dataset.busy === "false");
}

async function boxTexts(page, names = NAMES.zh) {
  return Promise.all(names.boxes.map((name) => page.getByRole("textbox", { name, exact: true }).inputValue()));
}

async function paste(page, text, names = NAMES.zh) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.getByRole("textbox", { name: names.input }).focus();
  await page.keyboard.press("Control+V");
}

const clipboardText = (page) => page.evaluate(() => navigator.clipboard.readText());

// What the save button named `name` saves, and the file's name.
async function savedText(page, name) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name }).click()]);
  expect(download.suggestedFilename()).toMatch(/^(original|thunder|flashget|qqdl)\.txt$/);
  return readFileSync(await download.path(), "utf8");
}

test.describe("in Chinese", () => {
  test.use({ locale: "zh-CN" });

  test.beforeEach(async ({ page }) => {
    await page.goto(pageUrl);
    await settled(page);
  });

  test("typed addresses give all four forms, line by line", async ({ page }) => {
    const lines = ["http://server/file.zip", "", "thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa", "abc"];
    await page.getByRole("textbox", { name: NAMES.zh.input }).pressSequentially(lines.join("\n"));
    await settled(page);
    expect(await boxTexts(page)).toEqual(expectedTexts(lines));
    expect((await boxTexts(page))[0].split("\n")[2]).toBe("http://例子/文件.zip");
  });

  test("a paste gives the same results, and each copy button copies its box", async ({ page }) => {
    const lines = ["http://例子/文件.zip", "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&1926", "qqdl://YWJj"];
    await paste(page, lines.join("\r\n") + "\r\n");
    await settled(page);
    const expected = expectedTexts(lines);
    expect(await boxTexts(page)).toEqual(expected);
    for (let type = 0; type < FORM_COUNT; type++) {
      await page.evaluate(() => navigator.clipboard.writeText("-"));
      await page.getByRole("button", { name: NAMES.zh.copies[type] }).click();
      await expect.poll(() => clipboardText(page), { message: NAMES.zh.copies[type] }).toBe(expected[type]);
      await expect(page.locator("#status")).toHaveText(`已复制${NAMES.zh.boxes[type]}，共 3 行。`);
      const saved = await savedText(page, NAMES.zh.saves[type]);
      expect(saved, `${NAMES.zh.saves[type]}: every line, each with its line break`).toBe(expected[type] + "\n");
      await expect(page.locator("#status")).toHaveText(`已保存 ${linkconv.FORMS[type]}.txt，共 3 行。`);
    }
    await expect(page.getByRole("button", { name: NAMES.zh.copies[1] })).toHaveText("复制");
  });

  test("the code page select changes the bytes the links carry", async ({ page }) => {
    const lines = ["http://café/ä", "http://例子/"];
    const select = page.getByRole("combobox", { name: NAMES.zh.codePage });
    await expect(select).toHaveValue("936");
    const values = await select.locator("option").evaluateAll((options) => options.map((o) => o.value));
    expect(values).toEqual(expect.arrayContaining(["936", "65001", "1252"]));
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill(lines.join("\n"));
    await settled(page);
    const gbk = await boxTexts(page);
    expect(gbk).toEqual(expectedTexts(lines, 936));
    for (const codePage of [1252, 65001]) {
      await select.selectOption(String(codePage));
      await settled(page);
      expect(await boxTexts(page), `code page ${codePage}`).toEqual(expectedTexts(lines, codePage));
    }
    expect((await boxTexts(page))[1]).not.toEqual(gbk[1]);
  });

  test("notes name their lines", async ({ page }) => {
    const lines = ["abc", "http://€/😀", qqdlOf(Buffer.from("例子")), qqdlOf([0x61, 0xc0])];
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill(lines.join("\n"));
    await settled(page);
    const notes = page.locator("#notes");
    for (const n of [2, 3, 4]) await expect(notes).toContainText(NAMES.zh.line(n));
    await expect(notes).not.toContainText(NAMES.zh.line(1));
    await expect(notes).toContainText("UTF-8");
    expect(await boxTexts(page)).toEqual(expectedTexts(lines));
  });

  test("bytes that begin no character show as the module shows them, and their note names them", async ({ page }) => {
    const lines = [qqdlOf([0x78, 0x80, 0x79, 0xff, 0x7a]), qqdlOf([0x81, 0x2f, 0xd6, 0xd0, 0x81])];
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill(lines.join("\n"));
    await settled(page);
    expect(await boxTexts(page)).toEqual(expectedTexts(lines));
    const notes = page.locator("#notes");
    await expect(notes).toContainText(`${NAMES.zh.line(1)}：`);
    await expect(notes).toContainText("U+DC80 至 U+DCFF：0xFF。");
    await expect(notes).toContainText("U+DC80 至 U+DCFF：0x81, 0x81。");
  });

  test("GBK that is UTF-8 too shows as Chinese; flaws, controls and a byte order mark are noted or dropped", async ({ page }) => {
    const lines = [
      qqdlOf([0xcd, 0xbc, 0xc6, 0xac]), // 图片 in GBK, valid UTF-8 as well
      "thunder://YWJjZGVm", // no AA...ZZ
      qqdlOf(Buffer.from("\u202egpj.exe")), // a right-to-left override
      "qqdl://YW-j", // URL-safe base64
    ];
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill(`\ufeff${lines.join("\n")}`);
    await settled(page);
    const shown = await boxTexts(page);
    expect(shown[0].split("\n")).toEqual(["图片", "cd", "\\u202Egpj.exe", "a`#"]);
    expect(shown[3].split("\n")[0], "the byte order mark is no part of the first address").toBe(lines[0]);
    const notes = page.locator("#notes");
    await expect(notes).toContainText(`${NAMES.zh.line(2)}：迅雷链接解出的字节不是 AA + 地址 + ZZ`);
    await expect(notes).toContainText(`${NAMES.zh.line(3)}：地址含有控制字符`);
    await expect(notes).toContainText(`${NAMES.zh.line(4)}：链接含有 Base64 以外的字符`);
    await expect(notes).not.toContainText(NAMES.zh.line(1));
  });

  test("a payload of HTML and script stays text", async ({ page }) => {
    const dialogs = [];
    page.on("dialog", async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.dismiss();
    });
    const payloads = [
      '<img src=x onerror="alert(1)">',
      "<script>alert(2)</script>",
      '"><svg onload=alert(3)>',
      "javascript:alert(4)",
    ];
    const before = await page.evaluate(() => document.querySelectorAll("*").length);
    const links = payloads.map((p) => qqdlOf(Buffer.from(p)));
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill(links.join("\n"));
    await settled(page);
    expect((await boxTexts(page))[0]).toBe(payloads.join("\n"));
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => document.querySelectorAll("*").length)).toBe(before);
    expect(await page.locator("img, svg, main script").count()).toBe(0);
    expect(dialogs).toEqual([]);
  });

  test("the keyboard alone converts and copies", async ({ page }) => {
    const input = page.getByRole("textbox", { name: NAMES.zh.input });
    await expect(input).toBeFocused();
    await page.keyboard.type("qqdl://YWJj");
    await settled(page);
    const thunderCopy = page.getByRole("button", { name: NAMES.zh.copies[1] });
    for (let presses = 0; presses < 10 && !(await thunderCopy.evaluate((b) => b === document.activeElement)); presses++)
      await page.keyboard.press("Tab");
    await expect(thunderCopy).toBeFocused();
    await page.keyboard.press("Enter");
    await expect.poll(() => clipboardText(page)).toBe("thunder://QUFhYmNaWg==");
    // Back to the code page select, and a code page chosen by arrow key.
    const select = page.getByRole("combobox", { name: NAMES.zh.codePage });
    for (let presses = 0; presses < 10 && !(await select.evaluate((s) => s === document.activeElement)); presses++)
      await page.keyboard.press("Shift+Tab");
    await expect(select).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(select).toHaveValue("65001");
  });

  test("the language switch turns the page into English and back", async ({ page }) => {
    await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
    await page.getByRole("button", { name: "English" }).click();
    for (const name of [NAMES.en.input, ...NAMES.en.boxes])
      await expect(page.getByRole("textbox", { name, exact: true })).toBeVisible();
    for (const name of NAMES.en.copies) await expect(page.getByRole("button", { name })).toHaveText("Copy");
    await expect(page.getByRole("combobox", { name: NAMES.en.codePage })).toBeVisible();
    await page.getByRole("button", { name: "中文" }).click();
    await expect(page.getByRole("textbox", { name: NAMES.zh.input })).toBeVisible();
  });

  test("no request leaves the page, from disk or from a web server", async ({ page, context }) => {
    const requests = [];
    context.on("request", (request) => requests.push(request.url()));
    await page.reload();
    await settled(page);
    await page.getByRole("textbox", { name: NAMES.zh.input }).fill("http://server/file.zip\nqqdl://YWJj");
    await settled(page);
    expect(requests).toEqual([pageUrl]);

    const html = readFileSync(new URL(pageUrl));
    const server = createServer((request, response) => {
      response.writeHead(request.url === "/" ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
      response.end(request.url === "/" ? html : "");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/`;
      requests.length = 0;
      await page.goto(url);
      await settled(page);
      await page.getByRole("textbox", { name: NAMES.zh.input }).fill("qqdl://YWJj");
      await settled(page);
      expect((await boxTexts(page))[1]).toBe("thunder://QUFhYmNaWg==");
      expect(requests).toEqual([url]);
    } finally {
      server.close();
    }
  });
});

test("the npm package's module imports in the browser over http, and is ready once imported", async ({ page }) => {
  const files = {
    "/": ["text/html", '<!doctype html><meta charset="utf-8"><title>package</title>'],
    "/linkconv.js": ["text/javascript", readFileSync(new URL("build/web/package/linkconv.js", root))],
  };
  const server = createServer((request, response) => {
    const [type, body] = files[request.url] ?? ["text/plain", ""];
    response.writeHead(files[request.url] ? 200 : 404, { "content-type": type });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const results = await page.evaluate(async () => {
      const { convertLink, convertText, FORMS, version } = await import("/linkconv.js");
      return {
        FORMS,
        version,
        text: convertText("http://例子/文件.zip", "thunder").text,
        bytes: Array.from(convertLink(new TextEncoder().encode("qqdl://YWJj"), "original")),
      };
    });
    expect(results).toEqual({
      FORMS: linkconv.FORMS,
      version: linkconv.version,
      text: "thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa",
      bytes: [0x61, 0x62, 0x63],
    });
  } finally {
    server.close();
  }
});

test.describe("in English", () => {
  test.use({ locale: "en-US" });

  test("a browser in English shows the page in English", async ({ page }) => {
    await page.goto(pageUrl);
    await settled(page);
    await expect(page.locator("html")).toHaveAttribute("lang", "en");
    await page.getByRole("textbox", { name: NAMES.en.input }).fill("x\nhttp://€/😀");
    await settled(page);
    expect(await boxTexts(page, NAMES.en)).toEqual(expectedTexts(["x", "http://€/😀"]));
    await expect(page.locator("#notes")).toContainText(NAMES.en.line(2));
  });

  test("notes: a decoded line break shows as its code, at most 200 are listed, and the summary is English", async ({ page }) => {
    await page.goto(pageUrl);
    await settled(page);
    // Line 1 decodes to "a\r\nb"; each of the 1,204 lines after it has a
    // character that code page 936 lacks.
    const lines = [qqdlOf(Buffer.from("a\r\nb")), ...Array.from({ length: 1204 }, (_, i) => `http://€/😀${i}`)];
    await page.getByRole("textbox", { name: NAMES.en.input }).fill(lines.join("\n"));
    await settled(page);
    const [original] = await boxTexts(page, NAMES.en);
    expect(original.split("\n").slice(0, 2)).toEqual(["a\\x0D\\x0Ab", "http://€/😀0"]);
    const listed = (await page.locator("#notes").textContent()).split("\n");
    expect(listed[0]).toBe("Line 1: the decoded address holds a carriage return or line feed, shown as \\x0D or \\x0A.");
    expect(listed[1]).toBe("Line 2: a character is not in code page 936; its UTF-8 bytes were used.");
    expect(listed).toHaveLength(201);
    expect(listed[199]).toMatch(/^Line 200: /);
    expect(listed[200]).toBe("1005 more notes not listed.");
    await expect(page.locator("#summary")).toHaveText(
      "1205 lines; the boxes show the first 1000, at most 200000 characters. Copy and Save take all 1205 lines.",
    );
  });
});

test.describe("layout", () => {
  test.use({ locale: "zh-CN" });

  for (const [width, height] of [
    [360, 740],
    [1280, 800],
  ]) {
    test(`at ${width} px wide everything fits`, async ({ page }) => {
      await page.setViewportSize({ width, height });
      await page.goto(pageUrl);
      await page.getByRole("textbox", { name: NAMES.zh.input }).fill("http://例子/文件.zip\nqqdl://YWJj");
      await settled(page);
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
      for (const control of await page.locator("textarea, button, select").all()) {
        const box = await control.boundingBox();
        expect(box.x).toBeGreaterThanOrEqual(0);
        expect(box.x + box.width).toBeLessThanOrEqual(width);
        expect(box.width).toBeGreaterThan(40);
      }
      const colours = await page.evaluate(() => ({
        body: getComputedStyle(document.body).backgroundColor,
        caption: getComputedStyle(document.getElementById("input-caption")).color,
        box: getComputedStyle(document.getElementById("input")).backgroundColor,
      }));
      expect(colours).toEqual({ body: "rgb(0, 112, 209)", caption: "rgb(255, 255, 0)", box: "rgb(255, 255, 255)" });
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: `${artifacts}page-${width}.png`, fullPage: true });
    });
  }
});

// Starts timing at the paste into the first text box; resolves, with the
// time taken, once `done()` holds and the browser has then drawn two frames.
async function timePaste(page, text, doneCheck) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.evaluate((check) => {
    const done = new Function(`return (${check})()`);
    window.pasteTime = new Promise((resolve) => {
      let start = 0;
      const box = document.querySelector("textarea");
      box.addEventListener("paste", () => (start = performance.now()), { once: true });
      const poll = () => {
        if (start && done()) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        else setTimeout(poll, 5);
      };
      poll();
    });
  }, doneCheck.toString());
  await page.locator("textarea").first().focus();
  await page.keyboard.press("Control+V");
  return page.evaluate(() => window.pasteTime);
}

test.describe("a paste of 100,000 lines", () => {
  const options = { locale: "zh-CN", viewport: { width: 1280, height: 800 } };
  test.use(options);
  test.setTimeout(300_000);

  test("shows 1,000 lines, says so, copies and saves all, timed beside a bare text box", async ({ browser }) => {
    const count = 100_000;
    const lines = Array.from({ length: count }, (_, i) =>
      i % 4 === 3 ? qqdlOf(Buffer.from(`http://mirror-${i}.example.com/download/file-${i}.zip`)) : `http://server-${i}.example.com/pub/例子/file-${i}.zip`,
    );
    const text = lines.join("\n") + "\n";
    const expected = expectedTexts(lines);

    // A bare text box in a file of its own, so that it has the clipboard too.
    mkdirSync(artifacts, { recursive: true });
    const barePage = `${artifacts}bare-textarea.html`;
    writeFileSync(barePage, '<!doctype html><meta charset="utf-8"><textarea rows="5" cols="80"></textarea>');
    const bareTimes = [];
    const pageTimes = [];
    // Best of three rounds: on a loaded machine one round can be slow for
    // either side.
    // Each paste in a browser context of its own, alone in the browser, so
    // that no round pays for what an earlier one left behind.
    const newPage = async () =>
      (await browser.newContext({ ...options, permissions: ["clipboard-read", "clipboard-write"], acceptDownloads: true })).newPage();
    let page = null;
    for (let round = 0; round < 3; round++) {
      await page?.context().close();
      const bare = await newPage();
      await bare.goto(`file://${barePage}`);
      bareTimes.push(await timePaste(bare, text, () => document.querySelector("textarea").value.length > 0));
      await bare.context().close();
      page = await newPage();
      await page.goto(pageUrl);
      await settled(page);
      pageTimes.push(await timePaste(page, text, () => document.body.dataset.busy === "false"));
    }

    const boxes = await boxTexts(page);
    for (let type = 0; type < FORM_COUNT; type++) {
      const shown = expected[type].split("\n").slice(0, 1000).join("\n");
      expect(boxes[type] === shown, `${NAMES.zh.boxes[type]} shows the first 1,000 lines`).toBe(true);
    }
    await expect(page.locator("#summary")).toHaveText("共 100000 行，结果框只显示前 1000 行、至多 200000 个字符；复制和保存包含全部 100000 行。");
    for (let type = 0; type < FORM_COUNT; type++) {
      await page.getByRole("button", { name: NAMES.zh.copies[type] }).click();
      await expect.poll(async () => (await clipboardText(page)) === expected[type], { message: NAMES.zh.copies[type], timeout: 60_000 }).toBe(true);
      const saved = await savedText(page, NAMES.zh.saves[type]);
      expect(saved === expected[type] + "\n", `${NAMES.zh.saves[type]} saves all ${count} lines, each with its line break`).toBe(true);
    }

    const bare = Math.min(...bareTimes);
    const converted = Math.min(...pageTimes);
    const report = `paste of ${count} lines (${(text.length / 1e6).toFixed(1)} M characters): bare textarea ${bare.toFixed(0)} ms, page with all four results ${converted.toFixed(0)} ms, ratio ${(converted / bare).toFixed(2)} (best of ${bareTimes.length}; all: bare ${bareTimes.map(Math.round)}, page ${pageTimes.map(Math.round)})`;
    console.log(report);
    // Timed, not asserted: make test runs other checks meanwhile. make bench
    // measures the page's speed.
    test.info().annotations.push({ type: "timing", description: report });
    await page.context().close();
  });
});

const axeSource = readFileSync(new URL("node_modules/axe-core/axe.min.js", root), "utf8");

// axe-core's violations on the page as it is now, as "rule: element" lines.
async function accessibilityViolations(page) {
  await page.addScriptTag({ content: axeSource });
  const { violations } = await page.evaluate(() => axe.run(document));
  return violations.flatMap((v) => v.nodes.map((node) => `${v.id} (${v.impact}): ${node.target.join(" ")}: ${node.failureSummary}`));
}

const STATUS = {
  zh: { converted: "已转换 2 行，有 1 条提示。", tooLarge: /输入太大/, copyFailed: /^复制失败/, noWasm: /此浏览器不能运行 WebAssembly/ },
  en: { converted: "Converted 2 lines, 1 note.", tooLarge: /input is too large/, copyFailed: /^Copy failed/, noWasm: /This browser cannot run WebAssembly/ },
};

for (const [language, locale] of [
  ["zh", "zh-CN"],
  ["en", "en-US"],
]) {
  test.describe(`accessibility and announcements, ${locale}`, () => {
    // bypassCSP lets axe-core in; the page's own policy is tested above.
    test.use({ locale, bypassCSP: true });

    test("axe-core finds no violation after a conversion and a copy", async ({ page }) => {
      await page.goto(pageUrl);
      await settled(page);
      await page.getByRole("textbox", { name: NAMES[language].input }).fill("http://例子/文件.zip\nhttp://€/😀");
      await settled(page);
      await page.getByRole("button", { name: NAMES[language].copies[1] }).focus();
      await page.keyboard.press("Enter");
      await expect(page.locator("#status")).not.toBeEmpty();
      expect(await accessibilityViolations(page)).toEqual([]);
    });

    test("one live region, which speaks once the typing rests, not at each key", async ({ page }) => {
      await page.goto(pageUrl);
      await settled(page);
      const live = await page.locator("[role=status], [role=alert], [aria-live]").evaluateAll((nodes) => nodes.map((n) => n.id));
      expect(live).toEqual(["status", "failure"]);
      await page.evaluate(() => {
        window.spoken = [];
        const status = document.getElementById("status");
        new MutationObserver(() => status.textContent && window.spoken.push(status.textContent)).observe(status, { childList: true, characterData: true, subtree: true });
      });
      await page.getByRole("textbox", { name: NAMES[language].input }).pressSequentially("http://€/😀\nqqdl://YWJj", { delay: 30 });
      await settled(page);
      await expect(page.locator("#status")).toHaveText(STATUS[language].converted);
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => window.spoken)).toEqual([STATUS[language].converted]);
    });

    test("an error is said in the page's language, and stays through a change of language", async ({ page }) => {
      // The module's allocator refuses anything over 1 MiB, as a full memory would.
      await page.addInitScript(() => {
        const instantiate = WebAssembly.instantiate;
        WebAssembly.instantiate = async (...args) => {
          const { instance, module } = await instantiate(...args);
          const { lc_alloc } = instance.exports;
          const exports = { ...instance.exports, lc_alloc: (size) => (size > 1 << 20 ? 0 : lc_alloc(size)) };
          return { module, instance: { exports } };
        };
      });
      await page.goto(pageUrl);
      await settled(page);
      const other = language === "zh" ? "en" : "zh";
      await page.getByRole("textbox", { name: NAMES[language].input }).fill(`http://example.com/${"a".repeat(2 << 20)}`);
      await settled(page);
      const status = page.locator("#status");
      await expect(status).toHaveText(STATUS[language].tooLarge);
      await expect(status).toBeVisible();
      await page.locator("#language").click();
      await expect(status).toHaveText(STATUS[other].tooLarge);
      await page.locator("#language").click();
      await expect(status).toHaveText(STATUS[language].tooLarge);
      await page.getByRole("textbox", { name: NAMES[language].input }).fill("qqdl://YWJj");
      await settled(page);
      await expect(status).not.toHaveText(STATUS[language].tooLarge);
      expect((await boxTexts(page, NAMES[language]))[1]).toBe("thunder://QUFhYmNaWg==");
    });
  });
}

test.describe("copying", () => {
  test.use({ locale: "zh-CN" });

  // Each way a copy can go: the clipboard API refusing (as with permission
  // denied), no clipboard API with the copy command working, and neither.
  const cases = [
    ["the clipboard API refuses", () => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
    }, false],
    ["no clipboard API: the copy command copies", () => {
      Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
    }, true],
    ["no clipboard API and the copy command refuses", () => {
      Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined });
      Document.prototype.execCommand = () => false;
    }, false],
  ];
  for (const [what, setUp, copies] of cases) {
    test(`${what}: the page says so, and the focus stays on the button`, async ({ context }) => {
      const reader = await context.newPage();
      await reader.goto(pageUrl);
      await reader.evaluate(() => navigator.clipboard.writeText("before"));
      const page = await context.newPage();
      await page.addInitScript(setUp);
      await page.goto(pageUrl);
      await settled(page);
      await page.getByRole("textbox", { name: NAMES.zh.input }).fill("qqdl://YWJj\nabc");
      await settled(page);
      const button = page.getByRole("button", { name: NAMES.zh.copies[1] });
      await button.focus();
      await page.keyboard.press("Enter");
      const status = page.locator("#status");
      await expect(status).toHaveText(copies ? "已复制迅雷地址，共 2 行。" : STATUS.zh.copyFailed);
      await expect(status).toBeVisible();
      expect(await page.evaluate(() => document.activeElement.getAttribute("aria-label"))).toBe(NAMES.zh.copies[1]);
      expect(await clipboardText(reader)).toBe(copies ? "thunder://QUFhYmNaWg==\nthunder://QUFhYmNaWg==" : "before");
    });
  }
});

test.describe("input methods", () => {
  test.use({ locale: "zh-CN" });

  test("nothing is converted while a composition is open; its end converts", async ({ page, context }) => {
    await page.goto(pageUrl);
    await settled(page);
    const input = page.getByRole("textbox", { name: NAMES.zh.input });
    await input.fill("http://a/");
    await settled(page);
    const before = await boxTexts(page);

    // A real composition, through the browser's input method interface.
    const cdp = await context.newCDPSession(page);
    await input.press("End");
    await cdp.send("Input.imeSetComposition", { text: "ce", selectionStart: 2, selectionEnd: 2 });
    await expect(input).toHaveValue("http://a/ce");
    await page.waitForTimeout(300);
    await settled(page);
    expect(await boxTexts(page)).toEqual(before);
    await cdp.send("Input.insertText", { text: "测" });
    await expect(input).toHaveValue("http://a/测");
    await settled(page);
    expect(await boxTexts(page)).toEqual(expectedTexts(["http://a/测"]));

    // The same with the events alone.
    await page.evaluate(() => {
      const box = document.getElementById("input");
      box.dispatchEvent(new CompositionEvent("compositionstart", { data: "" }));
      box.value = "http://b/";
      box.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: "b" }));
    });
    await page.waitForTimeout(300);
    await settled(page);
    expect(await boxTexts(page)).toEqual(expectedTexts(["http://a/测"]));
    await page.evaluate(() => document.getElementById("input").dispatchEvent(new CompositionEvent("compositionend", { data: "b" })));
    await settled(page);
    expect(await boxTexts(page)).toEqual(expectedTexts(["http://b/"]));
  });
});

test.describe("without WebAssembly or without script", () => {
  const launch = (extra) => ({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-sync", ...extra],
  });

  async function expectFailure(page, language) {
    await expect(page.getByRole("alert")).toHaveText(STATUS[language].noWasm);
    await expect(page.getByRole("textbox")).toHaveCount(0);
    await expect(page.getByRole("button")).toHaveCount(0);
    await expect(page.locator("html")).toHaveAttribute("lang", language === "zh" ? "zh-CN" : "en");
  }

  for (const [language, locale] of [["zh", "zh-CN"], ["en", "en-US"]]) {
    test(`a browser without WebAssembly: the page says so, ${locale}`, async ({ playwright }) => {
      // V8's jitless mode leaves WebAssembly out of the page.
      const browser = await playwright.chromium.launch(launch(["--js-flags=--jitless"]));
      try {
        const page = await (await browser.newContext({ locale, bypassCSP: true })).newPage();
        await page.goto(pageUrl);
        expect(await page.evaluate(() => typeof WebAssembly)).toBe("undefined");
        await expectFailure(page, language);
        expect(await accessibilityViolations(page)).toEqual([]);
      } finally {
        await browser.close();
      }
    });
  }

  test("a policy that refuses to compile WebAssembly: the page says so", async ({ browser }) => {
    const html = readFileSync(new URL(pageUrl), "utf8").replace(" 'wasm-unsafe-eval'", "");
    expect(html).not.toContain("wasm-unsafe-eval");
    const server = createServer((request, response) => {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(html);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      for (const [language, locale] of [["zh", "zh-CN"], ["en", "en-US"]]) {
        const page = await (await browser.newContext({ locale })).newPage();
        await page.goto(`http://127.0.0.1:${server.address().port}/`);
        expect(await page.evaluate(() => typeof WebAssembly)).toBe("object");
        await expectFailure(page, language);
        await page.context().close();
      }
    } finally {
      server.close();
    }
  });

  test.describe("a browser without script", () => {
    test.use({ javaScriptEnabled: false, locale: "en-US" });
    test("the page says it needs script, in both languages, and shows no dead controls", async ({ page }) => {
      await page.goto(pageUrl);
      const notice = page.locator("p.failure:visible");
      await expect(notice).toHaveCount(1);
      await expect(notice).toContainText("本页要用 JavaScript 转换地址");
      await expect(notice).toContainText("This page needs JavaScript to convert addresses");
      await expect(page.getByRole("textbox")).toHaveCount(0);
      await expect(page.getByRole("button")).toHaveCount(0);
    });
  });
});

test.describe("two lines of 8 MiB", () => {
  test.use({ locale: "zh-CN", viewport: { width: 1280, height: 800 } });
  test.setTimeout(300_000);

  test("the boxes show a part, copy and save take all, and the long tasks of typing and converting are timed", async ({ page }) => {
    const line = `http://example.com/${"a".repeat((8 << 20) - 19)}`;
    await page.goto(pageUrl);
    await settled(page);
    await page.evaluate((text) => {
      const box = document.getElementById("input");
      box.value = text;
      box.dispatchEvent(new InputEvent("input", { inputType: "insertFromPaste" }));
    }, `${line}\n${line}`);
    await settled(page);
    const expected = expectedTexts([line, line]);
    const shown = await boxTexts(page);
    for (let type = 0; type < FORM_COUNT; type++)
      expect(shown[type] === expected[type].slice(0, 200_000), `${NAMES.zh.boxes[type]} shows the first 200,000 characters`).toBe(true);
    await expect(page.locator("#summary")).toHaveText("共 2 行，结果框只显示前 1000 行、至多 200000 个字符；复制和保存包含全部 2 行。");

    // Every long task (over 50 ms) of the main thread, while three characters
    // are typed at the end, and then while the code page changes. The first
    // holds the text box's own editing of 16 MiB, as long in a bare text box
    // (300-800 ms here); in the second, every task is the page's own.
    const longTasks = () =>
      page.evaluate(() => {
        const durations = (window.longTasks ??= []).splice(0).map(Math.round);
        window.observer ??= new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)));
        window.observer.observe({ type: "longtask" });
        return durations;
      });
    await longTasks();
    const input = page.getByRole("textbox", { name: NAMES.zh.input });
    await input.focus();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("xyz", { delay: 50 });
    await settled(page);
    await page.waitForTimeout(500);
    const typing = await longTasks();
    const converted = page.evaluate(
      () =>
        new Promise((resolve) => {
          let started = false;
          new MutationObserver(() => {
            started ||= document.body.dataset.busy === "true";
            if (started && document.body.dataset.busy === "false") resolve();
          }).observe(document.body, { attributes: true });
        }),
    );
    await page.getByRole("combobox", { name: NAMES.zh.codePage }).selectOption("65001");
    await converted;
    await page.waitForTimeout(500);
    const converting = await longTasks();
    const report = `long tasks with two 8 MiB lines: typing at the end ${typing.join(", ") || "none"} ms; converting them again ${converting.join(", ") || "none"} ms`;
    console.log(report);
    test.info().annotations.push({ type: "timing", description: report });
    await page.getByRole("combobox", { name: NAMES.zh.codePage }).selectOption("936");
    await settled(page);

    const typed = expectedTexts([line, `${line}xyz`]);
    await page.getByRole("button", { name: NAMES.zh.copies[1] }).click();
    await expect.poll(async () => (await clipboardText(page)) === typed[1], { timeout: 60_000 }).toBe(true);
    const saved = await savedText(page, NAMES.zh.saves[2]);
    expect(saved === typed[2] + "\n", "the save takes both lines whole").toBe(true);
  });
});
