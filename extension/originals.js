// What the extension may do with an original address. Only addresses whose
// scheme is plainly one of a few are ever handed on; anything else, however
// it is dressed, is shown and never opened.

// What each scheme is for: the browser downloads http and https; ftp can
// only be copied or sent to a download manager, since browsers no longer
// fetch it; magnet and ed2k go to the system's handler.
const Actions = { http: "download", https: "download", ftp: "copy", magnet: "handOff", ed2k: "handOff" };

// "download", "copy", "handOff" or "refuse", and the address as the browser
// is to be given it. The scheme must begin the text: a space or a control
// before it, which the browser's own parser would drop, refuses it.
export function originalAction(address) {
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(address)?.[1].toLowerCase();
  const action = Object.hasOwn(Actions, scheme ?? "") ? Actions[scheme] : "refuse";
  if (action === "refuse") return { action, scheme: scheme ?? "" };
  const url = parsed(address) ?? (action === "handOff" ? parsed(address.replaceAll("|", "%7C")) : null);
  if (!url) return { action: "refuse", scheme };
  if (url.protocol !== `${scheme}:`) return { action: "refuse", scheme };
  return { action, scheme, url: url.href };
}

// ed2k links are written "ed2k://|file|name|size|hash|/", which no browser's
// URL parser takes as it is: their "|" are handed over escaped.
function parsed(address) {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

export function isSpecialLink(text) {
  return typeof text === "string" && /^(?:thunder|flashget|qqdl):\/\//i.test(text);
}
