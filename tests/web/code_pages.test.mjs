// linkconv.js's code page tables against Windows itself: what
// MultiByteToWideChar gives for every code, as code_page_dump.exe printed it
// under Wine into build/web/wine/cp-N.txt. Each code that Windows decodes must
// be shown as that text and written back as that code; each code that
// Windows refuses must be shown with its bytes kept (a note, no text).
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";

import { packageUrl, qqdl } from "./support.mjs";

const { convertText } = await import(packageUrl);
const dumps = new URL("../../build/web/wine/", import.meta.url);
const codePages = readdirSync(dumps)
  .map((name) => /^cp-(\d+)\.txt$/.exec(name)?.[1])
  .filter(Boolean)
  .map(Number);

test("Windows' code page 936 was dumped", () => assert.ok(codePages.includes(936), `dumps: ${codePages}`));

for (const codePage of codePages) {
  test(`code page ${codePage} decodes and encodes as Windows does`, () => {
    // Before each code, a byte that keeps the bytes from being taken as UTF-8
    // (0x80 is the euro sign in 936 and 1252, and no UTF-8 starts with it).
    const prefix = codePage === 936 || codePage === 1252 ? [0x80] : [];
    const shownPrefix = prefix.length ? "€" : "";
    const wrong = [];
    const lines = readFileSync(new URL(`cp-${codePage}.txt`, dumps), "utf8").trim().split("\n");
    for (const line of lines) {
      const [codeHex, ...units] = line.trim().split(" ");
      const code = parseInt(codeHex, 16);
      const bytes = code > 0xff ? [code >> 8, code & 0xff] : [code];
      const link = qqdl(Buffer.from([...prefix, ...bytes])).toString();
      const shown = convertText(link, "original", { codePage });
      if (units[0] === "-") {
        const notes = shown.notes.filter((n) => !/control characters/.test(n));
        if (notes.length !== 1 || !/U\+DC00/.test(notes[0]))
          wrong.push(`${codeHex}: Windows refuses it, shown as ${JSON.stringify(shown.text)} with notes ${JSON.stringify(shown.notes)}`);
        continue;
      }
      const character = String.fromCharCode(...units.map((u) => parseInt(u, 16)));
      // A C1 control, or a left-to-right or right-to-left mark (0xFD and 0xFE
      // of 1255 and 1256), gets a note of its own, and nothing else may.
      const notes = /[\u0080-\u009f\u200e\u200f]/.test(character) ? shown.notes.filter((n) => !/control characters/.test(n)) : shown.notes;
      if (shown.text !== shownPrefix + character || notes.length)
        wrong.push(`${codeHex}: Windows gives U+${units.join(" U+")}, shown as ${JSON.stringify(shown.text)} ${JSON.stringify(shown.notes)}`);
      const written = convertText(character, "qqdl", { codePage });
      if (written.text !== qqdl(Buffer.from(bytes)).toString())
        wrong.push(`${codeHex}: U+${units.join(" U+")} written as ${written.text} ${JSON.stringify(written.notes)}`);
    }
    assert.equal(wrong.length, 0, `${wrong.length} of ${lines.length} codes differ:\n${wrong.slice(0, 20).join("\n")}`);
  });
}
