// convertLink and convertText in Node against plain JavaScript doing the same
// work with Buffer's base64: on 120-byte ASCII addresses (and links of
// 16,000-byte ones), and on 20,000
// Chinese addresses in UTF-8 (65001) and GBK (936). Plain JavaScript has no
// GBK encoder; its reference is a table made once from TextDecoder("gbk").
// Also what a downloader is handed (downloadOf) against decoding alone, and
// against listing 10,000 links. Prints each rate and its ratio to the
// reference measured in the same run.
//
//   node bench/web/node_bench.mjs build/web/package/linkconv.js
import { Buffer } from "node:buffer";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const { convertLines, convertLink, convertText, downloadOf } = await import(pathToFileURL(resolve(process.argv[2])).href);

const Count = 100_000;
const ChineseCount = 20_000;
const Rounds = 7;

// Addresses of 110 to 130 characters, all different.
const addresses = Array.from({ length: Count }, (_, i) => {
  const path = `/pub/mirror-${i % 97}/releases/${i}/`.padEnd(60 + (i % 21), "x");
  return `http://download-${i}.example.com${path}file-${i}.zip`.slice(0, 110 + (i % 21));
});
const addressBytes = addresses.map((a) => Uint8Array.from(Buffer.from(a)));
const links = addresses.map((a) => "thunder://" + Buffer.from("AA" + a + "ZZ").toString("base64"));
const linkBytes = links.map((l) => Uint8Array.from(Buffer.from(l)));
const payloads = links.map((l) => l.slice("thunder://".length));

// Links of 16,000-byte addresses, where the decoding's speed counts and the
// call's cost does not.
const LongCount = 100;
const longLinks = Array.from({ length: LongCount }, (_, i) => "thunder://" + Buffer.from("AA" + addresses[i].repeat(130).slice(0, 16_000) + "ZZ").toString("base64"));
const longLinkBytes = longLinks.map((l) => Uint8Array.from(Buffer.from(l)));
const longPayloads = longLinks.map((l) => l.slice("thunder://".length));

// Chinese addresses of 30 to 80 characters, all different, of GB2312's
// characters, which every one of the code pages holds.
const gbkDecoder = new TextDecoder("gbk");
const hanzi = gbkDecoder.decode(Uint8Array.from({ length: 2 * 3000 }, (_, i) => (i % 2 ? 0xa1 + ((i >> 1) % 94) : 0xb0 + ((i >> 1) % 39))));
const words = Array.from({ length: 500 }, (_, i) => hanzi.slice((i * 7) % 2990, ((i * 7) % 2990) + 2 + (i % 4)));
const chinese = Array.from({ length: ChineseCount }, (_, i) => {
  const word = (k) => words[(i * 31 + k * 17) % words.length];
  return `http://${word(1)}.example.cn/${word(2)}/${word(3)}${word(4)}/第${i}集 ${word(5)}${word(6)}.mp4`;
});

// The GBK bytes of each character, for plain JavaScript's encoder.
const gbkBytesOf = new Map();
for (let lead = 0x81; lead <= 0xfe; lead++)
  for (let trail = 0x40; trail <= 0xfe; trail++) {
    const character = gbkDecoder.decode(Uint8Array.of(lead, trail));
    if (character.length === 1 && character !== "\ufffd" && !gbkBytesOf.has(character)) gbkBytesOf.set(character, [lead, trail]);
  }
const gbkScratch = new Uint8Array(4096);
function gbkBuffer(text) {
  let size = 0;
  for (const character of text) {
    const code = character.charCodeAt(0);
    if (code < 0x80) gbkScratch[size++] = code;
    else for (const byte of gbkBytesOf.get(character)) gbkScratch[size++] = byte;
  }
  return Buffer.from(gbkScratch.subarray(0, size));
}
const AA = Buffer.from("AA");
const ZZ = Buffer.from("ZZ");
const thunderOf = (bytes) => "thunder://" + Buffer.concat([AA, bytes, ZZ]).toString("base64");
const chineseLinks = {
  65001: chinese.map((s) => thunderOf(Buffer.from(s))),
  936: chinese.map((s) => thunderOf(gbkBuffer(s))),
};

