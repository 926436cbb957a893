// linkconv: converts a download address between its original form and its
// Thunder, FlashGet and QQ Xuanfeng links, with the C++ conversion of the
// Link Converter compiled to WebAssembly.
//
// The build puts the WebAssembly module (as base64) and the version in place
// of the import below, so that this one file is all a program needs to
// import. The module carries Windows' code page tables, the same that the
// native programs use.
import { LINKCONV_VERSION, LINKCONV_WASM } from "./generated.js";

export const version = LINKCONV_VERSION;

export const FORMS = Object.freeze(["original", "thunder", "flashget", "qqdl"]);

const UTF8 = 65001;

// The module's memory may grow to this size; an address whose conversion
// cannot fit in it is refused.
const MEMORY_LIMIT = 2 ** 30;

// jsdom, the window of Jest's tests, has no TextDecoder. UTF-8 is all this
// module decodes, by the Encoding Standard's rules: with `fatal` a malformed
// sequence throws TypeError, otherwise it becomes one U+FFFD.
class Utf8Decoder {
  constructor(label = "utf-8", { fatal = false } = {}) {
    if (!/^\s*utf-?8\s*$/i.test(label)) throw new RangeError(`only UTF-8 can be decoded here, not ${label}`);
    this.fatal = fatal;
  }

  decode(bytes = new Uint8Array(0)) {
    const units = [];
    let text = "";
    for (let i = 0; i < bytes.length; ) {
      const { point, length } = utf8CharacterAt(bytes, i);
      if (point < 0 && this.fatal) throw new TypeError("the bytes are not valid UTF-8");
      if (point < 0) units.push(0xfffd);
      else if (point < 0x10000) units.push(point);
      else units.push(0xd7c0 + (point >> 10), 0xdc00 + (point & 0x3ff));
      i += length;
      if (units.length > 8192) text += String.fromCharCode(...units.splice(0));
    }
    return text + String.fromCharCode(...units);
  }
}

// The character that the UTF-8 sequence at bytes[i] encodes and the
// sequence's length; or point -1 and the length of the malformed part.
function utf8CharacterAt(bytes, i) {
  const lead = bytes[i];
  if (lead < 0x80) return { point: lead, length: 1 };
  let more = 0;
  let low = 0x80;
  let high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) more = 1;
  else if (lead >= 0xe0 && lead <= 0xef) [more, low, high] = [2, lead === 0xe0 ? 0xa0 : 0x80, lead === 0xed ? 0x9f : 0xbf];
  else if (lead >= 0xf0 && lead <= 0xf4) [more, low, high] = [3, lead === 0xf0 ? 0x90 : 0x80, lead === 0xf4 ? 0x8f : 0xbf];
  else return { point: -1, length: 1 };
  let point = lead & (0x3f >> more);
  for (let k = 1; k <= more; k++) {
    const byte = bytes[i + k];
    if (!(byte >= low && byte <= high)) return { point: -1, length: k };
    point = (point << 6) | (byte & 0x3f);
    [low, high] = [0x80, 0xbf];
  }
  return { point, length: more + 1 };
}

const TextDecoder = globalThis.TextDecoder ?? Utf8Decoder;

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const imports = {
  env: { emscripten_notify_memory_growth() {} },
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new WebAssembly.RuntimeError(`linkconv.wasm exited with ${code}`);
    },
  },
};
// Compiled asynchronously, as browsers want it on their main thread. The
// CommonJS build (web/build.mjs) compiles it synchronously here instead.
const { instance } = await WebAssembly.instantiate(bytesOfBase64(LINKCONV_WASM), imports);
const wasm = instance.exports;
wasm._initialize();

let heapBytes = new Uint8Array(wasm.memory.buffer);
let shortResults = []; // views of the start of the small output block, by length

// A view of the module's memory; growing the memory detaches the old one.
function heap() {
  if (heapBytes.byteLength === 0) {
    heapBytes = new Uint8Array(wasm.memory.buffer);
    shortResults = [];
  }
  return heapBytes;
}

