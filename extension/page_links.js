// The special links of a tab: every frame that the browser lets the
// extension into is read by findLinksInFrame, and what the frames found is
// joined in the order of the page, each link once.
import { SpecialLinkPattern } from "./originals.js";

// At most this many links, of at most this many characters in all, are
// taken from a page; a hostile page cannot make the list endless.
const MaxLinks = 1_000_000;
const MaxCharacters = 64 * 1024 * 1024;

// Runs inside each frame of the page, so it uses nothing from outside: it
// reads every attribute of every element and the text of the page, and
// answers { links, cut }, the links as one text of lines, which crosses to
// the extension several times faster than an array of them. It pauses every
// few milliseconds, so that a page with a great many links stays responsive.
async function findLinksInFrame(patternSource, maxLinks, maxCharacters) {
  const pattern = new RegExp(patternSource, "gi");
  const links = new Set();
  let characters = 0;
  let cut = false;
  const take = (text) => {
    if (text.length < 7 || !text.includes("://")) return;
    for (const [link] of text.matchAll(pattern)) {
      if (links.has(link)) continue;
      if (links.size >= maxLinks || characters + link.length > maxCharacters) {
        cut = true;
        return;
      }
      links.add(link);
      characters += link.length;
    }
  };
  const hidden = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE"]);
  const walker = document.createTreeWalker(document.documentElement ?? document, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  let sliceStart = performance.now();
  for (let node = walker.currentNode, count = 0; node && !cut; node = walker.nextNode(), count++) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (!hidden.has(node.parentNode?.nodeName)) take(node.data);
    } else if (node.attributes) {
      for (const attribute of node.attributes) take(attribute.value);
    }
    if (count % 512 === 0 && performance.now() - sliceStart > 8) {
      await (globalThis.scheduler?.yield?.() ?? new Promise((resolve) => setTimeout(resolve, 0)));
      sliceStart = performance.now();
    }
  }
  return { links: [...links].join("\n"), cut };
}

// The links of every frame of the tab that the extension may read: the top
// frame first. Throws when it may read none of them.
export async function findPageLinks(scripting, tabId) {
  const frames = await scripting.executeScript({
    target: { tabId, allFrames: true },
    func: findLinksInFrame,
    args: [SpecialLinkPattern.source, MaxLinks, MaxCharacters],
  });
  const links = new Set();
  let cut = false;
  for (const { result } of frames.sort((a, b) => a.frameId - b.frameId)) {
    if (!result) continue;
    cut ||= result.cut;
    if (result.links) for (const link of result.links.split("\n")) links.add(link);
  }
  return { links: [...links], cut, frames: frames.length };
}