// The least that decoding a link in any WebAssembly module costs, as
// convertLink returns it: the link copied into the module's memory, a call,
// and the address's bytes copied out into a block shared by small results. The
// module here has one page of memory and one function, which decodes nothing
// and returns its second argument.
const ascii = (text) => [text.length, ...Buffer.from(text)];
const copying = new WebAssembly.Instance(
  new WebAssembly.Module(
    Uint8Array.of(
      ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00], // "\0asm", version 1
      ...[0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f], // one type: (i32, i32) -> i32
      ...[0x03, 0x02, 0x01, 0x00], // one function of that type
      ...[0x05, 0x03, 0x01, 0x00, 0x01], // one memory of one page
      ...[0x07, 0x11, 0x02, ...ascii("memory"), 0x02, 0x00, ...ascii("pass"), 0x00, 0x00], // their exports
      ...[0x0a, 0x06, 0x01, 0x04, 0x00, 0x20, 0x01, 0x0b], // the function's body: local.get 1
    ),
  ),
).exports;
const copyingMemory = new Uint8Array(copying.memory.buffer);
const CopiedOut = 4096;
const copiedOutViews = [];
let copyPool = new Uint8Array(0);
let copyPoolUsed = 0;
function copyThroughWasm(link, size) {
  copyingMemory.set(link, 0);
  const copied = copying.pass(0, size);
  if (copyPool.byteLength - copyPoolUsed < copied) {
    copyPool = new Uint8Array(65536);
    copyPoolUsed = 0;
  }
  copyPool.set((copiedOutViews[copied] ??= copyingMemory.subarray(CopiedOut, CopiedOut + copied)), copyPoolUsed);
  const result = new Uint8Array(copyPool.buffer, copyPoolUsed, copied);
  copyPoolUsed += (copied + 7) & ~7;
  return result;
}

// Seconds for one round of `convert` over every address.
function roundTime(convert, count = Count) {
  let sink = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) sink += convert(i).length;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (sink === 0) throw new Error("nothing converted");
  return seconds;
}

// The best rates of several rounds, in conversions per second. The rounds of
// the two alternate, so that a slow spell of the machine hits both alike.
function rates(convert, reference, count) {
  const best = [Infinity, Infinity];
  roundTime(convert, count); // warm-up
  roundTime(reference, count);
  for (let round = 0; round < Rounds; round++)
    [convert, reference].forEach((f, i) => (best[i] = Math.min(best[i], roundTime(f, count))));
  return best.map((seconds) => count / seconds);
}

// How a browser's plain JavaScript decodes a Thunder link's payload: atob,
// then each character's code into a Uint8Array, less the "AA" and "ZZ".
function decodeWithAtob(payload) {
  const binary = atob(payload);
  const bytes = new Uint8Array(Math.max(0, binary.length - 4));
  for (let i = 0; i < bytes.length; i++) bytes[i] = binary.charCodeAt(i + 2);
  return bytes;
}