// Memory in the module, kept between calls while it is small.
class Scratch {
  constructor() {
    this.at = 0;
    this.size = 0;
  }

  // The offset of `size` bytes of memory; throws RangeError when the memory
  // cannot hold them.
  reserve(size) {
    if (size <= this.size) return this.at;
    this.release();
    const at = wasm.lc_alloc(size);
    if (at === 0) throw new RangeError(`${size} bytes do not fit in the WebAssembly memory`);
    this.at = at;
    this.size = size;
    return at;
  }

  // Frees the memory unless it is small enough to keep.
  trim() {
    if (this.size > 1 << 16) this.release();
  }

  release() {
    if (this.at) wasm.lc_free(this.at);
    this.at = 0;
    this.size = 0;
  }
}

const input = new Scratch();
const output = new Scratch();

function tooLarge(size) {
  return new RangeError(`an address of ${size} bytes is too large for the WebAssembly memory`);
}

// The room the conversion of an address of `size` bytes may take, for a size
// that passed checkSize.
function boundOf(size) {
  return wasm.lc_bound(size) >>> 0;
}

// Throws RangeError unless `size` bytes and the `bound` bytes of their
// conversion can fit in the memory together.
function checkSize(size, bound) {
  if (size + bound > MEMORY_LIMIT) throw tooLarge(size);
}

function formNumber(form) {
  if (typeof form !== "string") throw new TypeError(`form must be a string: ${FORMS.join(", ")}`);
  const type = FORMS.indexOf(form);
  if (type < 0) throw new RangeError(`unknown form "${form}"; the forms are ${FORMS.join(", ")}`);
  return type;
}

// The name a typed array's constructor had in its own realm, or undefined for
// anything else: true of a Uint8Array from another realm (an iframe, jsdom,
// node:vm) as well, where `instanceof Uint8Array` is false.
const typedArrayName = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;

function isUint8Array(value) {
  return typedArrayName.call(value) === "Uint8Array";
}

function codePageNumber(codePage) {
  if (typeof codePage !== "number") throw new TypeError("codePage must be a number");
  if (!(codePage >>> 0 === codePage && wasm.lc_is_text_code_page(codePage)))
    throw new RangeError(`unknown code page ${codePage}`);
  return codePage;
}

// Addresses up to this size go through memory reserved for them at the start,
// and their results into blocks shared as Node's own small Buffers are.
const SmallSize = 4096;
const PoolSize = 65536;
const smallInput = wasm.lc_alloc(SmallSize);
const smallOutput = wasm.lc_alloc(boundOf(SmallSize));
let pool = new Uint8Array(0);
let poolUsed = 0;

// The `size` bytes at `at` in the module's memory, as a view to copy from. A
// view of a short result in the small output block is kept for the next
// result of that length: making a view costs as much as copying the bytes.
const ShortResult = 1024;
function bytesAt(at, size) {
  const memory = heap();
  if (at !== smallOutput || size > ShortResult) return memory.subarray(at, at + size);
  return (shortResults[size] ??= memory.subarray(at, at + size));
}

// A copy of `size` bytes of the module's memory at `at`.
function resultAt(at, size) {
  if (size > SmallSize) return heap().slice(at, at + size);
  if (pool.byteLength - poolUsed < size) {
    pool = new Uint8Array(PoolSize); // also when the last one was transferred away
    poolUsed = 0;
  }
  const result = new Uint8Array(pool.buffer, poolUsed, size);
  result.set(bytesAt(at, size));
  poolUsed += (size + 7) & ~7;
  return result;
}

function convertBytes(address, type, codePage) {
  if (address.length <= SmallSize) {
    heap().set(address, smallInput);
    const size = wasm.lc_convert(smallInput, address.length, type, codePage, smallOutput);
    if (size < 0) throw tooLarge(address.length);
    return resultAt(smallOutput, size);
  }
  const bound = address.length > MEMORY_LIMIT ? Infinity : boundOf(address.length);
  checkSize(address.length, bound);
  try {
    const inAt = input.reserve(address.length);
    const outAt = output.reserve(bound);
    heap().set(address, inAt);
    const size = wasm.lc_convert(inAt, address.length, type, codePage, outAt);
    if (size < 0) throw tooLarge(address.length);
    return resultAt(outAt, size);
  } finally {
    input.trim();
    output.trim();
  }
}

