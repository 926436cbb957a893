// The package's downloadOf: what a downloader is handed for a link or an
// original, from the original's own bytes, through each of the three links.
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { test } from "node:test";

import { flashget, hex, packageUrl, qqdl, randomSource, thunder } from "./support.mjs";

const { downloadOf } = await import(packageUrl);

// Bytes written as a latin1 string: "\xCB\xC0" is 死 in GBK.
const bytes = (text) => Uint8Array.from(Buffer.from(text, "latin1"));

// Each case: the original's bytes, the page it was met on, and what comes
// out. Fields left out of `expected` are checked as null, false or "".
const Cases = [
  ["GBK name", "http://host/d/[\xCB\xC0\xC9\xF1DVD\xB0\xE6][001].rmvb", "",
   { address: "http://host/d/%5B%CB%C0%C9%F1DVD%B0%E6%5D%5B001%5D.rmvb",
     alternative: "http://host/d/%5B%E6%AD%BB%E7%A5%9EDVD%E7%89%88%5D%5B001%5D.rmvb",
     shown: "http://host/d/[死神DVD版][001].rmvb", fileName: "[死神DVD版][001].rmvb" }],
  ["UTF-8 name", "http://host/\xE6\xAD\xBB\xE7\xA5\x9E.zip", "",
   { address: "http://host/%E6%AD%BB%E7%A5%9E.zip", shown: "http://host/死神.zip", fileName: "死神.zip" }],
  ["escapes already present", "http://host/%CB%C0%C9%F1%20v2.zip", "",
   { address: "http://host/%CB%C0%C9%F1%20v2.zip", shown: "http://host/%CB%C0%C9%F1%20v2.zip", fileName: "死神 v2.zip" }],
  ["spaces", "ftp://host/a b/c d.txt", "",
   { address: "ftp://host/a%20b/c%20d.txt", shown: "ftp://host/a b/c d.txt", fileName: "c d.txt" }],
  ["# and ? in the name, escaped", "http://host/%231%3F.zip?x=1#y", "",
   { address: "http://host/%231%3F.zip?x=1#y", shown: "http://host/%231%3F.zip?x=1#y", fileName: "#1_.zip" }],
  ["a host beyond ASCII", "http://\xC0\xFD\xD7\xD3.cn/a.zip", "",
   { address: "http://xn--fsqu00a.cn/a.zip", shown: "http://例子.cn/a.zip", fileName: "a.zip" }],
  ["control characters in the name", "http://host/a%0Ab\x1Bc.txt", "",
   { address: "http://host/a%0Ab%1Bc.txt", shown: "http://host/a%0Ab\x1Bc.txt", fileName: "a_b_c.txt" }],
  ["a reserved name", "http://host/nul.rar", "",
   { address: "http://host/nul.rar", shown: "http://host/nul.rar", fileName: "_nul.rar" }],
  ["an empty name", "http://host/files/", "", { address: "http://host/files/", shown: "http://host/files/" }],
  ["wrapped", "http%3a%2f%2fhost%2f%CB%C0.zip", "",
   { address: "http://host/%CB%C0.zip", alternative: "http://host/%E6%AD%BB.zip", shown: "http://host/死.zip",
     fileName: "死.zip", unwrapped: true }],
  ["relative with a page", "/soft/\xCB\xC0.exe", "http://site.cn/list/1.html",
   { address: "http://site.cn/soft/%CB%C0.exe", alternative: "http://site.cn/soft/%E6%AD%BB.exe",
     shown: "http://site.cn/soft/死.exe", fileName: "死.exe", resolved: true }],
  ["relative without a page", "/soft/download.asp?softid=1", "",
   { refused: "relative", scheme: "", shown: "/soft/download.asp?softid=1" }],
  ["a scheme that is not handed on", "javascript:alert(1)", "http://site.cn/",
   { refused: "scheme", scheme: "javascript", shown: "javascript:alert(1)" }],
];

function expectedOf(fields) {
  return { scheme: "http", refused: null, address: "", alternative: null, shown: "", fileName: null, unwrapped: false,
    resolved: false, ...fields, ...(fields.address?.startsWith("ftp:") ? { scheme: "ftp" } : {}) };
}

test("downloadOf gives the same for an original and for each of its links", () => {
  for (const [what, original, page, fields] of Cases) {
    const expected = expectedOf(fields);
    const forms = { original: bytes(original), thunder: thunder(bytes(original)), flashget: flashget(bytes(original)),
      qqdl: qqdl(bytes(original)) };
    for (const [form, address] of Object.entries(forms))
      assert.deepEqual(downloadOf(address, { page }), expected, `${what} (${form} ${hex(address)})`);
    assert.deepEqual(downloadOf(forms.thunder.toString("latin1"), { page }), expected, `${what} (link as text)`);
  }
});

test("the alternative is what the browser's URL makes of the text", () => {
  const originals = ["http://host/\xCB\xC0\xC9\xF1 1.rmvb?n=\xB0\xE6", "http://\xC0\xFD\xD7\xD3.cn/\xCB\xC0.zip",
    "ftp://host/\xB0\xE6/a.txt"];
  for (const original of originals) {
    const download = downloadOf(bytes(original));
    assert.notEqual(download.alternative, null, hex(bytes(original)));
    assert.equal(download.alternative, new URL(download.shown).href, download.shown);
  }
});

test("the address to fetch carries exactly the original's bytes", () => {
  const random = randomSource(28);
  const decoded = (address) => Buffer.from(address.replace(/%([0-9A-F]{2})/g, (_, code) => String.fromCharCode(parseInt(code, 16))), "latin1");
  for (let i = 0; i < 2000; i++) {
    const path = Array.from({ length: 1 + random.below(12) }, () => random.below(2) ? 0x80 + random.below(0x80) : 0x21 + random.below(0x5e));
    const original = Buffer.concat([Buffer.from("http://host/"), Buffer.from(path.filter((byte) => byte !== 0x25 && byte !== 0x23 && byte !== 0x3f))]);
    const { address } = downloadOf(Uint8Array.from(original));
    assert.match(address, /^[\x21-\x7e]+$/, hex(original));
    assert.equal(hex(decoded(address)), hex(original));
  }
});

test("a string is written in the code page before the rule", () => {
  assert.equal(downloadOf("http://host/死神.zip").address, "http://host/%CB%C0%C9%F1.zip");
  assert.equal(downloadOf("http://host/死神.zip", { codePage: 65001 }).address, "http://host/%E6%AD%BB%E7%A5%9E.zip");
  assert.equal(downloadOf("http://host/caf\xe9.txt", { codePage: 1252 }).fileName, "café.txt");
  // a character GBK lacks: the text's UTF-8, as convertText writes it
  assert.equal(downloadOf("http://host/\u{1F600}.txt").address, "http://host/%F0%9F%98%80.txt");
});

test("downloadOf refuses arguments of the wrong type", () => {
  assert.throws(() => downloadOf(42), TypeError);
  assert.throws(() => downloadOf("http://a/b", null), TypeError);
  assert.throws(() => downloadOf("http://a/b", { page: 7 }), TypeError);
  assert.throws(() => downloadOf("http://a/b", { codePage: 12345 }), RangeError);
});
