// The WebAssembly build against the native linkconv, byte for byte: random
// byte strings and damaged links, every form, under code pages 936 and 1252.
// Long links damaged near the places where the decoder's vector steps begin
// and end check its fast loop, which the native build does not run.
// The seed is printed; SEED=n runs the same cases again.
import assert from "node:assert/strict";
import { Buffer } from "node:buffer";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { LINKS, hex, linkconvPath, packageUrl, randomSource } from "./support.mjs";

const { convertLink, FORMS } = await import(packageUrl);

const seed = Number(process.env.SEED ?? Date.now() % 1e9);
const CasesOfEachKind = 3000;
const LongLinksOfEachKind = 300;

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const PIECES = ["=", "==", "\r", "\n", "\r\n", "&", "&1926", "[FLASHGET]", "[", "://", "-", "_", " ", "AA", "ZZ"];

function randomByte(random) {
  const kind = random.below(10);
  if (kind < 4) return ALPHABET.charCodeAt(random.below(64));
  if (kind < 7) return 0x81 + random.below(0x7e); // a lead byte of 936
  return 1 + random.below(255);
}

function randomBytes(random, maxLength) {
  const bytes = [];
  const length = random.below(maxLength + 1);
  while (bytes.length < length) {
    if (random.below(6) === 0) bytes.push(...Buffer.from(random.pick(PIECES), "latin1"));
    else bytes.push(randomByte(random));
  }
  return bytes;
}

function randomCase(text, random) {
  return [...text].map((c) => (random.below(2) ? c.toUpperCase() : c.toLowerCase())).join("");
}

// A link made from a random address, then damaged a few times over.
function damagedLink(random) {
  const original = randomBytes(random, 60);
  const link = [...LINKS[random.pick(Object.keys(LINKS))](original)];
  if (link.length === 0) return link;
  const schemeEnd = link.indexOf(0x3a) + 3;
  link.splice(0, schemeEnd, ...Buffer.from(randomCase(Buffer.from(link.slice(0, schemeEnd)).toString(), random)));
  for (let damage = random.below(4); damage > 0; damage--) {
    const at = random.below(link.length + 1);
    switch (random.below(6)) {
      case 0:
        link.length = Math.max(schemeEnd, at);
        break;
      case 1:
        link.splice(at, 0, ...randomBytes(random, 3));
        break;
      case 2:
        if (at < link.length) link[at] = randomByte(random);
        break;
      case 3:
        link.splice(at, 0, 0x0d, 0x0a);
        break;
      case 4:
        link.splice(at, 0, 0x81 + random.below(0x7e));
        break;
      default:
        link.push(...Buffer.from(random.pick(["&", "&1926", "=", "==", "&x&y"])));
    }
  }
  return link;
}

// A scheme in any letter case, then the base64 of random bytes (markers, "&"
// and lead bytes among them), sometimes with a suffix.
function linkOfRandomPayload(random) {
  const scheme = randomCase(random.pick(["thunder://", "flashget://", "qqdl://", "thunder:/", "qqdl//"]), random);
  const payload = Buffer.from(randomBytes(random, 60)).toString("base64");
  const suffix = random.pick(["", "", "&1926", "&", "=", "\r\n"]);
  return [...Buffer.from(scheme + payload + suffix, "latin1")];
}

// A place in a payload of `length` characters: anywhere, a few characters
// either side of a multiple of 16 or 64 (the decoder's steps), or among the
// last four.
function placeIn(random, length) {
  const near = (step) => step * random.below(Math.floor(length / step) + 1) + random.below(9) - 4;
  const place = [() => random.below(length + 1), () => near(16), () => near(64), () => length - 1 - random.below(4)];
  return Math.min(length, Math.max(0, random.pick(place)()));
}

// Bytes outside the base64 alphabet, the neighbours of its ranges among them
// (NUL, which ends an item for linkconv -0, is not).
const FOREIGN = [..."@[`{:*,-._ \x01\x7f\x80\xaf\xc0\xfe\xff"].map((c) => c.charCodeAt(0));

