// The extension's background: the context menu, the downloads of originals,
// their hand-off to a download manager, and the click handling a user can
// switch on. Every message is checked here before anything is done:
// the extension's own pages may ask for an action; a content script may only
// show a special link, and only while click handling is on.
import { checkAria2, sendToAria2 } from "./aria2.js";
import { handleMenuClick, makeMenu } from "./menu.js";
import { openConverter } from "./open_converter.js";
import { isSpecialLink, originalAction } from "./originals.js";
import { syncClickHandling } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const ownPages = api.runtime.getURL("");

// The longest link that a click may hand over, which the session's storage
// holds on its way to the converter.
const MaxClickedLink = 8 * 1024 * 1024;

async function download(address) {
  const { action, url } = originalAction(address);
  if (action !== "download") return { error: "refused" };
  if (!api.downloads) return { error: "permissionRefused" };
  await api.downloads.download({ url });
  return { ok: true };
}

async function showClickedLink(message, sender) {
  const { clickHandling } = await api.storage.local.get("clickHandling");
  if (!sender.tab || !clickHandling || !isSpecialLink(message.link) || message.link.length > MaxClickedLink) return { error: "refused" };
  await openConverter({ text: message.link });
  return { ok: true };
}

function fromOwnPage(sender) {
  return sender.id === api.runtime.id && typeof sender.url === "string" && sender.url.startsWith(ownPages);
}

// Answers a message with a promise of { ok } or { error }.
function handleMessage(message, sender) {
  if (sender.id !== api.runtime.id || typeof message?.type !== "string") return Promise.resolve({ error: "refused" });
  if (message.type === "showLink") return showClickedLink(message, sender);
  if (!fromOwnPage(sender)) return Promise.resolve({ error: "refused" });
  switch (message.type) {
    case "download":
      return download(String(message.address));
    case "send":
      return sendToAria2(Array.isArray(message.addresses) ? message.addresses.map(String) : []);
    case "checkAria2":
      return checkAria2();
    case "syncClickHandling":
      return syncClickHandling().then(() => ({ ok: true }));
    default:
      return Promise.resolve({ error: "refused" });
  }
}

api.runtime.onInstalled.addListener(() => {
  makeMenu();
  syncClickHandling();
});
api.runtime.onStartup.addListener(syncClickHandling);
api.contextMenus.onClicked.addListener(handleMenuClick);
// A context menu cannot be clicked from a program: the menu's handler is
// reachable from the worker's console, where tests call it.
globalThis.handleMenuClick = handleMenuClick;
api.runtime.onMessage.addListener((message, sender, respond) => {
  handleMessage(message, sender).then(respond, (error) => respond({ error: "failed", detail: String(error?.message ?? error) }));
  return true;
});
