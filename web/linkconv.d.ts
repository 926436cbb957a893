/** The four forms of an address, in the order of the Link Converter's rows. */
export type Form = "original" | "thunder" | "flashget" | "qqdl";

export const FORMS: readonly ["original", "thunder", "flashget", "qqdl"];

/** The package's version, that of the Link Converter it was built from. */
export const version: string;

/**
 * The address in the form asked for, as bytes of the code page. A Thunder,
 * FlashGet or QQ Xuanfeng link is decoded first; anything else is an original
 * address. The empty address gives an empty result.
 * @param address bytes of the code page (not changed): a Uint8Array of any
 *   realm (an iframe's, jsdom's, node:vm's) or a Buffer
 * @param codePage 936 (GBK, the default when null or left out), 65001
 *   (UTF-8), or a single-byte code page such as 1252: any that
 *   `linkconv --code-page` accepts
 * @throws {TypeError} when address is not a Uint8Array, form not a string or
 *   codePage not a number
 * @returns the result, the caller's to keep and change; a small one is a
 *   view into a block shared with other small results, as Node's small
 *   Buffers are, so slice() it before transferring its ArrayBuffer
 * @throws {RangeError} for an unknown form or code page, or an address too
 *   large for the WebAssembly memory (the module keeps working)
 */
export function convertLink(address: Uint8Array, form: Form, codePage?: number | null): Uint8Array;

export interface TextOptions {
  /** The code page whose bytes the links carry; 936 when null or left out. */
  codePage?: number | null;
}

/** What a note is about, for a caller who words notes its own way. */
export type NoteCode =
  /** The code page lacks a character of the address: its UTF-8 bytes were used. */
  | "unrepresentable"
  /** The link holds characters outside base64, decoded as zero bits or skipped. */
  | "foreignCharacters"
  /** The link's bytes hold a NUL byte: the address ends before it. */
  | "cutAtNul"
  /** A Thunder link whose bytes are not "AA" + address + "ZZ". */
  | "thunderUnwrapped"
  /** A FlashGet link whose bytes do not begin and end with "[FLASHGET]". */
  | "flashGetUnmarked"
  /** The decoded address is UTF-8, not text of the code page. */
  | "utf8"
  /** The decoded address is neither ASCII, UTF-8 nor text of the code page. */
  | "undecodable"
  /** The original address holds control characters (C0, C1, DEL, line or paragraph separators, bidirectional). */
  | "controls";

export interface TextResult {
  /** The address in the form asked for. */
  text: string;
  /** What was noticed about the text on the way, in English. */
  notes: string[];
  /** The code of each note, in the same order. */
  noteCodes: NoteCode[];
}

/**
 * convertLink for text: the address is written in the code page's bytes (or
 * in UTF-8, with a note, when the code page lacks one of its characters), and
 * an original address decoded from a link is shown as ASCII, as UTF-8 (with a
 * note) or as text of the code page. Bytes that are none of these become the
 * lone surrogates U+DC80 to U+DCFF (U+DC00 + byte, with a note); given back
 * to convertText, they are written as those bytes again.
 * @throws {TypeError} for arguments of the wrong type
 * @throws {RangeError} as convertLink does
 */
export function convertText(address: string, form: Form, options?: TextOptions): TextResult;

export interface LinesResult {
  /** The address of each line in the form asked for, as convertText gives it. */
  texts: string[];
  /** The codes of the notes on each line, as convertText gives them; frozen. */
  noteCodes: ReadonlyArray<NoteCode>[];
}

/**
 * convertText for many addresses at once, each a string of its own, in one
 * call into the module: much faster for many short addresses. The notes come
 * as codes only.
 * @throws {TypeError} for arguments of the wrong type
 * @throws {RangeError} when the addresses together do not fit in the memory
 */
export function convertLines(lines: readonly string[], form: Form, options?: TextOptions): LinesResult;

export interface DownloadOptions {
  /**
   * The address of the page where the link was met, against which an
   * original with no scheme ("/soft/get.asp?id=1") is resolved; none when
   * null or left out.
   */
  page?: string | null;
  /** The code page whose bytes the links carry; 936 when null or left out. */
  codePage?: number | null;
}

/** What a downloader is handed for one address. */
export interface Download {
  /** The scheme of the final address, lower-case; "" when it has none. */
  scheme: string;
  /**
   * null when the address may be handed on; "scheme" when its scheme is not
   * http, https, ftp, magnet or ed2k (or it has none and reads as no
   * relative address); "relative" when it has no scheme and no page is
   * known to resolve it against; "host" when its host is none a browser
   * would reach (see reason); "nul" when the link's decoded bytes hold a
   * NUL, so that the address it gives is not all it holds.
   */
  refused: null | "scheme" | "relative" | "host" | "nul";
  /** With "host", why, in English words; "" otherwise. */
  reason: string;
  /**
   * The address to fetch, one token of printable ASCII: the original's own
   * bytes, each byte that may not stand in a URL as it is escaped as %XX of
   * that byte, escapes already there kept, the host lower-case and, beyond
   * ASCII, mapped as a browser maps it and in Punycode. "" when refused.
   */
  address: string;
  /**
   * The text its author wrote, escaped as UTF-8 as a browser would, for
   * servers that keep Unicode names; null where it is the same as address.
   */
  alternative: string | null;
  /**
   * The final address as a person reads it, for a status line, with its
   * controls written visibly as visibleText writes them.
   */
  shown: string;
  /**
   * The file name, from the last segment of an http, https or ftp path,
   * read as text and safe on Windows and Linux; null where none is sensible
   * (a script such as get.php, a folder, nothing readable left).
   */
  fileName: string | null;
  /** The original was one whole percent-encoded address, decoded once. */
  unwrapped: boolean;
  /** The original had no scheme and was resolved against options.page. */
  resolved: boolean;
}

/**
 * What a downloader is handed for an address.
 * @param address a Thunder, FlashGet or QQ Xuanfeng link, decoded first, or
 *   an original address: bytes of the code page, or text written in it as
 *   convertText writes it
 * @throws {TypeError} for arguments of the wrong type
 * @throws {RangeError} for an unknown code page, or an address too large for
 *   the WebAssembly memory
 */
export function downloadOf(address: Uint8Array | string, options?: DownloadOptions): Download;

/**
 * `text` as it is shown to a person: every C0 and C1 control, DEL, line and
 * paragraph separator (U+2028, U+2029) and bidirectional control (U+061C,
 * U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) written as a
 * backslash and its code, \x1B or \u202E, so that it can neither break a
 * line, act on a terminal nor reorder what is shown around it; everything
 * else is left as it is, lone surrogates (undecodable bytes, as convertText
 * gives them) included. The rule linkconv follows on a terminal and
 * downloadOf for `shown`.
 * @throws {TypeError} when text is not a string
 * @throws {RangeError} for a text too large for the WebAssembly memory
 */
export function visibleText(text: string): string;
