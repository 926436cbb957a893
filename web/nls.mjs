// Reads Windows code page tables in the NLS format (c_NNN.nls, as Wine ships
// them in /usr/share/wine/nls): the character each byte or double-byte code
// stands for, and the code each character is written as.
import { readFileSync } from "node:fs";

// Returns {codePage, toUnicode(code), fromUnicode(char), leadBytes: Set}
// where code is a byte, or lead * 256 + trail for a double-byte code.
export function readNls(path) {
  const file = readFileSync(path);
  const words = new Uint16Array(file.buffer, file.byteOffset, file.length >> 1);
  const headerSize = words[0];
  const codePage = words[1];
  let at = headerSize;
  const wideTableAt = at + words[at] + 1;
  const singleTable = words.subarray(at + 1, at + 257);
  at += 257;
  if (words[at++]) at += 256; // glyph table
  const leadBytes = new Set();
  let offsets = null;
  if (words[at]) {
    offsets = words.subarray(at + 1);
    for (let lead = 0; lead < 256; lead++) if (offsets[lead]) leadBytes.add(lead);
  }
  const wideTable = offsets
    ? words.subarray(wideTableAt, wideTableAt + 65536)
    : new Uint8Array(file.buffer, file.byteOffset + wideTableAt * 2, 65536);
  return {
    codePage,
    leadBytes,
    toUnicode(code) {
      if (code < 256) return singleTable[code];
      return offsets[offsets[code >> 8] + (code & 255)];
    },
    fromUnicode(char) {
      return wideTable[char];
    },
  };
}
