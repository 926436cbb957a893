// The special links of a tab: every frame that the browser lets the
// extension into is read by findLinksInFrame, and what the frames found is
// joined, top frame first, each link once.
import { policyOfMeta } from "./referer.js";

// At most this many links, of at most this many characters in all, are
// taken from a page; a hostile page cannot make the list endless.
const MaxLinks = 1_000_000;
const MaxCharacters = 64 * 1024 * 1024;

// A special link as the frame's markup writes it: a scheme in any case, the
// characters a link's base64 may hold, then a FlashGet link's "&" suffix,
// whose "&" markup writes as "&amp;".
const MarkupLinkPattern = /(?:thunder|flashget|qqdl):\/\/[A-Za-z0-9+/=_-]*(?:&(?:amp;)?\w*)?/gi;

// A frame answers its links in pieces of at most this many characters:
// older Chromiums carry an answer of a few hundred thousand characters in a
// few milliseconds, but one four times that long ten times slower.
const AnswerCharacters = 200_000;
const AnswersInFlight = 4;

// Runs inside each frame of the page, so it uses nothing from outside. The
// frame's markup, as the browser writes it out, holds every attribute of
// every element and all of the page's text, with tags between texts, but for
// what shadow roots hold: their markup is added, as deep as they nest. One
// pass of the pattern over it finds every link, in the browser's own code.
// Answers { links, cut, key, more, page }: the first piece of the links as one
// text of lines, which crosses to the extension several times faster than an
// array of them; where there is more, the frame keeps the `more` pieces
// under `key` in the extension's own world, out of the page's reach, for
// takeLinksPiece. `page` is the frame's address, which a relative original
// is resolved against, with the contents of its <meta name="referrer">
// elements, which say what a download names as its Referer.
function findLinksInFrame(patternSource, maxLinks, maxCharacters, answerCharacters) {
  // Shadow roots hang from custom elements, whose names the markup shows,
  // and from a few kinds of built-in element. Only the extension's own world
  // sees closed ones: Firefox gives them as the element's
  // openOrClosedShadowRoot, Chromium through its dom API. They are looked for
  // on custom elements, where they are used: asking for an element's closed
  // root is many times slower than reading its shadowRoot.
  const chromiumDom = globalThis.chrome?.dom;
  const closedOrOpen =
    "openOrClosedShadowRoot" in Element.prototype
      ? (element) => element.openOrClosedShadowRoot
      : (element) => chromiumDom?.openOrClosedShadowRoot?.(element) ?? element.shadowRoot;
  const builtInHosts = "article,aside,blockquote,body,div,footer,h1,h2,h3,h4,h5,h6,header,main,nav,p,section,span";
  function shadowRootsIn(root, rootMarkup) {
    const shadows = [...root.querySelectorAll(builtInHosts)].map((host) => host.shadowRoot);
    const customTags = new Set(rootMarkup.match(/<[a-z][a-z0-9._]*-[a-z0-9._-]*/gi) ?? []);
    if (customTags.size > 0) {
      const selector = [...customTags].map((tag) => CSS.escape(tag.slice(1))).join(",");
      for (const host of root.querySelectorAll(selector)) shadows.push(closedOrOpen(host));
    }
    return shadows.filter(Boolean);
  }
  const markups = [];
  for (const roots = [document]; roots.length > 0; ) {
    const root = roots.pop();
    const rootMarkup = root === document ? (document.documentElement?.outerHTML ?? "") : root.innerHTML;
    markups.push(rootMarkup);
    for (const shadow of shadowRootsIn(root, rootMarkup)) roots.push(shadow);
  }
  const markup = markups.join("\n");
  const links = new Set();
  let characters = 0;
  let cut = false;
  for (const written of markup.match(new RegExp(patternSource, "gi")) ?? []) {
    const link = written.includes("&amp;") ? written.replace("&amp;", "&") : written;
    if (links.has(link)) continue;
    if (links.size >= maxLinks || characters + link.length > maxCharacters) {
      cut = true;
      break;
    }
    links.add(link);
    characters += link.length;
  }
  const text = [...links].join("\n");
  const page = { url: location.href, referrerMeta: [...document.querySelectorAll('meta[name="referrer" i]')].map((meta) => meta.content) };
  if (text.length <= answerCharacters) return { links: text, cut, key: 0, more: 0, page };
  const pieces = [];
  for (let start = answerCharacters; start < text.length; start += answerCharacters) pieces.push(text.slice(start, start + answerCharacters));
  // Only the extension reaches this world, so a count tells its listings
  // apart (crypto.randomUUID is missing from pages that are no secure context).
  const key = (globalThis.linkconvListings = (globalThis.linkconvListings ?? 0) + 1);
  const kept = (globalThis.linkconvPieces ??= new Map());
  kept.set(key, pieces);
  // Nobody may come for them: the extension's page may have closed.
  setTimeout(() => kept.delete(key), 60_000);
  return { links: text.slice(0, answerCharacters), cut, key, more: pieces.length, page };
}

