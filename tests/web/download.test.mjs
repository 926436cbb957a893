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
   { address: "http://host/a%0Ab%1Bc.txt", shown: "http://host/a%0Ab\\x1Bc.txt", fileName: "a_b_c.txt" }],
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

// The host of an address as it is written in it: after any user and before
// any port.
function hostOf(address) {
  return /^[a-z][a-z0-9+.-]*:\/\/(?:[^/?#@]*@)?(\[[^\]]*\]|[^/?#:]*)/i.exec(address)?.[1] ?? null;
}

// What the browser's URL makes of the host of `address`, which must be
// that host as it stands.
function assertBrowserHost(address, what) {
  const host = hostOf(address);
  assert.notEqual(host, null, `${what}: no host in ${address}`);
  assert.equal(new URL(address).hostname, host, `${what}: ${address}`);
}

function expectedOf(fields) {
  return { scheme: "http", refused: null, reason: "", address: "", alternative: null, shown: "", fileName: null, unwrapped: false,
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
    for (const address of [expected.address, expected.alternative].filter(Boolean)) assertBrowserHost(address, what);
  }
});

// Hosts as a browser reads them: mapped by the JavaScript engine's own URL
// parser, in the module as in the browser, so the address's host is the one
// the browser would reach. Each original as UTF-8 bytes, as GBK bytes where
// GBK has its characters, and through a link.
const HostCases = [
  ["capitals beyond ASCII", "http://B\u00DCCHER.de/a.zip", "http://xn--bcher-kva.de/a.zip"],
  ["full-width letters", "http://\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45.com/a.zip", "http://example.com/a.zip"],
  ["full-width letters and an ideographic full stop", "http://\uFF25\uFF38\uFF21\uFF2D\uFF30\uFF2C\uFF25\u3002com/a.zip", "http://example.com/a.zip"],
  ["Chinese, with a user and a port", "ftp://user@\u4F8B\u5B50.\u4E2D\u56FD:2121/a.zip", "ftp://user@xn--fsqu00a.xn--fiqs8s:2121/a.zip"],
  ["capitals in ASCII beside Chinese", "http://WWW.\u4F8B\u5B50.CN/a.zip", "http://www.xn--fsqu00a.cn/a.zip"],
];

const utf8 = (text) => Uint8Array.from(Buffer.from(text, "utf8"));

test("a host beyond ASCII is the host the browser's URL makes of it", () => {
  for (const [what, original, address] of HostCases) {
    const given = [["UTF-8", utf8(original), 936], ["its Thunder link", thunder(utf8(original)), 936], ["its Xuanfeng link", qqdl(utf8(original)), 65001],
      ["text", original, 936], ["text in UTF-8", original, 65001]];
    for (const [form, input, codePage] of given) {
      const download = downloadOf(input, { codePage });
      assert.equal(download.refused, null, `${what} (${form})`);
      assert.equal(download.address, address, `${what} (${form})`);
      assert.equal(hostOf(download.address), new URL(original).hostname, `${what} (${form})`);
      assertBrowserHost(download.address, what);
      if (download.alternative) assertBrowserHost(download.alternative, what);
    }
  }
});

test("random hosts beyond ASCII: a host handed on is the browser's, and one the browser refuses is refused", () => {
  const random = randomSource(46);
  const beyondAscii = ["\u00FC", "\u00DC", "\u00DF", "\u03A3", "\uFF21", "\uFF41", "\uFF10", "\u4F8B", "\u5B50", "\u3002", "\uFF0E",
    "\u00AD", "\u200D", "\u0301", "\u2160", "\u{1D400}", "\u0663", "\u05D0", "\u2488"];
  const letters = [...beyondAscii, "a", "Z", "0", "-", "%", "_", "!"];
  for (let i = 0; i < 3000; i++) {
    const labels = Array.from({ length: 1 + random.below(3) }, () => Array.from({ length: 1 + random.below(8) }, () => random.pick(letters)).join(""));
    const original = `http://${random.pick(beyondAscii)}${labels.join(".")}/a.zip`;
    const download = downloadOf(utf8(original), { codePage: 65001 });
    let browserHost = null;
    try {
      browserHost = new URL(original).hostname;
    } catch {
      assert.equal(download.refused, "host", `${JSON.stringify(original)}: the browser refuses its host`);
    }
    if (download.refused === "host") {
      assert.ok(download.reason.length > 0, `${JSON.stringify(original)}: no reason`);
      continue;
    }
    assert.equal(download.refused, null, JSON.stringify(original));
    assert.equal(hostOf(download.address), browserHost, JSON.stringify(original));
    assertBrowserHost(download.address, JSON.stringify(original));
  }
});

test("a host no browser would reach is refused with its reason", () => {
  const cases = [
    ["a label of 64 letters", `http://${"a".repeat(64)}.com/a.zip`],
    ["a label beyond ASCII longer than 63 bytes in Punycode",
      `http://${Array.from({ length: 30 }, (_, i) => String.fromCodePoint(0x4e00 + 37 * i)).join("")}.cn/a.zip`],
    ["a host of more than 253 bytes", `http://${Array(60).fill("abcd").join(".")}.com/a.zip`],
  ];
  for (const [what, original] of cases) {
    for (const address of [utf8(original), thunder(utf8(original)), flashget(utf8(original))]) {
      const download = downloadOf(address);
      assert.equal(download.refused, "host", `${what} (${hex(address).slice(0, 40)})`);
      assert.equal(typeof download.reason, "string");
      assert.ok(download.reason.length > 0, `${what}: no reason`);
      assert.equal(download.address, "", what);
    }
  }
  assert.equal(downloadOf("http://host/a.zip").reason, "", "a reason where nothing is refused");
});

test("a link whose decoded bytes hold a NUL is refused, its address being cut", () => {
  const originals = ["http://host/a.zip\0.exe", "http://host/\0", "\0http://host/a.zip"];
  for (const original of originals) {
    for (const link of [thunder(bytes(original)), flashget(bytes(original)), qqdl(bytes(original))]) {
      const download = downloadOf(link);
      assert.equal(download.refused, "nul", hex(link));
      assert.equal(download.address, "", hex(link));
      assert.doesNotMatch(download.shown, /[\0-\x1f]/, hex(link));
    }
  }
  assert.equal(downloadOf(qqdl(bytes("http://host/a.zip"))).refused, null);
});

test("what is shown of an address holds no control: each is written as its code", () => {
  const cases = [
    ["a line feed", "http://host/a\nSent 3 originals..zip", "http://host/a\\x0ASent 3 originals..zip"],
    ["escape, a terminal's title", "http://host/\x1B]0;x\x07.zip", "http://host/\\x1B]0;x\\x07.zip"],
    ["right-to-left override", "http://host/report\u202Eexe.zip", "http://host/report\\u202Eexe.zip"],
  ];
  for (const [what, original, shown] of cases) {
    for (const address of [utf8(original), thunder(utf8(original)), original]) {
      const download = downloadOf(address);
      assert.equal(download.shown, shown, what);
      assert.match(download.address, /^[\x21-\x7e]+$/, what);
    }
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
    // "\\" is left out: it reads as "/" in a path, as browsers read it.
    const original = Buffer.concat([Buffer.from("http://host/"), Buffer.from(path.filter((byte) => byte !== 0x25 && byte !== 0x23 && byte !== 0x3f && byte !== 0x5c))]);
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
