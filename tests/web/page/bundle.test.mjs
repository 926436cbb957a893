// The installed package bundled by esbuild for the browser, as a web project
// would bundle it: require() into a classic script opened from disk, and
// import (with its top-level await) into a module script served over http.
import { expect, test } from "@playwright/test";
import { build } from "esbuild";
import { Buffer } from "node:buffer";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";

const root = new URL("../../../", import.meta.url);
const consumer = new URL("build/web/consumer/", root).pathname;
const out = new URL("build/web/bundles/", root).pathname;

let linkconv;
test.beforeAll(async () => {
  linkconv = await import(new URL("build/web/package/linkconv.js", root).href);
});

// A program that converts with the package and leaves its results on the page.
const program = (load) => `${load}
const results = {
  version: linkconv.version,
  text: linkconv.FORMS.map((form) => linkconv.convertText("http://例子/文件.zip", form).text),
  bytes: Array.from(linkconv.convertLink(new TextEncoder().encode("qqdl://YWJj"), "original", null)),
  frame: Array.from(linkconv.convertLink(new (document.querySelector("iframe").contentWindow.Uint8Array)([97, 98, 99]), "qqdl")),
};
document.body.dataset.results = JSON.stringify(results);`;

async function bundle(name, load, format) {
  const entry = `${consumer}${name}.${format === "esm" ? "mjs" : "cjs"}`;
  writeFileSync(entry, program(load));
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    platform: "browser",
    format,
    target: "chrome120",
    outfile: `${out}${name}.js`,
    metafile: true,
    logLevel: "silent",
  });
  return Object.keys(result.metafile.inputs).find((input) => input.includes("node_modules/linkconv/"));
}

const expected = () => ({
  version: linkconv.version,
  text: linkconv.FORMS.map((form) => linkconv.convertText("http://例子/文件.zip", form).text),
  bytes: [97, 98, 99],
  frame: Array.from(Buffer.from("qqdl://YWJj")),
});

const shell = (script) => `<!doctype html><meta charset="utf-8"><title>bundle</title><body><iframe></iframe>${script}`;

test("require() bundled into a classic script runs from disk", async ({ page }) => {
  mkdirSync(out, { recursive: true });
  expect(await bundle("required", 'const linkconv = require("linkconv");', "iife")).toMatch(/linkconv\.cjs$/);
  writeFileSync(`${out}required.html`, shell('<script src="required.js"></script>'));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`file://${out}required.html`);
  await expect(page.locator("body")).toHaveAttribute("data-results", /.+/);
  expect(JSON.parse(await page.locator("body").getAttribute("data-results"))).toEqual(expected());
  expect(errors).toEqual([]);
});

test("import bundled into a module script runs over http", async ({ page }) => {
  mkdirSync(out, { recursive: true });
  expect(await bundle("imported", 'import * as linkconv from "linkconv";', "esm")).toMatch(/linkconv\.js$/);
  const files = {
    "/": ["text/html", shell('<script type="module" src="/imported.js"></script>')],
    "/imported.js": ["text/javascript", readFileSync(`${out}imported.js`)],
  };
  const server = createServer((request, response) => {
    const [type, body] = files[request.url] ?? ["text/plain", ""];
    response.writeHead(files[request.url] ? 200 : 404, { "content-type": type });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await expect(page.locator("body")).toHaveAttribute("data-results", /.+/);
    expect(JSON.parse(await page.locator("body").getAttribute("data-results"))).toEqual(expected());
  } finally {
    server.close();
  }
});
