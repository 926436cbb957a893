// convertLink in Node against the plain JavaScript way of making and reading
// the same links with Buffer's base64, on 120-byte addresses. Prints each
// rate and its ratio to the reference measured in the same run.
//
//   node bench/web/node_bench.mjs build/web/package/linkconv.js
import { Buffer } from "node:buffer";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const { convertLink, convertText } = await import(pathToFileURL(resolve(process.argv[2])).href);

const Count = 100_000;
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

// Seconds for one round of `convert` over every address.
function roundTime(convert) {
  let sink = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < Count; i++) sink += convert(i).length;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (sink === 0) throw new Error("nothing converted");
  return seconds;
}

// The best rates of several rounds, in conversions per second. The rounds of
// the two alternate, so that a slow spell of the machine hits both alike.
function rates(convert, reference) {
  const best = [Infinity, Infinity];
  roundTime(convert); // warm-up
  for (let round = 0; round < Rounds; round++)
    [convert, reference].forEach((f, i) => (best[i] = Math.min(best[i], roundTime(f))));
  return best.map((seconds) => Count / seconds);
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
    ['Buffer.from(payload, "base64")', (i) => Buffer.from(payloads[i], "base64")],
  ],
  [
    "make Thunder links, strings in and out",
    ["convertText(s, 'thunder').text", (i) => convertText(addresses[i], "thunder").text],
    ['"thunder://" + Buffer.from("AA" + s + "ZZ").toString("base64")', (i) => "thunder://" + Buffer.from("AA" + addresses[i] + "ZZ").toString("base64")],
  ],
];

console.log(`Node ${process.version}, ${Count} conversions a round, best of ${Rounds} alternating rounds`);
for (const [what, [name, convert], [referenceName, reference]] of rows) {
  const [measured, referenceRate] = rates(convert, reference);
  console.log(`${what}:\n  ${name}: ${(measured / 1e6).toFixed(2)} M/s\n  ${referenceName}: ${(referenceRate / 1e6).toFixed(2)} M/s\n  ratio ${(measured / referenceRate).toFixed(2)}x`);
}