function foreignByte(random) {
  if (random.below(2)) return random.pick(FOREIGN);
  for (;;) {
    const byte = 1 + random.below(255);
    if (!ALPHABET.includes(String.fromCharCode(byte))) return byte;
  }
}

// The base64 of three random bytes, one to three of them NUL.
function groupGivingNul(random) {
  const bytes = Array.from({ length: 3 }, () => 1 + random.below(255));
  for (let nuls = 1 + random.below(3); nuls > 0; nuls--) bytes[random.below(3)] = 0;
  return [...Buffer.from(Buffer.from(bytes).toString("base64"))];
}

// One piece of damage to a payload at `at`.
function damagePayload(payload, at, random) {
  switch (random.below(6)) {
    case 0:
      if (at < payload.length) payload[at] = foreignByte(random);
      break;
    case 1:
      payload.splice(at, random.below(2), ...Buffer.from(random.pick(["=", "=="])));
      break;
    case 2:
      payload.splice(at, 0, ...Buffer.from(random.pick(["\r\n", "\n", "\r", "\r\n\r\n"])));
      break;
    case 3:
      payload.splice(at - (at % 4), 4, ...groupGivingNul(random));
      break;
    case 4:
      payload.splice(at, 0, foreignByte(random));
      break;
    default:
      payload.length = at;
  }
}

// A link of `kind` to a random address of 200 to 2,200 bytes, whose payload
// is damaged a few times (or not at all), each time at a place chosen by
// placeIn.
function longDamagedLink(kind, random) {
  const address = [];
  for (const length = 200 + random.below(2001); address.length < length; ) address.push(...randomBytes(random, 80));
  const link = [...LINKS[kind](address)];
  const begin = link.indexOf(0x3a) + 3;
  const end = kind === "flashget" ? link.lastIndexOf(0x26) : link.length;
  const payload = link.slice(begin, end);
  for (let damage = random.below(4); damage > 0; damage--) damagePayload(payload, placeIn(random, payload.length), random);
  return [...link.slice(0, begin), ...payload, ...link.slice(end)];
}

function runLinkconv(items, form, codePage) {
  const input = Buffer.concat(items.map((item) => Buffer.from([...item, 0])));
  const args = ["--raw", "-0", `--to=${form}`, `--code-page=${codePage}`];
  const run = spawnSync(linkconvPath, args, { input, maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, `linkconv ${args.join(" ")}: ${run.stderr}`);
  const results = [];
  let start = 0;
  for (let i = run.stdout.indexOf(0); i >= 0; start = i + 1, i = run.stdout.indexOf(0, start))
    results.push(run.stdout.subarray(start, i));
  return results;
}

function compare(kind, items) {
  for (const codePage of [936, 1252])
    for (const form of FORMS) {
      const expected = runLinkconv(items, form, codePage);
      assert.equal(expected.length, items.length, `${kind}: linkconv gave one result per item`);
      const wrong = [];
      items.forEach((item, i) => {
        const actual = convertLink(Uint8Array.from(item), form, codePage);
        if (hex(actual) !== hex(expected[i]))
          wrong.push(`  ${hex(item)}\n    expected ${hex(expected[i])}\n    actual   ${hex(actual)}`);
      });
      assert.equal(wrong.length, 0, `${kind}, ${form}, code page ${codePage}, seed ${seed}: ${wrong.length} differ\n${wrong.slice(0, 5).join("\n")}`);
    }
}

test(`the same bytes as the native linkconv --raw (seed ${seed})`, async (t) => {
  const random = randomSource(seed);
  await t.test("random byte strings", () => compare("random bytes", Array.from({ length: CasesOfEachKind }, () => randomBytes(random, 80))));
  await t.test("damaged links", () => compare("damaged links", Array.from({ length: CasesOfEachKind }, () => damagedLink(random))));
  await t.test("links of random payloads", () =>
    compare("random payloads", Array.from({ length: CasesOfEachKind }, () => linkOfRandomPayload(random))),
  );
  for (const kind of Object.keys(LINKS))
    await t.test(`long ${kind} links, damaged near the decoder's steps`, () =>
      compare(`long ${kind} links`, Array.from({ length: LongLinksOfEachKind }, () => longDamagedLink(kind, random))),
    );
});
