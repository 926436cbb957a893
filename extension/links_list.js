// The list of a tab's special links, each with its original beside it, as
// the converter shows them: converted in one batch, in slices that keep the
// popup responsive; the first ShownLinks are listed, and "copy all", "save"
// and "send all" take every one.
import { copyText, openOriginals, say, sendOriginals, text, textOfCount } from "./actions.js";
import { PageChanged, findPageLinks } from "./page_links.js";

const api = globalThis.browser ?? globalThis.chrome;
const ShownLinks = 200;
const ShownCharacters = 300;
const LinksPerSlice = 5000;

const list = document.getElementById("links");
const actions = document.getElementById("links-actions");
let found = { links: [], pages: [], cut: false, originals: [], notes: [] };
let generation = 0;

// What a row shows of a link or an original: its start, with its controls
// written as their codes by the module's visibleText, so that a link cannot
// break the line, reorder or hide what is around it.
function visible(value, converter) {
  return converter.visibleText(value.length > ShownCharacters ? `${value.slice(0, ShownCharacters)}…` : value);
}

async function targetTab(tabId) {
  if (tabId !== null) return tabId;
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  return tab?.id;
}

// The originals of `links`, each on one line (an original that holds a line
// break or another control has each written as its code, as the converter's
// original row shows it), and the notes of each, by the converter's
// convertLines.
async function originalsOf(links, converter, mine) {
  const codePage = converter.codePage();
  const originals = [];
  const notes = [];
  for (let first = 0; first < links.length; first += LinksPerSlice) {
    if (first > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    if (mine !== generation) return null;
    const { texts, noteCodes } = converter.convertLines(links.slice(first, first + LinksPerSlice), "original", { codePage });
    texts.forEach((original, i) => {
      const codes = [...noteCodes[i]];
      if (/[\r\n]/.test(original)) codes.push("lineBreak");
      originals.push(codes.includes("lineBreak") || codes.includes("controls") ? converter.visibleText(original) : original);
      notes.push(codes);
    });
  }
  return { originals, notes };
}

function linkRow(link, page, original, codes, index, converter) {
  const row = document.getElementById("link-row").content.firstElementChild.cloneNode(true);
  row.querySelector(".link-text").textContent = visible(link, converter);
  const originalCell = row.querySelector(".link-original");
  originalCell.textContent = visible(original, converter);
  originalCell.id = `original-${index}`;
  row.querySelector(".link-notes").textContent = codes.map((code) => converter.noteText(code, original)).join(" ");
  for (const [name, act] of [["open", openOriginals], ["send", sendOriginals]]) {
    const button = row.querySelector(`.${name}`);
    button.textContent = text(name);
    button.setAttribute("aria-label", text(`${name}Numbered`, index + 1));
    button.setAttribute("aria-describedby", originalCell.id);
    button.addEventListener("click", () => act([{ link, page }]));
  }
  return row;
}

// Converts the links found (each met on the page of the same place in
// `pages`) and lists them.
async function convertAndShow(links, pages, cut, converter, mine) {
  let converted;
  try {
    converted = await originalsOf(links, converter, mine);
  } catch (error) {
    say(text("error_failed", String(error?.message ?? error)), true);
    return;
  }
  if (converted === null) return;
  found = { links, pages, cut, ...converted };
  list.replaceChildren(...links.slice(0, ShownLinks).map((link, i) => linkRow(link, pages[i], found.originals[i], found.notes[i], i, converter)));
  actions.hidden = links.length === 0;
  const count = links.length;
  const summary = count === 0 ? text("noLinks") : count > ShownLinks ? text("linksFoundShown", count, ShownLinks) : textOfCount(count, "linksFound", count);
  say(cut ? `${summary} ${text("linksCut")}` : summary);
}

// Lists the special links of tab `tabId`, or of the active tab when null.
// `converter` gives convertLines, visibleText, the text of a note and the
// code page.
export async function showPageLinks(tabId, converter) {
  const mine = ++generation;
  say(text("findingLinks"));
  let page;
  try {
    page = await findPageLinks(api.scripting, await targetTab(tabId));
  } catch (error) {
    if (mine !== generation) return;
    say(error instanceof PageChanged ? text("pageChanged") : text("pageUnreadable", String(error?.message ?? error)), true);
    return;
  }
  await convertAndShow(page.links, page.pages, page.cut, converter, mine);
}

// Lists the same links again, after the code page or the language changed.
export function showLinksAgain(converter) {
  if (found.links.length) convertAndShow(found.links, found.pages, found.cut, converter, ++generation);
}

function allOriginals() {
  return found.originals.join("\n") + "\n";
}

document.getElementById("copy-originals").addEventListener("click", async () => {
  if (await copyText(allOriginals())) say(textOfCount(found.originals.length, "originalsCopied", found.originals.length));
});
document.getElementById("save-originals").addEventListener("click", () => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([allOriginals()], { type: "text/plain;charset=utf-8" }));
  link.download = "originals.txt";
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  say(textOfCount(found.originals.length, "originalsSaved", link.download, found.originals.length));
});
document.getElementById("send-originals").addEventListener("click", () => sendOriginals(found.links.map((link, i) => ({ link, page: found.pages[i] }))));
