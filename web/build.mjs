// Puts the npm package together from the WebAssembly module, the code page
// tables and the project's version header:
//
//   node web/build.mjs linkconv.wasm tables.js version.h OUTPUT_DIRECTORY
//
// The package folder gets linkconv.js (one self-contained ES module),
// linkconv.d.ts, package.json, README.md and LICENSE.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [wasmPath, tablesPath, versionHeader, out] = process.argv.slice(2);

const version = /#define LINKCONV_VERSION_TEXT "([^"]+)"/.exec(readFileSync(versionHeader, "utf8"))[1];
const generated = [
  readFileSync(tablesPath, "utf8").trim(),
  `const LINKCONV_VERSION = ${JSON.stringify(version)};`,
  `const LINKCONV_WASM = "${readFileSync(wasmPath).toString("base64")}";`,
].join("\n");

const importLine = 'import { CODE_PAGE_TABLES, LINKCONV_VERSION, LINKCONV_WASM } from "./generated.js";';
const source = readFileSync(join(here, "linkconv.js"), "utf8");
if (!source.includes(importLine)) throw new Error("web/linkconv.js: the generated import is missing");

mkdirSync(out, { recursive: true });
writeFileSync(join(out, "linkconv.js"), source.replace(importLine, () => generated));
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