const rows = [
  [
    "make Thunder links from 110-130-byte addresses",
    ["convertLink(bytes, 'thunder')", (i) => convertLink(addressBytes[i], "thunder")],
    ['"thunder://" + Buffer.from("AA" + s + "ZZ").toString("base64")', (i) => "thunder://" + Buffer.from("AA" + addresses[i] + "ZZ").toString("base64")],
  ],
  [
    "decode Thunder links",
    ["convertLink(linkBytes, 'original')", (i) => convertLink(linkBytes[i], "original")],
    ["atob(payload) copied into a Uint8Array", (i) => decodeWithAtob(payloads[i])],
  ],
  [
    "decode Thunder links of 16,000-byte addresses",
    ["convertLink(linkBytes, 'original')", (i) => convertLink(longLinkBytes[i], "original")],
    ["atob(payload) copied into a Uint8Array", (i) => decodeWithAtob(longPayloads[i])],
    LongCount,
  ],
  [
    "copy Thunder links into WebAssembly memory and as many bytes as their addresses out, decoding nothing",
    ["copy in, an empty call, copy out", (i) => copyThroughWasm(linkBytes[i], addressBytes[i].length)],
    ['Buffer.from(payload, "base64")', (i) => Buffer.from(payloads[i], "base64")],
  ],
  [
    "make Thunder links, strings in and out",
    ["convertText(s, 'thunder').text", (i) => convertText(addresses[i], "thunder").text],
    ['"thunder://" + Buffer.from("AA" + s + "ZZ").toString("base64")', (i) => "thunder://" + Buffer.from("AA" + addresses[i] + "ZZ").toString("base64")],
  ],
  [
    "Chinese addresses in UTF-8 to Thunder links, strings in and out",
    ["convertText(s, 'thunder', {codePage: 65001}).text", (i) => convertText(chinese[i], "thunder", { codePage: 65001 }).text],
    ['"thunder://" + Buffer.concat([AA, Buffer.from(s), ZZ]).toString("base64")', (i) => thunderOf(Buffer.from(chinese[i]))],
    ChineseCount,
  ],
  [
    "Thunder links of UTF-8 Chinese addresses to the addresses",
    ["convertText(link, 'original', {codePage: 65001}).text", (i) => convertText(chineseLinks[65001][i], "original", { codePage: 65001 }).text],
    ['Buffer.from(link.slice(10), "base64").subarray(2, -2).toString()', (i) => Buffer.from(chineseLinks[65001][i].slice(10), "base64").subarray(2, -2).toString()],
    ChineseCount,
  ],
  [
    "Chinese addresses in GBK to Thunder links, strings in and out",
    ["convertText(s, 'thunder', {codePage: 936}).text", (i) => convertText(chinese[i], "thunder", { codePage: 936 }).text],
    ['"thunder://" + Buffer.concat([AA, gbkBuffer(s), ZZ]).toString("base64")', (i) => thunderOf(gbkBuffer(chinese[i]))],
    ChineseCount,
  ],
  [
    "Thunder links of GBK Chinese addresses to the addresses",
    ["convertText(link, 'original', {codePage: 936}).text", (i) => convertText(chineseLinks[936][i], "original", { codePage: 936 }).text],
    ['gbkDecoder.decode(Buffer.from(link.slice(10), "base64").subarray(2, -2))', (i) => gbkDecoder.decode(Buffer.from(chineseLinks[936][i].slice(10), "base64").subarray(2, -2))],
    ChineseCount,
  ],
  [
    "what a downloader is handed for Thunder links of GBK Chinese addresses, against their decoding alone",
    ["downloadOf(link).address", (i) => downloadOf(chineseLinks[936][i]).address],
    ["convertText(link, 'original', {codePage: 936}).text", (i) => convertText(chineseLinks[936][i], "original", { codePage: 936 }).text],
    ChineseCount,
  ],
  [
    "a list of 10,000 of those links with what a downloader is handed for each, against the list alone",
    ["convertLines(links, 'original') and downloadOf(link) for each", () => listWithDownloads(true)],
    ["convertLines(links, 'original')", () => listWithDownloads(false)],
    1,
  ],
];

// The originals of 10,000 links in one call, as a page's list of links
// shows them, and with `downloads` also what a downloader is handed for each.
const listed = chineseLinks[936].slice(0, 10_000);
function listWithDownloads(downloads) {
  const { texts } = convertLines(listed, "original");
  if (downloads) for (const link of listed) downloadOf(link);
  return texts;
}

// The references must give what the module gives.
for (const codePage of [65001, 936])
  for (let i = 0; i < ChineseCount; i += 997) {
    const link = convertText(chinese[i], "thunder", { codePage }).text;
    if (link !== chineseLinks[codePage][i] || convertText(link, "original", { codePage }).text !== chinese[i])
      throw new Error(`the module and the reference differ on ${chinese[i]} in code page ${codePage}`);
  }

console.log(`Node ${process.version}, ${Count} conversions a round (Chinese: ${ChineseCount}), best of ${Rounds} alternating rounds`);
for (const [what, [name, convert], [referenceName, reference], count = Count] of rows) {
  const [measured, referenceRate] = rates(convert, reference, count);
  console.log(`${what}:\n  ${name}: ${(measured / 1e6).toFixed(2)} M/s\n  ${referenceName}: ${(referenceRate / 1e6).toFixed(2)} M/s\n  ratio ${(measured / referenceRate).toFixed(2)}x`);
}