function typeName(value) {
  if (value === null) return "null";
  if (typeof value !== "object") return typeof value;
  return Object.prototype.toString.call(value).slice(8, -1);
}

// The address `address` (bytes of code page `codePage`) in the form `form`:
// "original", "thunder", "flashget" or "qqdl". A link is decoded first.
export function convertLink(address, form, codePage) {
  if (!isUint8Array(address)) throw new TypeError(`address must be a Uint8Array, not ${typeName(address)}`);
  return convertBytes(address, formNumber(form), codePageNumber(codePage ?? 936));
}

// ---- Text and code pages ----

// What text conversion found worth saying about an address.
const Note = Object.freeze({
  Unrepresentable: "unrepresentable", // the code page lacks a character: UTF-8 bytes were used
  Utf8: "utf8", // the decoded address is UTF-8, not text of the code page
  Undecodable: "undecodable", // the decoded address is neither: see decodeShown
  Controls: "controls", // the shown address holds control characters
  ForeignCharacters: "foreignCharacters", // the link's flaws, as the core finds them
  CutAtNul: "cutAtNul",
  ThunderUnwrapped: "thunderUnwrapped",
  FlashGetUnmarked: "flashGetUnmarked",
});

// The core's LinkFlaw bits, in the order their notes are listed.
const LINK_FLAWS = [
  [1, Note.ForeignCharacters],
  [2, Note.CutAtNul],
  [4, Note.ThunderUnwrapped],
  [8, Note.FlashGetUnmarked],
];

// The notes of a LinkFlaw bit set.
function flawNotes(flaws) {
  return LINK_FLAWS.filter(([bit]) => flaws & bit).map(([, note]) => note);
}

// Characters that a terminal acts on or that reorder text: C0 and C1
// controls, DEL, and the bidirectional controls. Line breaks have a note of
// their own on the page.
const CONTROLS = /[\u0000-\u0009\u000B\u000C\u000E-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]/;

// How the core reads decoded bytes (ReadText).
const Reading = Object.freeze({ Ascii: 0, Utf8: 1, CodePage: 2, Bytes: 3 });

function isAscii(text) {
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 0x7f) return false;
  return true;
}

function isLowSurrogate(unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function isHighSurrogate(unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

// A lone U+DC80 to U+DCFF stands for the byte 0x80 to 0xFF that could not be
// decoded (see decodeShown), and is written as that byte again.
function escapedByte(text, i) {
  const unit = text.charCodeAt(i);
  if (unit < 0xdc80 || unit > 0xdcff) return -1;
  return i > 0 && isHighSurrogate(text.charCodeAt(i - 1)) ? -1 : unit & 0xff;
}

// UTF-8, with escaped bytes written as themselves and any other lone
// surrogate in UTF-8's three-byte pattern, so that nothing is lost.
function utf8Bytes(text) {
  if (utf8Encoder && !/[\ud800-\udfff]/.test(text)) return utf8Encoder.encode(text);
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    let point = text.charCodeAt(i);
    const escaped = escapedByte(text, i);
    if (escaped >= 0) {
      bytes.push(escaped);
      continue;
    }
    if (isHighSurrogate(point) && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1)))
      point = 0x10000 + ((point - 0xd800) << 10) + (text.charCodeAt(++i) - 0xdc00);
    if (point < 0x80) bytes.push(point);
    else if (point < 0x800) bytes.push(0xc0 | (point >> 6), 0x80 | (point & 63));
    else if (point < 0x10000) bytes.push(0xe0 | (point >> 12), 0x80 | ((point >> 6) & 63), 0x80 | (point & 63));
    else bytes.push(0xf0 | (point >> 18), 0x80 | ((point >> 12) & 63), 0x80 | ((point >> 6) & 63), 0x80 | (point & 63));
  }
  return Uint8Array.from(bytes);
}

