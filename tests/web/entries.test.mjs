// The packed package as a program gets it from node_modules: its ES module
// by import, its CommonJS module by require, and the CommonJS module in a
// realm that lacks TextDecoder (as jsdom does), against the ES module.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

import { packageUrl, qqdl, randomSource } from "./support.mjs";

const linkconv = await import(packageUrl);
const consumer = new URL("../../build/web/consumer/", import.meta.url);
const installed = new URL("node_modules/linkconv/", consumer);

// What a program in build/web/consumer sees of `linkconv`, loaded by `load`.
function seenBy(inputType, load) {
  const program = `${load}
const bytes = linkconv.convertLink(Uint8Array.from([113, 113, 100, 108, 58, 47, 47, 89, 87, 74, 106]), "original");
console.log(JSON.stringify({
  exports: Object.keys(linkconv).sort(),
  version: linkconv.version,
  FORMS: linkconv.FORMS,
  text: linkconv.FORMS.map((form) => linkconv.convertText("http://例子/文件.zip", form).text),
  bytes: Array.from(bytes),
  entry: ${inputType === "module" ? 'import.meta.resolve("linkconv")' : 'require.resolve("linkconv")'},
  manifest: ${inputType === "module" ? 'import.meta.resolve("linkconv/package.json")' : 'require.resolve("linkconv/package.json")'},
}));`;
  const output = execFileSync(process.execPath, [`--input-type=${inputType}`, "-e", program], { cwd: consumer, encoding: "utf8" });
  return JSON.parse(output);
}

test("import and require of the installed package give the same module, each from its own entry", () => {
  const expected = {
    exports: ["FORMS", "convertLines", "convertLink", "convertText", "downloadOf", "version", "visibleText"],
    version: linkconv.version,
    FORMS: [...linkconv.FORMS],
    text: linkconv.FORMS.map((form) => linkconv.convertText("http://例子/文件.zip", form).text),
    bytes: [97, 98, 99],
  };
  const cases = [
    ["module", 'import * as linkconv from "linkconv";', /\/node_modules\/linkconv\/linkconv\.js$/],
    ["commonjs", 'const linkconv = require("linkconv");', /\/node_modules\/linkconv\/linkconv\.cjs$/],
  ];
  for (const [inputType, load, entry] of cases) {
    const { entry: resolved, manifest, ...seen } = seenBy(inputType, load);
    assert.deepEqual(seen, expected, inputType);
    assert.match(resolved, entry, inputType);
    assert.match(manifest, /\/node_modules\/linkconv\/package\.json$/, inputType);
  }
});

test("the manifest names every file it ships and an entry and types for each condition", () => {
  const manifest = JSON.parse(readFileSync(new URL("package.json", installed), "utf8"));
  const { import: esm, require: cjs } = manifest.exports["."];
  assert.deepEqual(Object.keys(manifest.exports), [".", "./package.json"]);
  for (const file of [esm.default, esm.types, cjs.default, cjs.types, manifest.main, manifest.types])
    assert.ok(readFileSync(new URL(file, installed)).length > 0, file);
  assert.deepEqual([esm.default, cjs.default, cjs.types], ["./linkconv.js", "./linkconv.cjs", "./linkconv.d.cts"]);
  assert.equal(manifest.sideEffects, false);
  assert.match(manifest.engines.node, /^>=\d+/);
  assert.ok(manifest.keywords.includes("thunder") && manifest.keywords.includes("qqdl"));
});

test("the CommonJS module in a realm without TextDecoder decodes as the ES module does", () => {
  const realm = vm.createContext({ atob, exports: {} });
  assert.equal(vm.runInContext("typeof TextDecoder", realm), "undefined");
  vm.runInContext(readFileSync(new URL("linkconv.cjs", installed), "utf8"), realm);
  const bare = realm.exports;
  const random = randomSource(936);
  const payloads = [
    [0xe4, 0xbe, 0x8b, 0xe5, 0xad, 0x90], // UTF-8
    [0xf0, 0x9f, 0x98, 0x80, 0xc0], // a four-byte character, then a lone lead byte
    // Each alone, so that the rest of the address is valid: a surrogate, an
    // overlong form, past U+10FFFF, a cut sequence, a lone continuation byte.
    [0x61, 0xed, 0xa0, 0x80],
    [0xe0, 0x80, 0xaf],
    [0xc1, 0xbf],
    [0xf4, 0x90, 0x80, 0x80],
    [0xf0, 0x8f, 0xbf, 0xbf],
    [0xf0, 0x9f, 0x98],
    [0x61, 0xbf],
    [0xf5, 0x80, 0x80, 0x80],
  ];
  for (let i = 0; i < 2000; i++) {
    const length = 1 + random.below(12);
    payloads.push(Array.from({ length }, () => (random.next() < 0.5 ? 0x80 + random.below(0x80) : random.pick([0x61, 0xc2, 0xe0, 0xed, 0xf0, 0xf4, 0xa0, 0x80, 0xbf]))));
  }
  for (const payload of payloads) {
    const link = qqdl(Uint8Array.from(payload)).toString();
    for (const codePage of [936, 65001]) {
      const expected = linkconv.convertText(link, "original", { codePage });
      const seen = JSON.parse(JSON.stringify(bare.convertText(link, "original", { codePage }))); // into this realm
      assert.deepEqual(seen, expected, `${link} under ${codePage}`);
    }
  }
});
