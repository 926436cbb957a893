// Puts the npm package and the page together from the WebAssembly module
// and the project's version header:
//
//   node web/build.mjs linkconv.wasm version.h OUTPUT_DIRECTORY
//
// OUTPUT_DIRECTORY/package gets linkconv.js (one self-contained ES module),
// linkconv.cjs (the same as a CommonJS module), their types, package.json,
// README.md and LICENSE; OUTPUT_DIRECTORY/site
// gets index.html, the page with its script and style inside.
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { pageScript, withoutExports } from "./bundle.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [wasmPath, versionHeader, outDirectory] = process.argv.slice(2);
const out = join(outDirectory, "package");

const version = /#define LINKCONV_VERSION_TEXT "([^"]+)"/.exec(readFileSync(versionHeader, "utf8"))[1];
const generated = [
  `const LINKCONV_VERSION = ${JSON.stringify(version)};`,
  `const LINKCONV_WASM = "${readFileSync(wasmPath).toString("base64")}";`,
].join("\n");

// The ES module as a CommonJS module: the WebAssembly compiled synchronously
// (no top-level await), and each export set on `exports`.
function commonJs(text) {
  const asyncLoad = "const { instance } = await WebAssembly.instantiate(bytesOfBase64(LINKCONV_WASM), imports);";
  const syncLoad = "const instance = new WebAssembly.Instance(new WebAssembly.Module(bytesOfBase64(LINKCONV_WASM)), imports);";
  if (!text.includes(asyncLoad)) throw new Error("web/linkconv.js: the loading of the WebAssembly is not where the CommonJS build expects it");
  const { body, names } = withoutExports(text.replace(asyncLoad, () => syncLoad));
  if (/\bawait\b/.test(body.replace(/\/\/.*$/gm, ""))) throw new Error("web/linkconv.js: an await the CommonJS build cannot carry");
  return `"use strict";\n${body}\n${names.map((name) => `exports.${name} = ${name};`).join("\n")}\n`;
}

const importLine = 'import { LINKCONV_VERSION, LINKCONV_WASM } from "./generated.js";';
const source = readFileSync(join(here, "linkconv.js"), "utf8");
if (!source.includes(importLine)) throw new Error("web/linkconv.js: the generated import is missing");

const moduleText = source.replace(importLine, () => generated);
mkdirSync(out, { recursive: true });
writeFileSync(join(out, "linkconv.js"), moduleText);
writeFileSync(join(out, "linkconv.cjs"), commonJs(moduleText));
copyFileSync(join(here, "linkconv.d.ts"), join(out, "linkconv.d.ts"));
copyFileSync(join(here, "linkconv.d.ts"), join(out, "linkconv.d.cts"));
copyFileSync(join(here, "package", "README.md"), join(out, "README.md"));
copyFileSync(join(here, "..", "LICENSE"), join(out, "LICENSE"));
const manifest = {
  name: "linkconv",
  version,
  description: "Converts download addresses to and from thunder://, Flashget:// and qqdl:// links, with GBK (code page 936)",
  license: "MIT",
  type: "module",
  exports: {
    ".": {
      import: { types: "./linkconv.d.ts", default: "./linkconv.js" },
      require: { types: "./linkconv.d.cts", default: "./linkconv.cjs" },
    },
    "./package.json": "./package.json",
  },
  main: "./linkconv.cjs",
  module: "./linkconv.js",
  types: "./linkconv.d.ts",
  sideEffects: false,
  files: ["linkconv.js", "linkconv.cjs", "linkconv.d.ts", "linkconv.d.cts", "README.md", "LICENSE"],
  engines: { node: ">=18" },
  keywords: ["thunder", "flashget", "qqdl", "xunlei", "xuanfeng", "download", "link", "gbk", "cp936", "code-page", "webassembly"],
};
writeFileSync(join(out, "package.json"), JSON.stringify(manifest, null, 2) + "\n");

// The page allows only its own script and style (by their hashes) and the
// compiling of its WebAssembly; nothing may be fetched or sent anywhere.
const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
const script = pageScript(moduleText, readFileSync(join(here, "page", "page.js"), "utf8"));
const start = readFileSync(join(here, "page", "start.js"), "utf8");
const style = readFileSync(join(here, "page", "page.css"), "utf8");
if (/<\/(script|style)/i.test(script + start + style)) throw new Error("the page's script or style would end its element");
const policy = [
  "default-src 'none'",
  `script-src ${hash(start)} ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  "img-src data:",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");
const page = readFileSync(join(here, "page", "index.html"), "utf8")
  .replace("@CSP@", () => policy)
  .replace("@STYLE@", () => style)
  .replace("@START@", () => start)
  .replace("@SCRIPT@", () => script);
mkdirSync(join(outDirectory, "site"), { recursive: true });
writeFileSync(join(outDirectory, "site", "index.html"), page);
