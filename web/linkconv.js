// linkconv: converts a download address between its original form and its
// Thunder, FlashGet and QQ Xuanfeng links, with the C++ conversion of the
// Link Converter compiled to WebAssembly.
//
// The build puts the WebAssembly module (as base64), the code page tables and
// the version in place of the import below, so that this one file is all a
// program needs to import.
import { CODE_PAGE_TABLES, LINKCONV_VERSION, LINKCONV_WASM } from "./generated.js";

export const version = LINKCONV_VERSION;

export const FORMS = Object.freeze(["original", "thunder", "flashget", "qqdl"]);

const UTF8 = 65001;
const CODE_PAGES = new Set([...Object.keys(CODE_PAGE_TABLES).map(Number), UTF8]);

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
  if (!CODE_PAGES.has(codePage)) throw new RangeError(`unknown code page ${codePage}`);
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
});

const tables = new Map();

// The character of every code of `codePage` (0 where it has none), indexed
// from 0x80 for single bytes and from 0x8100 for double-byte codes.
function tableOf(codePage) {
  let table = tables.get(codePage);
  if (table) return table;
  const differences = bytesOfBase64(CODE_PAGE_TABLES[codePage]);
  const count = differences.length / 2;
  const characters = new Uint16Array(count);
  let character = 0;
  for (let i = 0; i < count; i++) {
    character = (character + differences[2 * i] + differences[2 * i + 1] * 256) & 0xffff;
    characters[i] = character;
  }
  const codes = new Uint16Array(65536); // character -> code, 0 where none
  const decode = new Uint16Array(count > 128 ? 0x10000 : 0x100);
  for (let i = 0; i < count; i++) {
    if (characters[i] === 0) continue;
    const code = i < 128 ? 0x80 + i : 0x8100 + Math.floor((i - 128) / 191) * 256 + 0x40 + ((i - 128) % 191);
    decode[code] = characters[i];
    codes[characters[i]] = code;
  }
  table = { decode, codes, doubleByte: count > 128 };
  tables.set(codePage, table);
  return table;
}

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

let encoded = new Uint8Array(256);

// The bytes of `text` in `codePage`: {bytes, note}. When the code page lacks
// a character of the text, the whole text is taken as UTF-8 instead, with a
// note, as linkconv does.
function encodeText(text, codePage) {
  if (isAscii(text)) return { bytes: asciiBytes(text), note: null };
  if (codePage === UTF8) return { bytes: utf8Bytes(text), note: hasLoneSurrogate(text) ? Note.Unrepresentable : null };
  const { codes } = tableOf(codePage);
  if (encoded.length < 2 * text.length) encoded = new Uint8Array(2 * text.length);
  let size = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    const escaped = unit < 0x80 ? -1 : escapedByte(text, i);
    const code = unit < 0x80 ? unit : escaped >= 0 ? escaped : codes[unit];
    if (code === 0 && unit !== 0) return { bytes: utf8Bytes(text), note: Note.Unrepresentable };
    if (code > 0xff) encoded[size++] = code >> 8;
    encoded[size++] = code & 0xff;
  }
  return { bytes: encoded.slice(0, size), note: null };
}

const utf8Decoder = new TextDecoder("utf-8", { fatal: true });
const linkDecoder = new TextDecoder(); // for ASCII, such as links

function isAsciiBytes(bytes) {
  for (let i = 0; i < bytes.length; i++) if (bytes[i] > 0x7f) return false;
  return true;
}

function utf8Text(bytes) {
  try {
    return utf8Decoder.decode(bytes);
  } catch {
    return null;
  }
}

// The length of the UTF-8 sequence at bytes[i] when it is well-formed, or 0.
function utf8SequenceLength(bytes, i) {
  const lead = bytes[i];
  let length = 0;
  let low = 0x80;
  let high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead === 0xe0) low = 0xa0;
    if (lead === 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead === 0xf0) low = 0x90;
    if (lead === 0xf4) high = 0x8f;
  } else return 0;
  if (i + length > bytes.length || bytes[i + 1] < low || bytes[i + 1] > high) return 0;
  for (let k = 2; k < length; k++) if ((bytes[i + k] & 0xc0) !== 0x80) return 0;
  return length;
}

// Decodes `bytes` as text of `codePage` where it can, and writes every byte
// that begins no character as U+DC00 + byte. Returns {text, whole}, whole
// telling whether every byte was decoded.
function decodeCodePage(bytes, codePage) {
  const table = codePage === UTF8 ? null : tableOf(codePage);
  const characters = [];
  let whole = true;
  for (let i = 0; i < bytes.length; ) {
    const byte = bytes[i];
    let length = 0;
    if (byte < 0x80) {
      characters.push(String.fromCharCode(byte));
      length = 1;
    } else if (table === null) {
      length = utf8SequenceLength(bytes, i);
      if (length > 0) characters.push(utf8Decoder.decode(bytes.subarray(i, i + length)));
    } else if (table.doubleByte && i + 1 < bytes.length && table.decode[byte * 256 + bytes[i + 1]]) {
      characters.push(String.fromCharCode(table.decode[byte * 256 + bytes[i + 1]]));
      length = 2;
    } else if (table.decode[byte]) {
      characters.push(String.fromCharCode(table.decode[byte]));
      length = 1;
    }
    if (length === 0) {
      characters.push(String.fromCharCode(0xdc00 + byte));
      whole = false;
      length = 1;
    }
    i += length;
  }
  return { text: characters.join(""), whole };
}

// The text that shows `bytes`, an address decoded from a link, as linkconv
// shows it: ASCII as it is; UTF-8 as UTF-8 (with a note) unless the code page
// is UTF-8; text of the code page decoded. Anything else is decoded as far as
// it is text of the code page, and each byte that begins no character becomes
// the lone surrogate U+DC00 + byte (with a note): no byte is lost, and
// encodeText turns such a surrogate back into its byte.
function decodeShown(bytes, codePage) {
  if (isAsciiBytes(bytes)) return { text: linkDecoder.decode(bytes), note: null };
  if (codePage !== UTF8) {
    const text = utf8Text(bytes);
    if (text !== null) return { text, note: Note.Utf8 };
  }
  const { text, whole } = decodeCodePage(bytes, codePage);
  return { text, note: whole ? null : Note.Undecodable };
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
    default:
      return `decoded address is neither ASCII, UTF-8 nor text of code page ${codePage}; each byte that begins no character is shown as U+DC00 + its value`;
  }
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
  const { bytes, note } = encodeText(address, codePage);
  if (note) notes.push(noteText(note, codePage));
  const converted = convertBytes(bytes, type, codePage);
  if (type !== 0) return { text: linkDecoder.decode(converted), notes };
  if (sameBytes(converted, bytes)) return { text: address, notes };
  const shown = decodeShown(converted, codePage);
  if (shown.note) notes.push(noteText(shown.note, codePage));
  return { text: shown.text, notes };
}
