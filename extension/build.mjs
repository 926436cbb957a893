// Builds the browser extension, unpacked, for Chromium and for Firefox, from
// the web package's module, the page and the files of this folder:
//
//   node extension/build.mjs build/web/package build/extension
//
// The converter is the page's own: its markup, style and script, with the
// extension's parts added. The two builds differ only in their manifests.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleImports, pageScript } from "../web/bundle.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..");
const [packageDirectory, outDirectory] = process.argv.slice(2);
const { version } = JSON.parse(readFileSync(join(packageDirectory, "package.json"), "utf8"));

// Where the browsers differ: how the background runs, and Firefox's own
// settings.
const Platforms = {
  chromium: { background: { service_worker: "background.js", type: "module" } },
  firefox: {
    background: { scripts: ["background.js"], type: "module" },
    browser_specific_settings: {
      gecko: { id: "linkconv@linkconv", strict_min_version: "140.0", data_collection_permissions: { required: ["none"] } },
    },
  },
};

const OwnFiles = [
  "_locales", "actions.js", "aria2.js", "background.js", "clicks.js", "extension.css", "menu.js",
  "open_converter.js", "options.html", "options.js", "originals.js", "referer.js", "settings.js",
];
const read = (...path) => readFileSync(join(...path), "utf8");

// The page's markup with its style and scripts as files of their own (an
// extension page runs no script written inside it) and the extension's parts.
function converterPage() {
  const policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; style-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'";
  const steps = [
    ["@CSP@", policy],
    ["<style>@STYLE@</style>", '<link rel="stylesheet" href="page.css">\n<link rel="stylesheet" href="extension.css">\n<link rel="modulepreload" href="converter.js">'],
    ["</main>", `${read(here, "converter_parts.html")}</main>`],
    ["<script>@START@</script>", `${read(here, "converter_templates.html")}<script src="start.js" defer></script>`],
    ['<script type="module">@SCRIPT@</script>', '<script type="module" src="converter.js"></script>'],
  ];
  return steps.reduce((page, [from, to]) => {
    if (!page.includes(from)) throw new Error(`web/page/index.html: ${from} is not where the extension's build expects it`);
    return page.replace(from, () => to);
  }, read(root, "web", "page", "index.html"));
}

function makeIcon(out, size) {
  const made = spawnSync("python3", [join(root, "ui", "icon", "make_icon.py"), join(root, "ui", "icon", "world_tile.txt"), join(out, `icon-${size}.png`), String(size / 32)]);
  if (made.status !== 0) throw new Error(`the icon of ${size} pixels: ${made.stderr}`);
}

// The module's WebAssembly as a file of its own, compiled while it streams
// in, rather than as base64 inside the script: the script is then a tenth as
// long, and the browser keeps the compiled code for the next opening.
function streamedModule(moduleText) {
  const embedded = /^const LINKCONV_WASM = "([A-Za-z0-9+/=]+)";\n/m;
  const load = "const { instance } = await WebAssembly.instantiate(bytesOfBase64(LINKCONV_WASM), imports);";
  const wasm = embedded.exec(moduleText)?.[1];
  if (!wasm || !moduleText.includes(load)) throw new Error("the module's WebAssembly is not where the extension's build expects it");
  const streamed = 'const { instance } = await WebAssembly.instantiateStreaming(fetch("linkconv.wasm"), imports);';
  return { wasm: Buffer.from(wasm, "base64"), text: moduleText.replace(embedded, "").replace(load, () => streamed) };
}

const popup = bundleImports(read(here, "popup.js"), (file) => read(here, file));
const module = streamedModule(read(packageDirectory, "linkconv.js"));
const script = pageScript(module.text, `${read(root, "web", "page", "page.js")}\n${popup}`);
const page = converterPage();
const template = JSON.parse(read(here, "manifest.json").replace("@VERSION@", version));

for (const [platform, differences] of Object.entries(Platforms)) {
  const out = join(outDirectory, platform);
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  for (const file of OwnFiles) cpSync(join(here, file), join(out, file), { recursive: true });
  for (const file of ["page.css", "start.js"]) cpSync(join(root, "web", "page", file), join(out, file));
  cpSync(join(root, "LICENSE"), join(out, "LICENSE"));
  writeFileSync(join(out, "converter.js"), script);
  writeFileSync(join(out, "linkconv.wasm"), module.wasm);
  writeFileSync(join(out, "converter.html"), page);
  for (const size of [32, 64, 128]) makeIcon(out, size);
  writeFileSync(join(out, "manifest.json"), JSON.stringify({ ...template, ...differences }, null, 2) + "\n");
}
