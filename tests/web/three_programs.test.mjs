// The three programs on every code of every code page they carry: the npm
// module, the native linkconv and linkconv.exe under Wine must show each
// code's link as the same text, and write each character as the same link.
// (That their tables are Windows' own is checked against Windows itself by
// the Windows build's conversion tests.)
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { hex, linkconvPath, packageUrl, qqdl } from "./support.mjs";

const { convertLines, convertText } = await import(packageUrl);
const root = new URL("../../", import.meta.url).pathname;
const codePages = execFileSync("python3", [`${root}conversion/make_code_page_tables.py`, "--code-pages"], {
  encoding: "utf8",
})
  .trim()
  .split(" ")
  .map(Number);

// How each program is run: the wrapper that runs a bash script, and the
// program, which the script runs as "$@".
const programs = {
  linkconv: [[], [linkconvPath]],
  "linkconv.exe": [
    [`${root}tests/windows/with-wine.sh`, "--test-prefix", `${root}build/windows`],
    ["wine", `${root}build/windows/bin/linkconv.exe`],
  ],
};

// Every code: bytes 0x80 to 0xFF, and for 936 each lead byte with each trail.
function codesOf(codePage) {
  const codes = [];
  for (let byte = 0x80; byte <= 0xff; byte++) codes.push([byte]);
  if (codePage === 936)
    for (let lead = 0x81; lead <= 0xfe; lead++) for (let trail = 0x40; trail <= 0xfe; trail++) codes.push([lead, trail]);
  return codes;
}

// Runs each program once over all code pages: `jobs` are [code page, form,
// lines]; returns, for each program, each job's output lines, and in
// `notes` each job's standard error.
function runPrograms(jobs) {
  const script = jobs
    .map(([codePage, form], i) => `"$@" -c ${codePage} -t ${form} < "$IN_DIR/${i}" > "$IN_DIR/${i}.out" 2>"$IN_DIR/${i}.err"`)
    .join(" || exit 1\n");
  const results = { notes: {} };
  const directory = mkdtempSync(join(tmpdir(), "three-programs-"));
  jobs.forEach(([, , lines], i) => writeFileSync(join(directory, `${i}`), Buffer.concat(lines.flatMap((l) => [l, Buffer.from("\n")]))));
  for (const [name, [wrapper, program]] of Object.entries(programs)) {
    const command = [...wrapper, "bash", "-c", script, "run", ...program];
    const run = spawnSync(command[0], command.slice(1), {
      env: { ...process.env, IN_DIR: directory, LC_ALL: "C.UTF-8" },
      stdio: ["ignore", "inherit", "inherit"],
    });
    assert.equal(run.status, 0, `${name} failed`);
    results[name] = jobs.map((_, i) => splitLines(readFileSync(join(directory, `${i}.out`))));
    results.notes[name] = jobs.map((_, i) => readFileSync(join(directory, `${i}.err`), "utf8"));
  }
  rmSync(directory, { recursive: true });
  return results;
}

function splitLines(output) {
  const lines = [];
  for (let start = 0; start < output.length; ) {
    const end = output.indexOf(10, start);
    lines.push(output.subarray(start, end));
    start = end + 1;
  }
  return lines;
}

// The module's text as the bytes the programs write: UTF-8, and a lone
// U+DC80 to U+DCFF (a byte that began no character) as that byte.
function writtenBytes(text) {
  const bytes = [];
  for (const character of text) {
    const unit = character.charCodeAt(0);
    if (character.length === 1 && unit >= 0xdc80 && unit <= 0xdcff) bytes.push(Buffer.of(unit & 0xff));
    else bytes.push(Buffer.from(character));
  }
  return Buffer.concat(bytes);
}