// Runs inside a frame that findLinksInFrame left pieces in: answers piece
// `index` of those kept under `key`, or null when they are gone (the frame
// has gone on to another page, or they were kept too long).
function takeLinksPiece(key, index) {
  const pieces = globalThis.linkconvPieces?.get(key);
  if (!pieces) return null;
  const piece = pieces[index];
  pieces[index] = null;
  if (pieces.every((taken) => taken === null)) globalThis.linkconvPieces.delete(key);
  return piece;
}

// A frame went on to another page, or dropped its pieces, before all of them
// were taken.
export class PageChanged extends Error {}

// Piece `index` of a frame's links, or null when the frame no longer has it.
// A frame that has gone, or gone to a site the extension may not read, has
// changed as much as one that went to another page of the same site.
function takeFramePiece(scripting, tabId, frameId, key, index) {
  return scripting
    .executeScript({ target: { tabId, frameIds: [frameId] }, func: takeLinksPiece, args: [key, index] })
    .then(([answer]) => answer?.result, () => null);
}

// The whole text of a frame's links: its first answer and the pieces it
// kept, a few asked for at a time.
async function frameText(scripting, tabId, frameId, { links, key, more }) {
  const pieces = [];
  for (let first = 0; first < more; first += AnswersInFlight) {
    const indexes = Array.from({ length: Math.min(AnswersInFlight, more - first) }, (_, i) => first + i);
    const answers = await Promise.all(indexes.map((index) => takeFramePiece(scripting, tabId, frameId, key, index)));
    if (answers.some((piece) => typeof piece !== "string")) throw new PageChanged();
    pieces.push(...answers);
  }
  return links + pieces.join("");
}

// The links of every frame of the tab that the extension may read, the top
// frame first, and for each the page ({ url, referrerPolicy }) of the frame
// it was first met in.
// Throws when it may read none of them.
export async function findPageLinks(scripting, tabId) {
  const frames = await scripting.executeScript({
    target: { tabId, allFrames: true },
    func: findLinksInFrame,
    args: [MarkupLinkPattern.source, MaxLinks, MaxCharacters, AnswerCharacters],
  });
  const answered = frames.filter(({ result }) => result).sort((a, b) => a.frameId - b.frameId);
  const texts = await Promise.all(answered.map(({ frameId, result }) => frameText(scripting, tabId, frameId, result)));
  const pages = new Map();
  texts.forEach((text, i) => {
    const { url, referrerMeta } = answered[i].result.page;
    const page = { url, referrerPolicy: policyOfMeta(referrerMeta) };
    if (text) for (const link of text.split("\n")) if (!pages.has(link)) pages.set(link, page);
  });
  return { links: [...pages.keys()], pages: [...pages.values()], cut: answered.some(({ result }) => result.cut) };
}
