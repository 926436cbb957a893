// What the extension does with an original address. What is fetched, and
// under which name, is the core's rule (downloadOf in the web module): it
// decodes a special link, unwraps an address that was percent-encoded whole,
// resolves a relative one against its page, writes the link's own bytes
// percent-encoded, and refuses any scheme but http, https, ftp, magnet and
// ed2k. What is the extension's own is which browser call each scheme goes
// to, and that nothing is handed on that the browser would read otherwise.

// The browser downloads http and https; ftp can only be copied or sent to a
// download manager, since browsers no longer fetch it; magnet and ed2k go to
// the system's handler.
const Actions = { http: "download", https: "download", ftp: "copy", magnet: "handOff", ed2k: "handOff" };

// "download", "copy", "handOff" or "refuse" for a result of downloadOf. An
// address the browser's own parser reads as another scheme, or not at all,
// is refused too.
export function actionOf(download) {
  if (download.refused !== null || !Object.hasOwn(Actions, download.scheme)) return "refuse";
  try {
    if (new URL(download.address).protocol !== `${download.scheme}:`) return "refuse";
  } catch {
    return "refuse";
  }
  return Actions[download.scheme];
}

export function isSpecialLink(text) {
  return typeof text === "string" && /^(?:thunder|flashget|qqdl):\/\//i.test(text);
}
