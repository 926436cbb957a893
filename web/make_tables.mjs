// Writes the code page tables that linkconv.js carries, as a JavaScript
// module, from Windows' own tables in the NLS format (Wine's c_NNN.nls).
//
//   node web/make_tables.mjs NLS_DIRECTORY OUTPUT.js
//   node web/make_tables.mjs --code-pages      (prints the code pages covered)
//
// Each table lists the character of every code of a code page that Windows
// converts both ways (decoding the code gives the character, and encoding the
// character gives the code back), and 0 for every other code. Best-fit
// mappings, such as 1252's "ā" written as "a", are thereby left out. Codes
// are listed in this order: the bytes 0x80 to 0xFF, then, for a double-byte
// code page, each lead byte 0x81 to 0xFE with the trail bytes 0x40 to 0xFE.
// Bytes below 0x80 are ASCII in every one of these code pages (checked).
// The characters are stored as differences from the one before, which
// compresses well where a table follows Unicode's order.
import { writeFileSync } from "node:fs";
import { readNls } from "./nls.mjs";

// The code pages that linkconv --code-page accepts, but 65001 (UTF-8).
const CODE_PAGES = [
  437, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874, 936, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
  1257, 1258, 20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605,
];

function codesOf(table) {
  const codes = [];
  for (let byte = 0x80; byte <= 0xff; byte++) codes.push(byte);
  if (table.leadBytes.size === 0) return codes;
  for (let lead = 0x81; lead <= 0xfe; lead++) for (let trail = 0x40; trail <= 0xfe; trail++) codes.push(lead * 256 + trail);
  return codes;
}

// Windows' MultiByteToWideChar refuses, as invalid, a single byte that its
// table maps to a private-use character (0xFF in 936, for one); a double-byte
// code of a user-defined area is a private-use character all the same.
function isPrivateUse(character) {
  return character >= 0xe000 && character <= 0xf8ff;
}

function characterOf(table, code) {
  const character = table.toUnicode(code);
  if (code < 256 && isPrivateUse(character)) return 0;
  return table.fromUnicode(character) === code ? character : 0;
}

function tableText(table) {
  for (let byte = 0; byte < 0x80; byte++)
    if (characterOf(table, byte) !== byte) throw new Error(`code page ${table.codePage}: byte ${byte} is not ASCII`);
  if (table.leadBytes.size && [...table.leadBytes].some((lead) => lead < 0x81 || lead > 0xfe))
    throw new Error(`code page ${table.codePage}: lead bytes outside 0x81 to 0xFE`);
  const codes = codesOf(table);
  const differences = Buffer.alloc(2 * codes.length);
  let previous = 0;
  codes.forEach((code, i) => {
    const character = characterOf(table, code);
    differences.writeUInt16LE((character - previous) & 0xffff, 2 * i);
    previous = character;
  });
  return differences.toString("base64");
}

if (process.argv[2] === "--code-pages") {
  console.log(CODE_PAGES.join(" "));
  process.exit(0);
}

const [directory, output] = process.argv.slice(2);
const lines = CODE_PAGES.map((codePage) => {
  const table = readNls(`${directory}/c_${codePage}.nls`);
  if (table.codePage !== codePage) throw new Error(`c_${codePage}.nls holds code page ${table.codePage}`);
  return `  ${codePage}: "${tableText(table)}",`;
});
writeFileSync(
  output,
  `// Made by web/make_tables.mjs from Windows' code page tables; do not edit.\nconst CODE_PAGE_TABLES = {\n${lines.join("\n")}\n};\n`,
);
