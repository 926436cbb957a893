// The package's CommonJS entry under Jest in a jsdom window: require() gives
// the module at once, ready, with the results of the ES module.
const linkconv = require("linkconv");

// jsdom has neither TextEncoder nor TextDecoder: the package must do without.
const bytes = (latin1) => Uint8Array.from(latin1, (c) => c.charCodeAt(0));
const text = (data) => String.fromCharCode(...data);

test("require() resolves to the CommonJS entry, inside a jsdom window", () => {
  expect(require.resolve("linkconv")).toMatch(/[\\/]node_modules[\\/]linkconv[\\/]linkconv\.cjs$/);
  expect(typeof window).toBe("object");
  expect(typeof document.createElement).toBe("function");
  expect(Object.keys(linkconv).sort()).toEqual(["FORMS", "convertLines", "convertLink", "convertText", "downloadOf", "version", "visibleText"]);
  expect(linkconv.version).toBe(require("linkconv/package.json").version);
});

test.each([
  ["http://例子/文件.zip", "thunder", undefined, "thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa", 0],
  ["thunder://QUFodHRwOi8vwP3X0y/OxLz+LnppcFpa", "original", 936, "http://例子/文件.zip", 0],
  ["qqdl://YWJj", "flashget", null, "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=&1926", 0],
  ["http://café/", "qqdl", 1252, "qqdl://aHR0cDovL2NhZukv", 0],
  // Decoded UTF-8, and bytes that are not UTF-8 (61 C0 ED A0 80).
  ["qqdl://5L6L5a2Q", "original", null, "例子", 1],
  ["qqdl://YcDtoIA=", "original", 65001, "a\udcc0\udced\udca0\udc80", 1],
])("convertText(%j, %j, codePage %j)", (address, form, codePage, expected, noteCount) => {
  const result = linkconv.convertText(address, form, { codePage });
  expect(result.text).toBe(expected);
  expect(result.notes).toHaveLength(noteCount);
});

test.each([
  ["a\nSent 3 originals.", "a\\x0ASent 3 originals."],
  ["\x1B]0;x\x07", "\\x1B]0;x\\x07"],
  ["report\u202Eexe.zip", "report\\u202Eexe.zip"],
  ["死神 第1集.rmvb", "死神 第1集.rmvb"],
  ["a\uDCC0\x7F", "a\uDCC0\\x7F"],
])("visibleText(%j) without TextEncoder", (text, shown) => {
  expect(linkconv.visibleText(text)).toBe(shown);
});

test("convertLink takes the window's Uint8Array and Node's Buffer alike", () => {
  expect(text(linkconv.convertLink(bytes("qqdl://YWJj"), "original"))).toBe("abc");
  expect(text(linkconv.convertLink(Buffer.from("abc"), "qqdl", null))).toBe("qqdl://YWJj");
  expect(() => linkconv.convertLink("qqdl://YWJj", "original")).toThrow(TypeError);
  expect(() => linkconv.convertLink(bytes("abc"), "qqdl", 932)).toThrow(RangeError);
});
