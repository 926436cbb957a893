// Puts the npm package and the page together from the WebAssembly module
// and the project's version header:
//
//   node web/build.mjs linkconv.wasm version.h OUTPUT_DIRECTORY
//
// OUTPUT_DIRECTORY/package gets linkconv.js (one self-contained ES module),
// linkconv.d.ts, package.json, README.md and LICENSE; OUTPUT_DIRECTORY/site
// gets index.html, the page with its script and style inside.
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [wasmPath, versionHeader, outDirectory] = process.argv.slice(2);
const out = join(outDirectory, "package");

const version = /#define LINKCONV_VERSION_TEXT "([^"]+)"/.exec(readFileSync(versionHeader, "utf8"))[1];
const generated = [
  `const LINKCONV_VERSION = ${JSON.stringify(version)};`,
  `const LINKCONV_WASM = "${readFileSync(wasmPath).toString("base64")}";`,
].join("\n");

const importLine = 'import { LINKCONV_VERSION, LINKCONV_WASM } from "./generated.js";';
const source = readFileSync(join(here, "linkconv.js"), "utf8");
if (!source.includes(importLine)) throw new Error("web/linkconv.js: the generated import is missing");

const moduleText = source.replace(importLine, () => generated);
mkdirSync(out, { recursive: true });
writeFileSync(join(out, "linkconv.js"), moduleText);
copyFileSync(join(here, "linkconv.d.ts"), join(out, "linkconv.d.ts"));
copyFileSync(join(here, "package", "README.md"), join(out, "README.md"));
copyFileSync(join(here, "..", "LICENSE"), join(out, "LICENSE"));
const manifest = {
  name: "linkconv",
  version,
  description: "Converts download addresses to and from thunder://, Flashget:// and qqdl:// links, with GBK (code page 936)",
  license: "MIT",
  type: "module",
  exports: { ".": { types: "./linkconv.d.ts", default: "./linkconv.js" } },
  main: "./linkconv.js",
  types: "./linkconv.d.ts",
  files: ["linkconv.js", "linkconv.d.ts", "README.md", "LICENSE"],
  engines: { node: ">=18" },
  keywords: ["thunder", "flashget", "qqdl", "gbk", "cp936", "download", "webassembly"],
};
writeFileSync(join(out, "package.json"), JSON.stringify(manifest, null, 2) + "\n");

// The page allows only its own script and style (by their hashes) and the
// compiling of its WebAssembly; nothing may be fetched or sent anywhere.
const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
const script = `${moduleText}\n${readFileSync(join(here, "page", "page.js"), "utf8")}`;
const style = readFileSync(join(here, "page", "page.css"), "utf8");
if (/<\/(script|style)/i.test(script + style)) throw new Error("the page's script or style would end its element");
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  "img-src data:",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");
const page = readFileSync(join(here, "page", "index.html"), "utf8")
  .replace("@CSP@", () => policy)
  .replace("@STYLE@", () => style)
  .replace("@SCRIPT@", () => script);
mkdirSync(join(outDirectory, "site"), { recursive: true });
writeFileSync(join(outDirectory, "site", "index.html"), page);
