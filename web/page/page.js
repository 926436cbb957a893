// The page: converts every line of the input box into the four forms as it
// is typed or pasted, with linkconv's FORMS, convertLines and convertText
// (the build puts them in scope). A big batch is converted in slices of a
// few milliseconds, so that the page stays responsive; each result box shows
// the first ShownLines lines, at most ShownCharacters characters, and copy
// and save take them all.

// Lines are converted LinesPerSlice at a time; a box shows ShownLines lines,
// a whole number of those pieces.
const ShownLines = 1000;
const ShownCharacters = 200_000;
const LinesPerSlice = 500;
// A conversion is announced once the input has rested this long.
const AnnounceDelay = 700;
const SliceMilliseconds = 8;
const ShownNotes = 200;
// A line this long is worth a pause of its own.
const LongLine = 65536;

const TEXTS = {
  zh: {
    title: "青禾专用链地址转换工具",
    input: "待转换地址",
    results: "转换结果",
    codePage: "编码",
    forms: ["原始地址", "迅雷地址", "快车地址", "旋风地址"],
    copy: "复制",
    save: "保存",
    otherLanguage: "English",
    summary: (lines) =>
      `共 ${lines} 行，结果框只显示前 ${ShownLines} 行、至多 ${ShownCharacters} 个字符；复制和保存包含全部 ${lines} 行。`,
    converted: (lines, notes) => `已转换 ${lines} 行` + (notes ? `，有 ${notes} 条提示。` : "。"),
    copied: (type, lines) => `已复制${TEXTS.zh.forms[type]}，共 ${lines} 行。`,
    saved: (file, lines) => `已保存 ${file}，共 ${lines} 行。`,
    copyFailed: "复制失败：浏览器不允许本页使用剪贴板。请点进结果框，全选（Ctrl+A）后自行复制，或者使用“保存”。",
    tooLarge: "输入太大，WebAssembly 内存容纳不下；请分几批转换。",
    failed: (message) => `转换出错：${message}`,
    line: (number) => `第 ${number} 行：`,
    more: (count) => `另有 ${count} 条提示未列出。`,
    notes: {
      unrepresentable: (cp) => `编码 ${cp} 中没有地址里的某个字符，已按 UTF-8 字节转换。`,
      utf8: (cp) => `解出的地址是 UTF-8 而不是编码 ${cp}，按 UTF-8 显示。`,
      undecodable: (cp, bytes) =>
        `解出的地址既不是 ASCII、UTF-8，也不是编码 ${cp} 的文字；不能解码的字节显示为 U+DC80 至 U+DCFF：${bytes}。`,
      lineBreak: () => "解出的地址含有回车或换行，显示为 \\x0D 或 \\x0A。",
      controls: () => "地址含有控制字符（C0、C1、DEL、行或段落分隔符或双向文字控制符），原始地址一行显示为其代码，如 \\u202E。",
      foreignCharacters: () => "链接含有 Base64 以外的字符，按零位解码或跳过。",
      cutAtNul: () => "链接解出的字节含有 NUL 字节，地址到此为止。",
      thunderUnwrapped: () => "迅雷链接解出的字节不是 AA + 地址 + ZZ，仍从两端各去掉 2 个字节。",
      flashGetUnmarked: () => "快车链接解出的字节不以 [FLASHGET] 开头和结尾。",
    },
  },
  en: {
    title: "Link Converter",
    input: "Address to convert",
    results: "Results",
    codePage: "Code page",
    forms: ["Original", "Thunder", "FlashGet", "QQ Xuanfeng"],
    copy: "Copy",
    save: "Save",
    otherLanguage: "中文",
    summary: (lines) =>
      `${lines} lines; the boxes show the first ${ShownLines}, at most ${ShownCharacters} characters. Copy and Save take all ${lines} lines.`,
    converted: (lines, notes) =>
      `Converted ${lines} ${lines === 1 ? "line" : "lines"}` + (notes ? `, ${notes} ${notes === 1 ? "note" : "notes"}.` : "."),
    copied: (type, lines) => `Copied ${TEXTS.en.forms[type]}: ${lines} ${lines === 1 ? "line" : "lines"}.`,
    saved: (file, lines) => `Saved ${file}: ${lines} ${lines === 1 ? "line" : "lines"}.`,
    copyFailed:
      "Copy failed: the browser does not let this page use the clipboard. Click into the result box, select all (Ctrl+A) and copy it yourself, or use Save.",
    tooLarge: "The input is too large for the WebAssembly memory; convert it in several batches.",
    failed: (message) => `Conversion failed: ${message}`,
    line: (number) => `Line ${number}: `,
    more: (count) => `${count} more notes not listed.`,
    notes: {
      unrepresentable: (cp) => `a character is not in code page ${cp}; its UTF-8 bytes were used.`,
      utf8: (cp) => `the decoded address is UTF-8, not code page ${cp}; shown as UTF-8.`,
      undecodable: (cp, bytes) =>
        `the decoded address is neither ASCII, UTF-8 nor text of code page ${cp}; bytes that cannot be decoded show as U+DC80 to U+DCFF: ${bytes}.`,
      lineBreak: () => "the decoded address holds a carriage return or line feed, shown as \\x0D or \\x0A.",
      controls: () =>
        "the address holds control characters (C0, C1, DEL, line or paragraph separators or bidirectional controls); the original address shows each as its code, such as \\u202E.",
      foreignCharacters: () => "the link holds characters outside base64, decoded as zero bits or skipped.",
      cutAtNul: () => "the link's bytes hold a NUL byte; the address ends before it.",
      thunderUnwrapped: () =>
        "the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all the same.",
      flashGetUnmarked: () => "the FlashGet link's bytes do not begin and end with [FLASHGET].",
    },
  },
};