test("the module, linkconv and linkconv.exe read and write every code alike", { timeout: 600_000 }, () => {
  const jobs = [];
  const characters = {};
  for (const codePage of codePages) {
    const codes = codesOf(codePage);
    const links = codes.map((code) => qqdl(Buffer.of(...code)));
    jobs.push([codePage, "original", links]);
    characters[codePage] = codes
      .map((code) => convertText(qqdl(Buffer.of(...code)).toString(), "original", { codePage }))
      .filter((shown) => !shown.notes.some((note) => /neither|UTF-8/.test(note)))
      .map((shown) => shown.text)
      .filter((text) => !/[\r\n]/.test(text));
    jobs.push([codePage, "qqdl", characters[codePage].map((text) => Buffer.from(text))]);
  }
  const results = runPrograms(jobs);
  const differences = [];
  jobs.forEach(([codePage, form, lines], i) => {
    lines.forEach((line, k) => {
      const module =
        form === "original"
          ? convertText(line.toString(), "original", { codePage })
          : convertText(line.toString(), "qqdl", { codePage });
      const expected = form === "original" ? writtenBytes(module.text) : Buffer.from(module.text);
      for (const name of Object.keys(programs)) {
        const actual = results[name][i][k] ?? Buffer.alloc(0);
        if (!expected.equals(actual) && differences.length < 20)
          differences.push(`${name}, code page ${codePage}, ${form} of ${hex(line)}: module ${hex(expected)}, ${hex(actual)}`);
      }
    });
    for (const name of Object.keys(programs))
      if (results[name][i].length !== lines.length)
        differences.push(`${name}, code page ${codePage}, ${form}: ${results[name][i].length} lines for ${lines.length}`);
  });
  const compared = jobs.reduce((sum, [, , lines]) => sum + lines.length, 0);
  assert.equal(differences.length, 0, `of ${compared} lines:\n${differences.join("\n")}`);
  assert.ok(compared > 2 * 24000, `only ${compared} lines compared`);
});

// Bytes that begin no character of the code page, among others that do: each
// program shows the characters as characters (0x80 is the euro sign under
// 936) and keeps each of those bytes as it is, a lone U+DC00 + byte in the
// module's text and that byte in the programs' output, so that all show the
// same text; the page's convertLines shows what convertText does; and the
// programs' note names exactly those bytes.
test("bytes that begin no character show as the same text in every program", { timeout: 300_000 }, () => {
  const samples = [
    [0x78, 0x80, 0x79, 0xff, 0x7a], // x 80 y FF z
    [0x81, 0x2f, 0xd6, 0xd0, 0x81], // a lead byte with no trail, then 中 in GBK, then one at the end
    [0xe1, 0xaa, 0x2e, 0x74, 0x78, 0x74],
    [0xc3, 0xa9, 0xff, 0x90, 0x61],
  ];
  const jobs = codePages.map((codePage) => [codePage, "original", samples.map((sample) => qqdl(Buffer.of(...sample)))]);
  const results = runPrograms(jobs);
  const differences = [];
  let unreadSeen = 0;
  jobs.forEach(([codePage, , links], i) => {
    const texts = links.map((link) => convertText(link.toString(), "original", { codePage }).text);
    const lines = convertLines(links.map((link) => link.toString()), "original", { codePage }).texts;
    links.forEach((link, k) => {
      const where = `code page ${codePage}, ${hex(samples[k])}`;
      if (lines[k] !== texts[k]) differences.push(`${where}: convertLines ${JSON.stringify(lines[k])}, convertText ${JSON.stringify(texts[k])}`);
      const unread = [...texts[k].matchAll(/[\udc80-\udcff]/g)].map((m) => m[0].charCodeAt(0) & 0xff);
      unreadSeen += unread.length;
      for (const name of Object.keys(programs)) {
        const shown = results[name][i][k] ?? Buffer.alloc(0);
        if (!writtenBytes(texts[k]).equals(shown)) differences.push(`${name}, ${where}: module ${hex(writtenBytes(texts[k]))}, ${hex(shown)}`);
        const note = results.notes[name][i].split("\n").find((line) => line.match(/\d+/)?.[0] === `${k + 1}` && /0x[0-9A-F]{2}/.test(line)) ?? "";
        const named = [...note.matchAll(/0x([0-9A-F]{2})/g)].map((m) => parseInt(m[1], 16));
        if (named.join() !== unread.join()) differences.push(`${name}, ${where}: the note names [${named}], not [${unread}]: ${note}`);
      }
    });
  });
  assert.equal(differences.length, 0, differences.slice(0, 20).join("\n"));
  assert.ok(unreadSeen >= 10, `only ${unreadSeen} bytes that begin no character met`);
  // What they all show for the first sample under 936: Windows reads 0x80 as the euro sign.
  const [, , [x80yFFz]] = jobs[codePages.indexOf(936)];
  assert.equal(convertText(x80yFFz.toString(), "original", { codePage: 936 }).text, "x\u20acy\udcffz");
});
