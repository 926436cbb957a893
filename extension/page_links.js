// The special links of a tab: every frame that the browser lets the
// extension into is read by findLinksInFrame, and what the frames found is
// joined, top frame first, each link once.

// At most this many links, of at most this many characters in all, are
// taken from a page; a hostile page cannot make the list endless.
const MaxLinks = 1_000_000;
const MaxCharacters = 64 * 1024 * 1024;

// A special link as the frame's markup writes it: a scheme in any case, the
// characters a link's base64 may hold, then a FlashGet link's "&" suffix,
// whose "&" markup writes as "&amp;".
const MarkupLinkPattern = /(?:thunder|flashget|qqdl):\/\/[A-Za-z0-9+/=_-]*(?:&(?:amp;)?\w*)?/gi;

// Runs inside each frame of the page, so it uses nothing from outside. The
// frame's markup, as the browser writes it out, holds every attribute of
// every element and all of the page's text, with tags between texts: one
// pass of the pattern over it finds every link, in the browser's own code.
// Answers { links, cut }, the links as one text of lines, which crosses to
// the extension several times faster than an array of them.
function findLinksInFrame(patternSource, maxLinks, maxCharacters) {
  const markup = document.documentElement?.outerHTML ?? "";
  const links = new Set();
  let characters = 0;
  for (const [written] of markup.matchAll(new RegExp(patternSource, "gi"))) {
    const link = written.replace("&amp;", "&");
    if (links.has(link)) continue;
    if (links.size >= maxLinks || characters + link.length > maxCharacters) return { links: [...links].join("\n"), cut: true };
    links.add(link);
    characters += link.length;
  }
  return { links: [...links].join("\n"), cut: false };
}

// The links of every frame of the tab that the extension may read: the top
// frame first. Throws when it may read none of them.
export async function findPageLinks(scripting, tabId) {
  const frames = await scripting.executeScript({
    target: { tabId, allFrames: true },
    func: findLinksInFrame,
    args: [MarkupLinkPattern.source, MaxLinks, MaxCharacters],
  });
  const links = new Set();
  let cut = false;
  for (const { result } of frames.sort((a, b) => a.frameId - b.frameId)) {
    if (!result) continue;
    cut ||= result.cut;
    if (result.links) for (const link of result.links.split("\n")) links.add(link);
  }
  return { links: [...links], cut };
}