const inputBox = document.getElementById("input");
const codePageSelect = document.getElementById("code-page");
const summary = document.getElementById("summary");
const notesBox = document.getElementById("notes");
const statusLine = document.getElementById("status");
const rows = FORMS.map((form, type) => {
  const row = document.getElementById("row").content.firstElementChild.cloneNode(true);
  const box = row.querySelector("textarea");
  box.id = `result-${form}`;
  row.querySelector("label").htmlFor = box.id;
  row.querySelector(".copy").addEventListener("click", () => copyResult(type));
  row.querySelector(".save").addEventListener("click", () => saveResult(type));
  document.getElementById("rows").append(row);
  return { row, box, copy: row.querySelector(".copy"), save: row.querySelector(".save") };
});

let language = /^zh\b/i.test(navigator.language) ? "zh" : "en";
const NoResults = { lines: 0, parts: [[], [], [], []], notes: [], codePage: 936 };
let results = NoResults;
let generation = 0;
let conversion = Promise.resolve();
let composing = false;
// What the status line says, kept as a message and its arguments so that it
// follows a change of language: [name, ...arguments], or null.
let status = null;
let announcement = 0;

// ---- Lines and their conversion ----

// The lines of `text` as linkconv reads them: LF ends a line, a CR before it
// is dropped, and nothing after a last LF makes a line. Null when a newer
// conversion has begun meanwhile.
async function splitLines(text, pause) {
  const lines = [];
  for (let start = 0; start < text.length; ) {
    if (lines.length % 1024 === 0 && !(await pause())) return null;
    const end = text.indexOf("\n", start);
    if (end < 0) {
      lines.push(text.slice(start));
      break;
    }
    lines.push(text.slice(start, end > start && text.charCodeAt(end - 1) === 13 ? end - 1 : end));
    start = end + 1;
  }
  return lines;
}