function hasLoneSurrogate(text) {
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (isHighSurrogate(unit) && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1))) i++;
    else if ((isHighSurrogate(unit) || isLowSurrogate(unit)) && escapedByte(text, i) < 0) return true;
  }
  return false;
}

function asciiBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

const utf8Encoder = globalThis.TextEncoder ? new TextEncoder() : null; // jsdom has none
const textIn = new Scratch();
const textOut = new Scratch();

// Runs `call(inAt, outAt)` of the core on `bytes` placed in the module's
// memory, with `outSize` bytes of room at outAt; returns what `call` returns.
function withBytes(bytes, outSize, call) {
  checkSize(bytes.length, outSize);
  try {
    const inAt = textIn.reserve(bytes.length + 1);
    const outAt = textOut.reserve(outSize + 1);
    heap().set(bytes, inAt);
    return call(inAt, outAt);
  } finally {
    textIn.trim();
    textOut.trim();
  }
}

// The bytes of `text`, which holds no lone surrogate, in `codePage`, or null
// when the code page lacks one of its characters.
function codePageBytes(text, codePage) {
  const utf8 = utf8Bytes(text);
  return withBytes(utf8, 3 * utf8.length, (inAt, outAt) => {
    const size = wasm.lc_transcode(inAt, utf8.length, UTF8, codePage, outAt);
    return size < 0 ? null : heap().slice(outAt, outAt + size);
  });
}

