// Shared by the module tests: where the built package is, the independent
// oracle for links (Node's own base64) and a seeded random source.
import { Buffer } from "node:buffer";

export const packageUrl = new URL("../../build/web/package/linkconv.js", import.meta.url);
export const linkconvPath = process.env.LINKCONV ?? new URL("../../build/linux/bin/linkconv", import.meta.url).pathname;

const bytes = (data) => (typeof data === "string" ? Buffer.from(data, "latin1") : Buffer.from(data));
const base64 = (...parts) => Buffer.concat(parts.map(bytes)).toString("base64");

export const thunder = (address) => bytes(address.length ? `thunder://${base64("AA", address, "ZZ")}` : "");
export const flashget = (address) => bytes(`Flashget://${base64("[FLASHGET]", address, "[FLASHGET]")}&1926`);
export const qqdl = (address) => bytes(address.length ? `qqdl://${base64(address)}` : "");

export const LINKS = { thunder, flashget, qqdl };

// Bytes as hex, for failure messages.
export function hex(data) {
  return Buffer.from(data).toString("hex").replace(/(..)(?!$)/g, "$1 ");
}

// A small seeded generator (mulberry32), so that a failing case can be made again.
export function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { next, below, pick: (items) => items[below(items.length)] };
}