function yieldToPage() {
  if (globalThis.scheduler?.yield) return globalThis.scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Returns a function to call often during a conversion: once the current
// slice has run its time it yields to the page, and it answers false when a
// newer conversion has begun meanwhile.
function slicer(mine) {
  let sliceStart = performance.now();
  return async () => {
    if (performance.now() - sliceStart < SliceMilliseconds) return true;
    await yieldToPage();
    sliceStart = performance.now();
    return mine === generation;
  };
}

// The bytes that could not be decoded, as the module keeps them in `text`
// (a lone U+DC80 to U+DCFF each), named for a note: "0xFF, 0x81".
function undecodedBytes(text) {
  const named = [...text.matchAll(/(?<![\ud800-\udbff])[\udc80-\udcff]/g)].map(
    ([unit]) => `0x${(unit.charCodeAt(0) & 0xff).toString(16).toUpperCase()}`,
  );
  return named.length > 6 ? `${named.slice(0, 6).join(", ")}, ...` : named.join(", ");
}

// An original address as its line shows it, its controls written as their
// codes by the module's visibleText: a line break in it would make two lines
// of one, a bidirectional control would reorder it. Each note is [line
// number, code, what it names].
function shownLine(text, codes, number, notes) {
  for (const code of codes) notes.push([number, code, code === "undecodable" ? undecodedBytes(text) : ""]);
  const lineBreak = /[\r\n]/.test(text);
  if (lineBreak) notes.push([number, "lineBreak"]);
  return lineBreak || codes.includes("controls") ? visibleText(text) : text;
}

// The end of the run of lines from `first` (before `last`) that convertLines
// takes at once: up to the next long line, or the long line itself.
function runEnd(lines, first, last) {
  if (lines[first].length > LongLine) return first + 1;
  let end = first + 1;
  while (end < last && lines[end].length <= LongLine) end++;
  return end;
}

// convertLines' result for one long line, which convertText gives with
// fewer copies.
function longLine(line, form, options) {
  const { text, noteCodes } = convertText(line, form, options);
  return { texts: [text], noteCodes: [noteCodes] };
}

// Converts lines [first, last) into the form numbered `type`; returns their
// results, each followed by "\n", or null when a newer conversion has begun.
// The notes are the original form's, which has every note of the line. A
// long line is converted on its own, after a pause.
async function convertSlice(lines, first, last, type, codePage, notes, pause) {
  const form = FORMS[type];
  const options = { codePage };
  const results = [];
  for (let start = first, end; start < last; start = end) {
    end = runEnd(lines, start, last);
    const long = lines[start].length > LongLine;
    if (long && !(await pause())) return null;
    const { texts, noteCodes } = long ? longLine(lines[start], form, options) : convertLines(lines.slice(start, end), form, options);
    if (type !== 0) results.push(...texts);
    else texts.forEach((text, i) => results.push(shownLine(text, noteCodes[i], start + i + 1, notes)));
  }
  // One flat string: adding the last "\n" after the join would make a pair
  // that the browser copies whole the first time a part of it is taken.
  results.push("");
  return results.join("\n");
}

async function convertInput(text, codePage, mine) {
  const pause = slicer(mine);
  const lines = await splitLines(text, pause); // convertLines drops a byte order mark
  if (lines === null) return null;
  const notes = [];
  const parts = [[], [], [], []];
  for (let first = 0; first < lines.length; first += LinesPerSlice) {
    const last = Math.min(lines.length, first + LinesPerSlice);
    for (let type = 0; type < FORMS.length; type++) {
      if (!(await pause())) return null;
      const part = await convertSlice(lines, first, last, type, codePage, notes, pause);
      if (part === null) return null;
      parts[type].push(part);
    }
  }
  return { lines: lines.length, parts, notes, codePage };
}

// The results of one form, each line followed by "\n", as the pieces that
// conversion made; the last "\n" is left out unless `lastLineFeed`. Pieces
// are joined only where needed, since the browser joins megabytes slowly.
function resultPieces(type, pieceCount = Infinity, lastLineFeed = false) {
  const pieces = results.parts[type].slice(0, pieceCount);
  if (pieces.length && !lastLineFeed) pieces[pieces.length - 1] = pieces[pieces.length - 1].slice(0, -1);
  return pieces;
}

// What a result box shows of a form: its first ShownLines lines, cut after
// ShownCharacters characters. Returns {text, whole}.
function preview(type) {
  let text = "";
  for (const piece of resultPieces(type, ShownLines / LinesPerSlice)) {
    text += piece.slice(0, ShownCharacters + 1 - text.length); // one more, to tell whether it is cut
    if (text.length > ShownCharacters) return { text: text.slice(0, ShownCharacters), whole: false };
  }
  return { text, whole: results.lines <= ShownLines };
}

// Resolves once the browser has drawn the next frame. A conversion starts
// then, so that the browser lays out a big paste before anything else.
function afterNextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// Converts the input box's text once `start` resolves: by default after the
// next frame; at the page's start the text is already laid out.
function update(start = afterNextFrame()) {
  const mine = ++generation;
  clearTimeout(announcement);
  document.body.dataset.busy = "true";
  conversion = start
    .then(() => (mine === generation ? convertInput(inputBox.value, Number(codePageSelect.value), mine) : null))
    .then(
    (done) => {
      if (done === null || mine !== generation) return;
      results = done;
      show();
      if (statusLine.classList.contains("failed")) setStatus(null);
      announcement = setTimeout(() => setStatus(results.lines ? ["converted", results.lines, results.notes.length] : null), AnnounceDelay);
      document.body.dataset.busy = "false";
    },
    (error) => {
      if (mine !== generation) return;
      results = NoResults;
      show();
      setStatus(error instanceof RangeError ? ["tooLarge"] : ["failed", String(error?.message ?? error)], true);
      document.body.dataset.busy = "false";
    },
  );
}

// ---- Showing, copying, saving ----

function show() {
  const texts = TEXTS[language];
  let whole = true;
  rows.forEach(({ box }, type) => {
    const shown = preview(type);
    box.value = shown.text;
    whole &&= shown.whole;
  });
  summary.textContent = whole ? "" : texts.summary(results.lines);
  const listed = results.notes
    .slice(0, ShownNotes)
    .map(([line, note, named]) => texts.line(line) + texts.notes[note](results.codePage, named));
  if (results.notes.length > ShownNotes) listed.push(texts.more(results.notes.length - ShownNotes));
  notesBox.textContent = listed.join("\n");
}

function showLanguage() {
  const texts = TEXTS[language];
  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  document.title = texts.title;
  document.getElementById("title").textContent = texts.title;
  document.getElementById("input-caption").textContent = texts.input;
  document.getElementById("results-caption").textContent = texts.results;
  document.getElementById("code-page-caption").textContent = texts.codePage;
  const switcher = document.getElementById("language");
  switcher.textContent = texts.otherLanguage;
  switcher.lang = language === "zh" ? "en" : "zh-CN";
  rows.forEach(({ row, copy, save }, type) => {
    row.querySelector("label").textContent = texts.forms[type];
    copy.textContent = texts.copy;
    copy.setAttribute("aria-label", language === "zh" ? texts.copy + texts.forms[type] : `${texts.copy} ${texts.forms[type]}`);
    save.textContent = texts.save;
    save.setAttribute("aria-label", language === "zh" ? texts.save + texts.forms[type] : `${texts.save} ${texts.forms[type]}`);
  });
  show();
  showStatus();
}

// The status line, the page's one live region: it speaks when a conversion
// has finished and the input rests, and when a copy or save is done or fails.
function setStatus(message, failed = false) {
  clearTimeout(announcement); // what is said now supersedes a conversion's announcement still to come
  status = message;
  statusLine.classList.toggle("failed", failed);
  showStatus();
}

function showStatus() {
  if (status === null) {
    statusLine.textContent = "";
    return;
  }
  const [name, ...values] = status;
  const text = TEXTS[language][name];
  statusLine.textContent = typeof text === "function" ? text(...values) : text;
}

// Where the page has no clipboard API (a plain http page), a hidden text
// box is copied instead; the focus goes back where it was. Throws when the
// browser refuses.
function copyWithoutClipboardApi(text) {
  const focused = document.activeElement;
  const scratch = document.createElement("textarea");
  scratch.value = text;
  scratch.setAttribute("readonly", "");
  scratch.setAttribute("aria-hidden", "true");
  scratch.tabIndex = -1;
  scratch.style.position = "fixed";
  scratch.style.opacity = "0";
  document.body.append(scratch);
  scratch.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } finally {
    scratch.remove();
    focused?.focus({ preventScroll: true });
  }
  if (!copied) throw new Error("the browser refused to copy");
}