function joinBytes(parts) {
  const bytes = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// The bytes of `text` in `codePage`: {bytes, note}. Escaped bytes (see
// decodeShown) are written as themselves. When the code page lacks a
// character of the text, the whole text is taken as UTF-8 instead, with a
// note, as linkconv does.
function encodeText(text, codePage) {
  if (isAscii(text)) return { bytes: asciiBytes(text), note: null };
  if (codePage === UTF8) return { bytes: utf8Bytes(text), note: hasLoneSurrogate(text) ? Note.Unrepresentable : null };
  if (hasLoneSurrogate(text)) return { bytes: utf8Bytes(text), note: Note.Unrepresentable };
  const parts = [];
  let start = 0;
  for (let i = text.search(/[\udc80-\udcff]/); i >= 0 && i < text.length; i++) {
    const escaped = escapedByte(text, i);
    if (escaped < 0) continue;
    parts.push(codePageBytes(text.slice(start, i), codePage), Uint8Array.of(escaped));
    start = i + 1;
  }
  parts.push(codePageBytes(text.slice(start), codePage));
  if (parts.includes(null)) return { bytes: utf8Bytes(text), note: Note.Unrepresentable };
  return { bytes: joinBytes(parts), note: null };
}

const utf8Decoder = new TextDecoder("utf-8");
const linkDecoder = new TextDecoder(); // for ASCII, such as links

// `bytes` read as text of `codePage`, each byte that begins no character as
// the lone surrogate U+DC00 + byte.
function decodeCodePage(bytes, codePage) {
  return withBytes(bytes, 2 * bytes.length, (inAt, outAt) => {
    const count = wasm.lc_decode_utf16(inAt, bytes.length, codePage, outAt);
    const units = new Uint16Array(wasm.memory.buffer, outAt, count);
    const pieces = [];
    for (let i = 0; i < count; i += 8192) pieces.push(String.fromCharCode.apply(null, units.subarray(i, i + 8192)));
    return pieces.join("");
  });
}

function readingOf(bytes, codePage) {
  return withBytes(bytes, 0, (inAt) => wasm.lc_read_text(inAt, bytes.length, codePage));
}

// The text that shows `bytes`, an address decoded from a link, as linkconv
// shows it, by the core's reading of them: ASCII as it is; UTF-8 as UTF-8
// (with a note unless the code page is UTF-8); text of the code page
// decoded. Anything else is decoded as far as it is text of the code page,
// and each byte that begins no character becomes the lone surrogate
// U+DC00 + byte (with a note): no byte is lost, and encodeText turns such a
// surrogate back into its byte. `bytes` may be a view of the module's memory.
function decodeShown(bytes, codePage) {
  if (isAsciiBytes(bytes)) return { text: linkDecoder.decode(bytes), note: null };
  if (bytes.buffer === wasm.memory.buffer) bytes = bytes.slice();
  switch (readingOf(bytes, codePage)) {
    case Reading.Utf8:
      return { text: utf8Decoder.decode(bytes), note: codePage === UTF8 ? null : Note.Utf8 };
    case Reading.CodePage:
      return { text: decodeCodePage(bytes, codePage), note: null };
    default:
      return { text: decodeCodePage(bytes, codePage), note: Note.Undecodable };
  }
}

function isAsciiBytes(bytes) {
  for (let i = 0; i < bytes.length; i++) if (bytes[i] > 0x7f) return false;
  return true;
}

// The core's LinkFlaw bits of `bytes`, whose original address is
// `originalSize` bytes long (or a function that tells, called only for a
// link).
function linkFlaws(bytes, originalSize, codePage) {
  if (bytes.length < 7 || !/^[tfq]/i.test(String.fromCharCode(bytes[0]))) return 0;
  const size = typeof originalSize === "function" ? originalSize() : originalSize;
  return withBytes(bytes, 0, (inAt) => wasm.lc_link_flaws(inAt, bytes.length, size, codePage));
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function noteText(note, codePage) {
  switch (note) {
    case Note.Unrepresentable:
      return `address not representable in code page ${codePage}; its UTF-8 bytes are used as they are`;
    case Note.Utf8:
      return `decoded address is UTF-8, not code page ${codePage}; shown as UTF-8`;
    case Note.Controls:
      return "the address holds control characters (C0, C1, DEL or bidirectional controls)";
    case Note.ForeignCharacters:
      return "the link holds characters outside base64, decoded as zero bits or skipped";
    case Note.CutAtNul:
      return "the link's bytes hold a NUL byte; the address ends before it";
    case Note.ThunderUnwrapped:
      return "the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all the same";
    case Note.FlashGetUnmarked:
      return "the FlashGet link's bytes do not begin and end with [FLASHGET]";
    default:
      return `decoded address is neither ASCII, UTF-8 nor text of code page ${codePage}; each byte that begins no character is shown as U+DC00 + its value`;
  }
}

// The text a person gave, less a byte order mark at its start: Notepad
// begins UTF-8 files with one, and it is no part of the first address.
function withoutByteOrderMark(text) {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

// The address `address` in the form `form`, with its text turned into the
// bytes of options.codePage (936 unless given) and back, as linkconv does
// without --raw. Returns {text, notes}.
export function convertText(address, form, options = {}) {
  if (typeof address !== "string") throw new TypeError("address must be a string");
  if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
  const type = formNumber(form);
  const codePage = codePageNumber(options.codePage ?? 936);
  const notes = [];
  const { bytes, note } = encodeText(withoutByteOrderMark(address), codePage);
  if (note) notes.push(noteText(note, codePage));
  const converted = convertBytes(bytes, type, codePage);
  const originalSize = type === 0 ? converted.length : () => convertBytes(bytes, 0, codePage).length;
  for (const flaw of flawNotes(linkFlaws(bytes, originalSize, codePage))) notes.push(noteText(flaw, codePage));
  if (type !== 0) return { text: linkDecoder.decode(converted), notes };
  const shown = sameBytes(converted, bytes) ? { text: withoutByteOrderMark(address), note: null } : decodeShown(converted, codePage);
  if (shown.note) notes.push(noteText(shown.note, codePage));
  if (CONTROLS.test(shown.text)) notes.push(noteText(Note.Controls, codePage));
  return { text: shown.text, notes };
}
