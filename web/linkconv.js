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

// jsdom, the window of Jest's tests, has neither TextEncoder nor TextDecoder.
const utf8Encoder = globalThis.TextEncoder ? new TextEncoder() : null;
const asciiDecoder = globalThis.TextDecoder ? new TextDecoder() : null;
// ignoreBOM keeps a U+FEFF at the start of an address as a character.
const utf16Decoder = globalThis.TextDecoder ? new TextDecoder("utf-16le", { ignoreBOM: true }) : null;

// Node's Buffer makes strings of memory several times faster than a
// TextDecoder does.
const NodeBuffer = globalThis.process?.versions?.node && typeof globalThis.Buffer?.prototype?.ucs2Slice === "function" ? globalThis.Buffer : null;

// The text of `codes`, an array of character codes (bytes or UTF-16 units).
function charactersOf(codes) {
  const pieces = [];
  for (let i = 0; i < codes.length; i += 8192) pieces.push(String.fromCharCode.apply(null, codes.subarray(i, i + 8192)));
  return pieces.join("");
}

// Browsers that decode base64 themselves do it several times faster.
function bytesOfBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Set when the module's memory grows, which detaches every view of it: the
// module's allocator tells each time it grows the memory, and nothing else
// grows it.
let memoryGrew = true;

// The core's mapping of a host beyond ASCII (see host_names.h): the
// `size` bytes of UTF-8 at `at` as the engine's own URL parser reads the host
// of an http address, written at `out` if it fits in `room` bytes. Returns
// its length, or -1 when the parser refuses the host or it does not fit.
function hostToAscii(at, size, out, room) {
  const host = utf8Text(heap().subarray(at >>> 0, (at >>> 0) + (size >>> 0)));
  // What would end the host or be dropped from it (the parser drops tabs and
  // line breaks) is refused rather than read as the parser reads it.
  if (/[\0-\x20\x7f/\\?#@:]/.test(host)) return -1;
  let ascii;
  try {
    ascii = new URL(`http://${host}/`).hostname;
  } catch {
    return -1;
  }
  if (ascii.length > room >>> 0 || /[^\x21-\x7e]/.test(ascii)) return -1;
  for (let i = 0; i < ascii.length; i++) heapBytes[(out >>> 0) + i] = ascii.charCodeAt(i);
  return ascii.length;
}

const imports = {
  env: {
    emscripten_notify_memory_growth() {
      memoryGrew = true;
    },
    lc_host_to_ascii: hostToAscii,
  },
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

// Views of the module's memory, made again after it grows.
let heapBytes = new Uint8Array(0);
let heapWords = new Uint32Array(0);
let nodeBuffer = null; // the memory as a Node Buffer, in Node
let smallInputBytes = null; // the small input block (see below)
let shortResults = []; // views of the small output block (see bytesAt)

function heap() {
  if (memoryGrew) {
    memoryGrew = false;
    heapBytes = new Uint8Array(wasm.memory.buffer);
    heapWords = new Uint32Array(wasm.memory.buffer);
    nodeBuffer = NodeBuffer?.from(wasm.memory.buffer) ?? null;
    smallInputBytes = heapBytes.subarray(smallInput, smallInput + SmallSize);
    shortResults = [];
  }
  return heapBytes;
}

// Sizes travel to the module as its 32-bit size_t.
const LargestSize = 2 ** 32 - 1;

function tooLarge(size) {
  return new RangeError(`an address of ${size} bytes is too large for the WebAssembly memory`);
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
    const at = size > LargestSize ? 0 : wasm.lc_alloc(size);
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

function formNumber(form) {
  switch (form) {
    case "original":
      return 0;
    case "thunder":
      return 1;
    case "flashget":
      return 2;
    case "qqdl":
      return 3;
  }
  if (typeof form !== "string") throw new TypeError(`form must be a string: ${FORMS.join(", ")}`);
  throw new RangeError(`unknown form "${form}"; the forms are ${FORMS.join(", ")}`);
}

// The name a typed array's constructor had in its own realm, or undefined for
// anything else: true of a Uint8Array from another realm (an iframe, jsdom,
// node:vm) as well, where `instanceof Uint8Array` is false.
const typedArrayName = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;

function isUint8Array(value) {
  return typedArrayName.call(value) === "Uint8Array";
}

let checkedCodePage = 936;
function codePageNumber(codePage) {
  if (codePage === checkedCodePage) return codePage;
  if (typeof codePage !== "number") throw new TypeError("codePage must be a number");
  if (!(codePage >>> 0 === codePage && wasm.lc_is_text_code_page(codePage)))
    throw new RangeError(`unknown code page ${codePage}`);
  return (checkedCodePage = codePage);
}

// Addresses up to this size go through memory reserved for them at the start,
// and their results into blocks shared as Node's own small Buffers are.
const SmallSize = 4096;
const PoolSize = 65536;
const smallInput = wasm.lc_alloc(SmallSize);
const smallOutput = wasm.lc_alloc(wasm.lc_bound(SmallSize));
let pool = new Uint8Array(0);
let poolBuffer = pool.buffer;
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
    poolBuffer = pool.buffer;
    poolUsed = 0;
  }
  pool.set(bytesAt(at, size), poolUsed);
  // The constructor, unlike subarray, looks up no species.
  const result = new Uint8Array(poolBuffer, poolUsed, size);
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
  try {
    const inAt = input.reserve(address.length);
    const outAt = output.reserve(wasm.lc_bound(address.length) >>> 0);
    heap().set(address, inAt);
    const size = wasm.lc_convert(inAt, address.length, type, codePage, outAt);
    if (size < 0) throw tooLarge(address.length);
    return resultAt(outAt, size);
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(address.length) : error;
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

// What lc_convert_text tells beside its result: the core's LinkFlaw bits
// (the low four) and these.
const TextNote = Object.freeze({ Unrepresentable: 16, ReadAsUtf8: 32, Undecodable: 64, SameAsGiven: 128, Utf16Result: 256, Controls: 512 });

// The notes of convertText, by their bits, in the order they are listed.
const NOTES = [
  [TextNote.Unrepresentable, "unrepresentable"], // the code page lacks a character: UTF-8 bytes were used
  [1, "foreignCharacters"], // the link's flaws, as the core finds them
  [2, "cutAtNul"],
  [4, "thunderUnwrapped"],
  [8, "flashGetUnmarked"],
  [TextNote.ReadAsUtf8, "utf8"], // the decoded address is UTF-8, not text of the code page
  [TextNote.Undecodable, "undecodable"], // the decoded address is neither
  [TextNote.Controls, "controls"], // C0 and C1 controls, DEL, line and paragraph separators, bidirectional controls; not CR or LF
];

function noteText(note, codePage) {
  switch (note) {
    case "unrepresentable":
      return `address not representable in code page ${codePage}; its UTF-8 bytes are used as they are`;
    case "utf8":
      return `decoded address is UTF-8, not code page ${codePage}; shown as UTF-8`;
    case "undecodable":
      return `decoded address is neither ASCII, UTF-8 nor text of code page ${codePage}; each byte that begins no character is shown as U+DC00 + its value`;
    case "controls":
      return "the address holds control characters (C0, C1, DEL, line or paragraph separators or bidirectional controls)";
    case "foreignCharacters":
      return "the link holds characters outside base64, decoded as zero bits or skipped";
    case "cutAtNul":
      return "the link's bytes hold a NUL byte; the address ends before it";
    case "thunderUnwrapped":
      return "the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all the same";
    default:
      return "the FlashGet link's bytes do not begin and end with [FLASHGET]";
  }
}

function isLowSurrogate(unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function isHighSurrogate(unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

const isWellFormed = String.prototype.isWellFormed
  ? (text) => text.isWellFormed()
  : (text) => !/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);

// A lone U+DC80 to U+DCFF stands for the byte 0x80 to 0xFF that could not be
// decoded (see convertText), and is written as that byte again.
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

const textIn = new Scratch();
const transcoded = new Scratch();

// The bytes of `text`, which holds no lone surrogate, in `codePage`, or null
// when the code page lacks one of its characters.
function codePageBytes(text, codePage) {
  const utf8 = utf8Bytes(text);
  try {
    const inAt = textIn.reserve(utf8.length + 1);
    const outAt = transcoded.reserve(3 * utf8.length + 1);
    heap().set(utf8, inAt);
    const size = wasm.lc_transcode(inAt, utf8.length, UTF8, codePage, outAt);
    return size < 0 ? null : heap().slice(outAt, outAt + size);
  } finally {
    textIn.trim();
    transcoded.trim();
  }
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

// The bytes of `text`, which holds lone surrogates, in `codePage`: {bytes,
// unrepresentable}. Escaped bytes are written as themselves. When the code
// page lacks a character of the text, or the text holds a lone surrogate that
// is no escaped byte, the whole text is taken as UTF-8 instead, as linkconv
// does.
function escapedTextBytes(text, codePage) {
  if (codePage === UTF8 || hasLoneSurrogate(text)) return { bytes: utf8Bytes(text), unrepresentable: hasLoneSurrogate(text) };
  const parts = [];
  let start = 0;
  for (let i = text.search(/[\udc80-\udcff]/); i >= 0 && i < text.length; i++) {
    const escaped = escapedByte(text, i);
    if (escaped < 0) continue;
    parts.push(codePageBytes(text.slice(start, i), codePage), Uint8Array.of(escaped));
    start = i + 1;
  }
  parts.push(codePageBytes(text.slice(start), codePage));
  if (parts.includes(null)) return { bytes: utf8Bytes(text), unrepresentable: true };
  return { bytes: joinBytes(parts), unrepresentable: false };
}

// Converts `text`, whose UTF-8 fits in the small input block, in the
// module: lc_convert_text's result, or null for a text with a lone surrogate,
// which encodeInto would have replaced.
function convertSmallText(text, type, codePage) {
  heap();
  const size = utf8Encoder.encodeInto(text, smallInputBytes).written;
  if (size !== text.length && !isWellFormed(text)) return null; // only a text beyond ASCII can hold one
  return wasm.lc_convert_text(smallInput, size, type, codePage, 1, 0);
}

// Converts any other text in the module: lc_convert_text's result.
function convertLargeText(text, type, codePage) {
  let bytes;
  let fromUtf8 = 1;
  let unrepresentable = false;
  if (!isWellFormed(text)) {
    ({ bytes, unrepresentable } = escapedTextBytes(text, codePage));
    fromUtf8 = 0;
  } else if (!utf8Encoder) {
    bytes = utf8Bytes(text);
  }
  let room = bytes ? bytes.length : text.length;
  try {
    let at = textIn.reserve(room + 1);
    let size = bytes?.length;
    if (bytes) heap().set(bytes, at);
    else {
      // Room for ASCII first; text beyond it takes up to three bytes a unit.
      const { read, written } = utf8Encoder.encodeInto(text, heap().subarray(at, at + room));
      size = written;
      if (read < text.length) {
        room = written + 3 * (text.length - read);
        at = textIn.reserve(room + 1);
        size = utf8Encoder.encodeInto(text, heap().subarray(at, at + room)).written;
      }
    }
    return wasm.lc_convert_text(at, size, type, codePage, fromUtf8, unrepresentable ? TextNote.Unrepresentable : 0);
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(room) : error;
  } finally {
    textIn.trim();
  }
}

const textResult = wasm.lc_text_result() >>> 2;

// The text of lc_convert_text's result of `size` units at `at`, with the
// views of the memory as they are after the call.
function resultText(at, size, notes) {
  if (!(notes & TextNote.Utf16Result)) {
    if (nodeBuffer) return nodeBuffer.latin1Slice(at, at + size);
    const bytes = heapBytes.subarray(at, at + size);
    return asciiDecoder ? asciiDecoder.decode(bytes) : charactersOf(bytes);
  }
  if (nodeBuffer) return nodeBuffer.ucs2Slice(at, at + 2 * size);
  // A lone surrogate, such as an undecodable byte, would become U+FFFD in a
  // TextDecoder.
  if (utf16Decoder && !(notes & TextNote.Undecodable)) return utf16Decoder.decode(heapBytes.subarray(at, at + 2 * size));
  return charactersOf(new Uint16Array(heapBytes.buffer, at, size));
}

// The text a person gave, less a byte order mark at its start: Notepad
// begins UTF-8 files with one, and it is no part of the first address.
function withoutByteOrderMark(text) {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

// Texts this long (in UTF-16 units) have their UTF-8 in the small input block.
const SmallText = SmallSize / 3;

// The address `address` in the form `form`, with its text turned into the
// bytes of options.codePage (936 unless given) and back, as linkconv does
// without --raw. Returns {text, notes, noteCodes}.
export function convertText(address, form, options = {}) {
  if (typeof address !== "string") throw new TypeError("address must be a string");
  if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
  const type = formNumber(form);
  const codePage = codePageNumber(options.codePage ?? 936);
  const text = withoutByteOrderMark(address);
  let result = text.length <= SmallText && utf8Encoder !== null ? convertSmallText(text, type, codePage) : null;
  const small = result !== null;
  if (!small) result = convertLargeText(text, type, codePage);
  try {
    if (result === 0) throw tooLarge(text.length);
    heap();
    const notes = heapWords[textResult + 1];
    const shown = notes & TextNote.SameAsGiven ? text : resultText(result, heapWords[textResult], notes);
    return textResultOf(shown, notes, codePage);
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(text.length) : error;
  } finally {
    if (!small) wasm.lc_release_text();
  }
}

const NoteBits = NOTES.reduce((bits, [bit]) => bits | bit, 0);

function codesOfNotes(notes) {
  const noteCodes = [];
  for (const [bit, code] of NOTES) if (notes & bit) noteCodes.push(code);
  return noteCodes;
}

function textResultOf(text, notes, codePage) {
  if (!(notes & NoteBits)) return { text, notes: [], noteCodes: [] };
  const noteCodes = codesOfNotes(notes);
  return { text, notes: noteCodes.map((code) => noteText(code, codePage)), noteCodes };
}

// ---- Many addresses at once ----

// The frozen arrays of note codes that convertLines gives, one for each set
// of notes.
const frozenCodes = new Map();
function frozenCodesOf(notes) {
  const bits = notes & NoteBits;
  let codes = frozenCodes.get(bits);
  if (!codes) frozenCodes.set(bits, (codes = Object.freeze(codesOfNotes(bits))));
  return codes;
}

const unitCounts = new Scratch();
const linesResult = wasm.lc_lines_result() >>> 2;

// convertLines one address at a time, for what the module cannot take at
// once: lone surrogates, or no TextEncoder.
function convertEachLine(lines, form, options) {
  const texts = new Array(lines.length);
  const noteCodes = new Array(lines.length);
  lines.forEach((line, i) => {
    const result = convertText(line, form, options);
    texts[i] = result.text;
    noteCodes[i] = Object.freeze(result.noteCodes);
  });
  return { texts, noteCodes };
}

// The results that lc_convert_lines left for `lines`.
function linesResultOf(lines) {
  heap();
  const [unitsAt, size, endsAt, notesAt] = heapWords.subarray(linesResult, linesResult + 4);
  const notes = heapWords.subarray(notesAt >>> 2, (notesAt >>> 2) + lines.length);
  const undecodable = notes.some((bits) => bits & TextNote.Undecodable);
  const all = size === 0 ? "" : resultText(unitsAt, size, TextNote.Utf16Result | (undecodable ? TextNote.Undecodable : 0));
  const texts = new Array(lines.length);
  const noteCodes = new Array(lines.length);
  for (let i = 0, start = 0; i < lines.length; i++) {
    const end = heapWords[(endsAt >>> 2) + i];
    texts[i] = notes[i] & TextNote.SameAsGiven ? withoutByteOrderMark(lines[i]) : all.slice(start, end);
    noteCodes[i] = frozenCodesOf(notes[i]);
    start = end;
  }
  return { texts, noteCodes };
}

// The addresses `lines`, an array of strings, each in the form `form` as
// convertText gives it, in one call into the module: {texts, noteCodes},
// where noteCodes[i] is a frozen array of the codes of the notes on
// lines[i]. Much faster than convertText for many short addresses.
export function convertLines(lines, form, options = {}) {
  if (!Array.isArray(lines)) throw new TypeError("lines must be an array of strings");
  if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
  const type = formNumber(form);
  const codePage = codePageNumber(options.codePage ?? 936);
  for (const line of lines)
    if (typeof line !== "string") throw new TypeError(`each line must be a string, not ${typeName(line)}`);
  const text = lines.join("");
  if (!utf8Encoder || !isWellFormed(text)) return convertEachLine(lines, form, options);
  const room = 3 * text.length + 1;
  try {
    const countsAt = unitCounts.reserve(4 * lines.length + 4);
    const at = textIn.reserve(room);
    heap();
    for (let i = 0; i < lines.length; i++) heapWords[(countsAt >>> 2) + i] = lines[i].length;
    const size = utf8Encoder.encodeInto(text, heapBytes.subarray(at, at + room)).written;
    const status = wasm.lc_convert_lines(at, size, countsAt, lines.length, type, codePage);
    if (status === -2) return convertEachLine(lines, form, options);
    if (status !== 0) throw tooLarge(room);
    return linesResultOf(lines);
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(room) : error;
  } finally {
    textIn.trim();
    unitCounts.trim();
    if (room > 1 << 16) wasm.lc_release_text();
  }
}

// ---- What a downloader is handed ----

const Refusals = [null, "scheme", "relative", "host", "nul"];
const downloadInput = new Scratch();

// The text of `bytes`, UTF-8.
function utf8Text(bytes) {
  if (asciiDecoder) return asciiDecoder.decode(bytes);
  return decodeURIComponent(Array.from(bytes, (byte) => `%${byte.toString(16).padStart(2, "0")}`).join(""));
}

// The UTF-8 text that lc_download's piece at word `at` of its result points to.
function pieceText(at) {
  const [start, size] = [heapWords[at], heapWords[at + 1]];
  return size === 0 ? "" : utf8Text(heapBytes.subarray(start, start + size));
}

// What a downloader is handed for `address`: a Thunder, FlashGet or QQ
// Xuanfeng link (decoded first) or an original address, as bytes of the code
// page or as text written in it as convertText writes it. `options.page` is
// the address of the page where the link was met, against which an original
// with no scheme is resolved. Returns {scheme, refused, reason, address,
// alternative, shown, fileName, unwrapped, resolved}: see linkconv.d.ts.
export function downloadOf(address, options = {}) {
  if (options === null || typeof options !== "object") throw new TypeError("options must be an object");
  const codePage = codePageNumber(options.codePage ?? 936);
  const page = options.page ?? "";
  if (typeof page !== "string") throw new TypeError("options.page must be a string");
  let bytes;
  if (typeof address === "string") bytes = escapedTextBytes(withoutByteOrderMark(address), codePage).bytes;
  else if (isUint8Array(address)) bytes = address;
  else throw new TypeError(`address must be a string or a Uint8Array, not ${typeName(address)}`);
  const pageBytes = utf8Bytes(page);
  try {
    const at = downloadInput.reserve(bytes.length + pageBytes.length + 1);
    heap().set(bytes, at);
    heap().set(pageBytes, at + bytes.length);
    const result = wasm.lc_download(at, bytes.length, at + bytes.length, pageBytes.length, codePage);
    if (result === 0) throw tooLarge(bytes.length);
    heap();
    const word = result >>> 2;
    const alternative = pieceText(word + 6);
    const fileName = pieceText(word + 10);
    return {
      scheme: pieceText(word + 2),
      refused: Refusals[heapWords[word]],
      reason: pieceText(word + 12),
      address: pieceText(word + 4),
      alternative: alternative || null,
      shown: pieceText(word + 8),
      fileName: fileName || null,
      unwrapped: (heapWords[word + 1] & 1) !== 0,
      resolved: (heapWords[word + 1] & 2) !== 0,
    };
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(bytes.length) : error;
  } finally {
    downloadInput.trim();
  }
}

// ---- Text shown to a person ----

const visibleInput = new Scratch();
const loneSurrogates = /([\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff])/;

// `text` as a person is shown it, by the core's one rule for that: every C0
// and C1 control, DEL, line or paragraph separator and bidirectional control
// written as its code ("\x1B", "\u202E"), so that it can neither break the
// line, act on a terminal nor reorder what is around it. Lone surrogates,
// which stand for bytes that could not be decoded (see convertText), stay.
export function visibleText(text) {
  if (typeof text !== "string") throw new TypeError(`text must be a string, not ${typeName(text)}`);
  if (isWellFormed(text)) return visibleWellFormedText(text);
  // split() with a group keeps each lone surrogate at an odd index.
  return text.split(loneSurrogates).map((piece, i) => (i % 2 ? piece : visibleWellFormedText(piece))).join("");
}

function visibleWellFormedText(text) {
  const bytes = utf8Encoder ? utf8Encoder.encode(text) : utf8Bytes(text);
  try {
    const at = visibleInput.reserve(bytes.length + 1);
    heap().set(bytes, at);
    const result = wasm.lc_visible_text(at, bytes.length);
    if (result === 0) throw tooLarge(bytes.length);
    heap();
    return pieceText(result >>> 2);
  } catch (error) {
    throw error instanceof RangeError ? tooLarge(bytes.length) : error;
  } finally {
    visibleInput.trim();
  }
}
