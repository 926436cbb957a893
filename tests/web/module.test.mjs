// The npm package's linkconv.js in Node: the four forms, text and code pages,
// errors, and addresses of every size.
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

import { flashget, hex, packageUrl, qqdl, thunder } from "./support.mjs";

const { convertLines, convertLink, convertText, FORMS, version, visibleText } = await import(packageUrl);

const latin1 = (text) => Uint8Array.from(Buffer.from(text, "latin1"));
const gbk = (...codes) => Uint8Array.from(codes);

function checkForms(what, address, original, codePage = 936) {
  const expected = { original, thunder: thunder(original), flashget: flashget(original), qqdl: qqdl(original) };
  for (const form of FORMS) {
    const actual = convertLink(address, form, codePage);
    assert.equal(actual.constructor, Uint8Array, `${what}, ${form}: result type`);
    assert.equal(hex(actual), hex(expected[form]), `${what}: ${form} of ${hex(address)} under ${codePage}`);
  }
}

test("each address gives its original and the three links", () => {
  const server = latin1("http://server/file.zip");
  const cases = [
    ["an http address", server, server],
    ["its Thunder link", latin1("thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo="), server],
    ["its FlashGet link", latin1("Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&1926"), server],
    ["its Xuanfeng link", latin1("qqdl://aHR0cDovL3NlcnZlci9maWxlLnppcA=="), server],
    ["a Thunder scheme in capitals", latin1("THUNDER://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo="), server],
    ["a FlashGet link without its &1926", latin1("flashget://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd"), server],
    ["a FlashGet link with another & suffix", latin1("FLASHGET://W0ZMQVNIR0VUXWh0dHA6Ly9zZXJ2ZXIvZmlsZS56aXBbRkxBU0hHRVRd&x"), server],
    ["text with no scheme", latin1("abc"), latin1("abc")],
    ["'://' at the start is no scheme", latin1("://abc"), latin1("://abc")],
    ["a leading space hides the scheme", latin1(" qqdl://YWJj"), latin1(" qqdl://YWJj")],
    ["GBK bytes pass as they are", gbk(0xc0, 0xfd, 0xd7, 0xd3), gbk(0xc0, 0xfd, 0xd7, 0xd3)],
    ["a Thunder payload without AA/ZZ loses two bytes at each end", latin1("thunder://YWJjZGVm"), latin1("cd")],
    ["a FlashGet payload without markers stays whole", latin1("flashget://YWJj"), latin1("abc")],
    ["a payload cut by a decoded NUL", latin1("qqdl://YQBi"), latin1("a")],
    ["CR LF between groups is skipped", latin1("qqdl://YWJj\r\nYWJj"), latin1("abcabc")],
  ];
  for (const [what, address, original] of cases) checkForms(what, address, original);
});