// Waits for the conversion of what the page holds now, the newest one.
async function conversionDone() {
  let awaited;
  do {
    awaited = conversion;
    await awaited;
  } while (awaited !== conversion);
}

async function copyResult(type) {
  await conversionDone();
  const text = resultPieces(type).join("");
  try {
    if (navigator.clipboard?.writeText) await navigator.clipboard.writeText(text);
    else copyWithoutClipboardApi(text);
  } catch {
    setStatus(["copyFailed"], true);
    return;
  }
  setStatus(["copied", type, results.lines]);
}

// Saves every line of a form, each followed by a line break.
async function saveResult(type) {
  await conversionDone();
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob(resultPieces(type, Infinity, true), { type: "text/plain;charset=utf-8" }));
  link.download = `${FORMS[type]}.txt`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  setStatus(["saved", link.download, results.lines]);
}

document.getElementById("language").addEventListener("click", () => {
  language = language === "zh" ? "en" : "zh";
  showLanguage();
});
// While an input method composes a character, its text is not yet typed:
// the conversion waits for the composition to end.
inputBox.addEventListener("input", (event) => {
  if (!composing && !event.isComposing) update();
});
inputBox.addEventListener("compositionstart", () => (composing = true));
inputBox.addEventListener("compositionend", () => {
  composing = false;
  update();
});
codePageSelect.addEventListener("change", () => update());
// The first big conversion would run on code that the browser has not yet
// optimised, and take twice as long. Converting a batch of made-up lines once
// at the start readies that code; anything typed or pasted meanwhile takes
// over at once.
async function warmUp() {
  const mine = generation;
  const sample = Array.from({ length: 4000 }, (_, i) =>
    i % 2 ? `http://server-${i}.example.com/例子/${i}.zip` : `qqdl://aHR0cDovL3NlcnZlci0${i}`,
  ).join("\n");
  document.body.dataset.busy = "true";
  await convertInput(sample, 936, mine).catch(() => null);
  if (mine === generation) document.body.dataset.busy = "false";
}

document.body.dataset.ready = "true";
showLanguage();
update(Promise.resolve());
conversion.then(() => inputBox.value === "" && warmUp());
