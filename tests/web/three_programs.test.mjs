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

const { convertText } = await import(packageUrl);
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
// lines]; returns, for each program, each job's output lines.
function runPrograms(jobs) {
  const script = jobs
    .map(([codePage, form], i) => `"$@" -c ${codePage} -t ${form} < "$IN_DIR/${i}" > "$IN_DIR/${i}.out" 2>/dev/null`)
    .join(" || exit 1\n");
  const results = {};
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
      // An address that is no text keeps its bytes in the programs' output, and
      // its characters, as far as they go, in the module's text.
      const undecodable = form === "original" && module.notes.some((note) => /neither/.test(note));
      const expected = undecodable
        ? Buffer.from(line.toString().slice("qqdl://".length), "base64")
        : form === "original"
          ? writtenBytes(module.text)
          : Buffer.from(module.text);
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