test("empty originals", () => {
  for (const form of FORMS) assert.deepEqual(convertLink(new Uint8Array(), form), new Uint8Array(), `empty address, ${form}`);
  const fromBareScheme = FORMS.map((form) => Buffer.from(convertLink(latin1("thunder://"), form)).toString("latin1"));
  assert.deepEqual(fromBareScheme, ["", "", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=&1926", ""]);
});

test("a search never matches on the second byte of a double-byte character", () => {
  // The payload decodes to B0 "[FLASHGET]abc[FLASHGET]": under 936 the first
  // "[" is the second byte of a character, so the first marker found is the
  // closing one.
  const payload = Buffer.concat([Buffer.from([0xb0]), Buffer.from("[FLASHGET]abc[FLASHGET]")]).toString("base64");
  const link = latin1(`flashget://${payload}`);
  assert.equal(hex(convertLink(link, "original", 936)), "");
  assert.equal(Buffer.from(convertLink(link, "original", 1252)).toString("latin1"), "abc");
});

test("every form of a link made from an address gives that address back", () => {
  const addresses = ["http://例子/文件.zip", "ftp://host/a b/c.iso?x=1&y=2", "x", "€ ä \u{1F600}", "\r\n=&[FLASHGET]"];
  for (const codePage of [936, 1252, 65001])
    for (const address of addresses)
      for (const form of FORMS) {
        const link = convertText(address, form, { codePage }).text;
        assert.equal(convertText(link, "original", { codePage }).text, address, `${form} of ${address} under ${codePage}`);
      }
});

test("text becomes the code page's bytes, and decoded bytes become text", () => {
  const cases = [
    // what, address, code page, form, expected text, the codes of the notes expected
    ["Chinese under 936 gives GBK bytes", "http://例子/文件.zip", 936, "thunder", "thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa", []],
    ["the euro sign is 0x80 under 936", "€", 936, "qqdl", qqdl(gbk(0x80)).toString(), []],
    ["the euro sign is 0x80 under 1252", "€", 1252, "qqdl", qqdl(gbk(0x80)).toString(), []],
    ["U+E000 is the user-defined code AAA1 under 936", "\ue000", 936, "qqdl", qqdl(gbk(0xaa, 0xa1)).toString(), []],
    ["U+E4C6 is the user-defined code A140 under 936", "\ue4c6", 936, "qqdl", qqdl(gbk(0xa1, 0x40)).toString(), []],
    ["an emoji under 936 keeps the UTF-8 of the whole address", "http://€/😀", 936, "qqdl", qqdl(Buffer.from("http://€/😀")).toString(), ["unrepresentable"]],
    ["a character 1252 lacks keeps the UTF-8 bytes", "ā", 1252, "qqdl", qqdl(Buffer.from("ā")).toString(), ["unrepresentable"]],
    ["UTF-8 under 65001", "ā例", 65001, "qqdl", qqdl(Buffer.from("ā例")).toString(), []],
    ["a lone U+DCB0 stands for the byte B0", "a\udcb0", 936, "qqdl", qqdl(gbk(0x61, 0xb0)).toString(), []],
    ["another lone surrogate is kept in UTF-8's pattern", "a\ud800", 65001, "qqdl", qqdl(gbk(0x61, 0xed, 0xa0, 0x80)).toString(), ["unrepresentable"]],
    ["a decoded GBK address is shown as text", qqdl(gbk(0xc0, 0xfd, 0x80)).toString(), 936, "original", "例€", []],
    ["a decoded UTF-8 address is shown as UTF-8", qqdl(Buffer.from("例子")).toString(), 936, "original", "例子", ["utf8"]],
    ["a decoded 1252 address is shown as text", qqdl(gbk(0xe4, 0x80)).toString(), 1252, "original", "ä€", []],
    ["a lead byte at the end is kept as U+DCxx", qqdl(gbk(0x61, 0xc0)).toString(), 936, "original", "a\udcc0", ["undecodable"]],
    ["a lead byte before an invalid trail byte", qqdl(gbk(0xc0, 0x7f, 0xc0, 0xfd)).toString(), 936, "original", "\udcc0\x7f例", ["undecodable", "controls"]],
    ["GBK bytes that are valid UTF-8 too read as GBK", qqdl(gbk(0xcd, 0xbc, 0xc6, 0xac)).toString(), 936, "original", "图片", []],
    ["a byte order mark is no part of the address", "\ufeffqqdl://YWJj", 936, "original", "abc", []],
    ["nor of one to encode", "\ufeff例", 936, "qqdl", qqdl(gbk(0xc0, 0xfd)).toString(), []],
    ["a Thunder link without AA...ZZ is noted", "thunder://YWJjZGVm", 936, "original", "cd", ["thunderUnwrapped"]],
    ["a Thunder link that lost its \"=\" padding is no flaw", "thunder://QUFodHRwOi8vc2VydmVyL2ZpbGUuemlwWlo", 936, "original", "http://server/file.zip", []],
    ["nor is a FlashGet one", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0&1926", 936, "original", "abc", []],
    ["a right-to-left override is noted, not removed", qqdl(Buffer.from("\u202eexe.txt")).toString(), 936, "original", "\u202eexe.txt", ["utf8", "controls"]],
    ["bytes that are not UTF-8 under 65001", qqdl(gbk(0xc0, 0x61, 0xe4, 0xbe, 0x8b)).toString(), 65001, "original", "\udcc0a例", ["undecodable"]],
    ["an original typed as text is echoed as typed", "http://例子/😀", 936, "original", "http://例子/😀", ["unrepresentable"]],
    ["a character outside base64 is noted with what follows from it", "qqdl://YW*Jj", 936, "original", "a`\t\udc8c", ["foreignCharacters", "undecodable", "controls"]],
    ["a NUL byte ends the address, in every form", qqdl(latin1("ab\0cd")).toString(), 936, "thunder", thunder(latin1("ab")).toString(), ["cutAtNul"]],
    ["a FlashGet link without its markers", `Flashget://${Buffer.from("abc").toString("base64")}`, 936, "original", "abc", ["flashGetUnmarked"]],
    ["a control typed in a plain address is noted", "http://a\u0007b", 936, "original", "http://a\u0007b", ["controls"]],
    ["a C1 control typed under 1252", "http://a/\u0081", 1252, "original", "http://a/\u0081", ["controls"]],
    ["CR and LF are line breaks, not controls", "a\rb\nc", 936, "original", "a\rb\nc", []],
    ["nor when decoded", qqdl(latin1("http://a\r\nb")).toString(), 936, "original", "http://a\r\nb", []],
    ["DEL in a decoded ASCII address", qqdl(latin1("http://a/b\x7f")).toString(), 936, "original", "http://a/b\x7f", ["controls"]],
    ["a C1 control decoded from UTF-8", qqdl(Buffer.from("例\u0085")).toString(), 65001, "original", "例\u0085", ["controls"]],
    ["a bidirectional isolate far into the address", qqdl(Buffer.from("http://例子/abcdefgh\u2066.zip")).toString(), 65001, "original", "http://例子/abcdefgh\u2066.zip", ["controls"]],
    ["the neighbours of the controls are none", qqdl(Buffer.from("http://例子/\u00a0\u2027\u206a\u007e\u0020\u061b\u061d\u200d\u2010abcdefgh")).toString(), 65001, "original",
      "http://例子/\u00a0\u2027\u206a\u007e\u0020\u061b\u061d\u200d\u2010abcdefgh", []],
    ...["\u2028", "\u2029", "\u061c", "\u200e", "\u200f"].map((control) =>
      [`U+${control.charCodeAt(0).toString(16)} in the first steps of eight`, qqdl(Buffer.from(`http://例子/${control}abcdefgh.zip`)).toString(), 65001, "original",
        `http://例子/${control}abcdefgh.zip`, ["controls"]]),
    ["an HTML payload is plain text", qqdl(Buffer.from("<img src=x onerror=alert(1)>")).toString(), 936, "original", "<img src=x onerror=alert(1)>", []],
  ];
  for (const [what, address, codePage, form, expected, noteCodes] of cases) {
    const result = convertText(address, form, { codePage });
    assert.equal(result.text, expected, what);
    assert.deepEqual(result.noteCodes, noteCodes, `${what}: notes ${JSON.stringify(result.notes)}`);
    assert.equal(result.notes.length, noteCodes.length, what);
    for (const note of result.notes.filter((n) => !/^the (link|address holds|Thunder|FlashGet)/.test(n)))
      assert.match(note, new RegExp(`code page ${codePage}`), what);
  }
});

test("convertLines gives each line what convertText gives it", () => {
  const batches = [
    [
      "",
      "http://例子/文件.zip",
      "\ufeffqqdl://YWJj",
      "\ufeff例",
      "a\u0007b",
      "a\rb\nc",
      "qqdl://YW*Jj",
      qqdl(gbk(0xc0, 0x7f, 0xc0, 0xfd)).toString(),
      qqdl(Buffer.from("例子")).toString(),
      qqdl(latin1("ab\0cd")).toString(),
      "thunder://",
      "thunder://YWJjZGVm",
      `Flashget://${Buffer.from("abc").toString("base64")}&1926`,
      "http://€/😀",
      "😀",
      "ā",
      `http://example.com/${"长".repeat(3000)}`,
    ],
    ["a\ud83d", "\ude00b"], // a surrogate pair split between two lines
    ["a\udcb0", "b", "c\ud800"], // lone surrogates
    [],
  ];
  for (const lines of batches)
    for (const codePage of [936, 65001, 1252])
      for (const form of FORMS) {
        const { texts, noteCodes } = convertLines(lines, form, { codePage });
        assert.equal(texts.length, lines.length);
        lines.forEach((line, i) => {
          const one = convertText(line, form, { codePage });
          const what = `${JSON.stringify(line).slice(0, 40)} as ${form} under ${codePage}`;
          assert.equal(texts[i], one.text, what);
          assert.deepEqual(noteCodes[i], one.noteCodes, what);
          assert.ok(Object.isFrozen(noteCodes[i]), what);
        });
      }
});

test("convertLines takes an array of strings and the options convertText takes", () => {
  assert.throws(() => convertLines("abc", "qqdl"), TypeError);
  assert.throws(() => convertLines(["a", 1], "qqdl"), TypeError);
  assert.throws(() => convertLines(["a"], "qqdl", null), TypeError);
  assert.throws(() => convertLines(["a"], "base64"), RangeError);
  assert.throws(() => convertLines(["a"], "qqdl", { codePage: 12345 }), RangeError);
  assert.deepEqual(convertLines(["例"], "qqdl", { codePage: null }).texts, [qqdl(gbk(0xc0, 0xfd)).toString()]);
});

test("bytes shown as U+DCxx go back to the same bytes", () => {
  const bytes = gbk(0x68, 0xc0, 0xfd, 0xff, 0xc0, 0x7f, 0x81);
  for (const codePage of [936, 65001]) {
    const shown = convertText(Buffer.from(qqdl(bytes)).toString(), "original", { codePage }).text;
    assert.equal(convertText(shown, "qqdl", { codePage }).text, qqdl(bytes).toString(), `under ${codePage}: ${JSON.stringify(shown)}`);
  }
});

test("visibleText writes each control as its code and leaves any other text as it is", () => {
  const cases = [
    ["C0: escape, a terminal's title", "a\x1B]0;x\x07b", "a\\x1B]0;x\\x07b"],
    ["NUL and the first and last C0", "\0\x01\x1F", "\\x00\\x01\\x1F"],
    ["a line feed and a carriage return", "a.zip\nSent 3 originals.\r", "a.zip\\x0ASent 3 originals.\\x0D"],
    ["a tab", "a\tb", "a\\x09b"],
    ["DEL", "a\x7Fb", "a\\x7Fb"],
    ["C1: the first, NEL, the last", "\x80\x85\x9F", "\\u0080\\u0085\\u009F"],
    ["the line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"],
    ["right-to-left override", "report\u202Eexe.zip", "report\\u202Eexe.zip"],
    ["the Arabic letter mark and the other bidirectional controls", "\u061C\u200E\u200F\u202A\u2066\u2069", "\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069"],
    ["plain Chinese", "下载：死神 第1集.rmvb", "下载：死神 第1集.rmvb"],
    ["a space, a backslash and what is next to the controls", " \\x0A ~\xA0\u2027\u202F\u2065\u206A\u{1F600}", " \\x0A ~\xA0\u2027\u202F\u2065\u206A\u{1F600}"],
    ["nothing", "", ""],
    ["lone surrogates, as convertText gives undecodable bytes", "a\uD800b\uDCC0\x7F\uDCFF", "a\uD800b\uDCC0\\x7F\uDCFF"],
  ];
  for (const [what, text, shown] of cases) assert.equal(visibleText(text), shown, what);
  assert.equal(visibleText("\u202E".repeat(1 << 20)), "\\u202E".repeat(1 << 20), "a long text");
  for (const value of [undefined, 42, latin1("a")]) assert.throws(() => visibleText(value), TypeError);
});

test("the default code page is 936", () => {
  assert.equal(convertText("例", "qqdl").text, qqdl(gbk(0xc0, 0xfd)).toString());
  assert.equal(hex(convertLink(latin1(`flashget://${Buffer.from([0xb0, ...Buffer.from("[FLASHGET]a[FLASHGET]")]).toString("base64")}`), "original")), "");
});

test("bad arguments throw the errors they should", () => {
  const address = latin1("abc");
  const cases = [
    ["a string address to convertLink", () => convertLink("abc", "qqdl"), TypeError],
    ["an array address to convertLink", () => convertLink([97], "qqdl"), TypeError],
    ["a byte address to convertText", () => convertText(address, "qqdl"), TypeError],
    ["a form that is a number", () => convertLink(address, 1), TypeError],
    ["no form", () => convertLink(address), TypeError],
    ["an unknown form", () => convertLink(address, "thunderx"), RangeError],
    ["a form in capitals", () => convertText("abc", "QQDL"), RangeError],
    ["a code page as a string", () => convertLink(address, "qqdl", "936"), TypeError],
    ["an unknown code page", () => convertLink(address, "qqdl", 932), RangeError],
    ["an unknown code page for text", () => convertText("abc", "qqdl", { codePage: 1 }), RangeError],
    ["options that are not an object", () => convertText("abc", "qqdl", 936), TypeError],
  ];
  for (const [what, call, error] of cases) assert.throws(call, error, what);
});

test("a Uint8Array of any realm is an address, and nothing else is", () => {
  const otherRealm = vm.createContext({});
  const accepted = [
    ["a Uint8Array of another realm", vm.runInContext("new Uint8Array([97, 98, 99])", otherRealm)],
    ["a view into the middle of another realm's buffer", vm.runInContext("new Uint8Array([0, 97, 98, 99, 0]).subarray(1, 4)", otherRealm)],
    ["a Buffer", Buffer.from("abc")],
    ["a Uint8Array of this realm", latin1("abc")],
  ];
  for (const [what, address] of accepted) assert.equal(Buffer.from(convertLink(address, "qqdl")).toString(), "qqdl://YWJj", what);
  const rejected = [
    ["a Uint8ClampedArray of another realm", vm.runInContext("new Uint8ClampedArray([97])", otherRealm), /Uint8ClampedArray/],
    ["an Int8Array", new Int8Array([97]), /Int8Array/],
    ["a DataView", new DataView(new ArrayBuffer(1)), /DataView/],
    ["an ArrayBuffer", new ArrayBuffer(1), /ArrayBuffer/],
    ["an object that calls itself Uint8Array", { [Symbol.toStringTag]: "Uint8Array", length: 1, 0: 97 }, /Uint8Array, not/],
    ["a DataView that calls itself Uint8Array", Object.defineProperty(new DataView(new ArrayBuffer(1)), Symbol.toStringTag, { value: "Uint8Array" }), /Uint8Array, not/],
    ["null", null, /not null/],
    ["a string", "abc", /not string/],
  ];
  for (const [what, address, message] of rejected) {
    assert.throws(() => convertLink(address, "qqdl"), (error) => error instanceof TypeError && /address must be a Uint8Array/.test(error.message) && message.test(error.message), what);
  }
});

test("codePage null is the default, as a missing one is", () => {
  const link = latin1(`flashget://${Buffer.from([0xb0, ...Buffer.from("[FLASHGET]a[FLASHGET]")]).toString("base64")}`);
  const defaults = (codePage) => [hex(convertLink(link, "original", codePage)), convertText("例", "qqdl", { codePage }).text];
  assert.deepEqual(defaults(null), defaults(undefined));
  assert.deepEqual(defaults(null), defaults(936));
  assert.notDeepEqual(defaults(null), defaults(1252));
});

test("every code page that linkconv accepts is accepted", () => {
  const codePages = [437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 936, 20866, 21866, 28603, 28605, 65001];
  for (let page = 1250; page <= 1258; page++) codePages.push(page);
  for (let page = 28591; page <= 28599; page++) codePages.push(page);
  for (const codePage of codePages) {
    assert.equal(Buffer.from(convertLink(latin1("abc"), "qqdl", codePage)).toString(), "qqdl://YWJj", `${codePage}`);
    assert.equal(convertText("abc", "qqdl", { codePage }).text, "qqdl://YWJj", `${codePage}`);
  }
});

test("the package describes itself", () => {
  const manifest = JSON.parse(readFileSync(new URL("package.json", packageUrl), "utf8"));
  assert.equal(manifest.name, "linkconv");
  assert.equal(manifest.type, "module");
  assert.equal(version, manifest.version);
  const header = readFileSync(new URL("../../build/linux/generated/version.h", import.meta.url), "utf8");
  assert.match(header, new RegExp(`LINKCONV_VERSION_TEXT "${version.replace(/\./g, "\\.")}"`));
  assert.deepEqual(FORMS, ["original", "thunder", "flashget", "qqdl"]);
  assert.ok(Object.isFrozen(FORMS));
});

test("a 64 MB address converts, and the next call still works", () => {
  const size = 64 << 20;
  const address = new Uint8Array(size).fill(0x61);
  const link = convertLink(address, "qqdl");
  assert.equal(link.length, "qqdl://".length + Math.ceil(size / 3) * 4);
  assert.equal(Buffer.from(link.subarray(0, 11)).toString(), "qqdl://YWFh");
  const back = convertLink(link, "original");
  assert.ok(back.length === size && back.every((byte) => byte === 0x61), "the 64 MB address back from its link");
  assert.equal(Buffer.from(convertLink(latin1("abc"), "thunder")).toString(), "thunder://QUFhYmNaWg==");
});

function withStart(size, byte, start) {
  const bytes = new Uint8Array(size).fill(byte);
  bytes.set(latin1(start));
  return bytes;
}

test("an address too large for the memory throws RangeError, and the module keeps working", () => {
  const cases = [
    // The address and its result cannot both be held.
    ["an address of 600 MB", withStart(600 << 20, 0x61, "abc"), "qqdl"],
    // Both fit, but the decoded payload, kept apart to be made into a link, does not:
    // memory runs out inside the conversion.
    ["a Thunder link of 400 MB", withStart(400 << 20, 0x41, "thunder://"), "flashget"],
  ];
  for (const [what, address, form] of cases) {
    assert.throws(() => convertLink(address, form), RangeError, what);
    assert.equal(Buffer.from(convertLink(latin1("qqdl://YWJj"), "flashget")).toString(), flashget(latin1("abc")).toString(), `after ${what}`);
  }
});

test("memory is given back after each large call: many in a row, each near half the memory, all convert", () => {
  const text = `http://example.com/${"例".repeat(40 << 20)}`; // 120 MB of UTF-8, 80 MB of GBK
  const bytes = new Uint8Array(160 << 20).fill(0x61);
  for (let round = 0; round < 4; round++) {
    const link = convertText(text, "qqdl").text;
    assert.equal(link.length, "qqdl://".length + Math.ceil((18 + 2 * (40 << 20)) / 3) * 4, `round ${round}: text`);
    assert.equal(convertLink(bytes, "thunder").length, "thunder://".length + Math.ceil(((160 << 20) + 4) / 3) * 4, `round ${round}: bytes`);
  }
  assert.equal(convertText("qqdl://YWJj", "original").text, "abc");
});

test("results are the caller's: changing one changes no other, and a transferred block is not reused", () => {
  const first = convertLink(latin1("abc"), "qqdl");
  const second = convertLink(latin1("abd"), "qqdl");
  first.fill(0);
  assert.equal(Buffer.from(second).toString(), "qqdl://YWJk");
  structuredClone(second.buffer, { transfer: [second.buffer] });
  assert.equal(second.length, 0, "the block was transferred away");
  assert.equal(Buffer.from(convertLink(latin1("abc"), "qqdl")).toString(), "qqdl://YWJj");
});
