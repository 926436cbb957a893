// The extension's background: the context menu, the downloads of originals,
// their hand-off to a download manager, and the click handling a user can
// switch on. Every message is checked here before anything is done:
// the extension's own pages may ask for an action; a content script may only
// show a special link, and only while click handling is on.
import { checkAria2, sendToAria2 } from "./aria2.js";
import { handleMenuClick, makeMenu } from "./menu.js";
import { openConverter } from "./open_converter.js";
import { isSpecialLink } from "./originals.js";
import { pageOf, policyOfMeta, refererFor } from "./referer.js";
import { syncClickHandling } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const ownPages = api.runtime.getURL("");

// The longest link that a click may hand over, which the session's storage
// holds on its way to the converter.
const MaxClickedLink = 8 * 1024 * 1024;

// How long a download may stay before its first byte until the page is told
// that it has not started yet.
const StartWait = 60_000;

// The browser's own errors for a download that its server refused: such a
// one is tried again with the other form of its address.
const ServerRefusal = /^SERVER_/;

// Firefox sends a Referer that a download names; Chromium allows none, and
// its downloads pass by the header rules of declarativeNetRequest too.
const takesReferer = typeof api.runtime.getBrowserInfo === "function";

// Follows download `id` until it has really started (a byte arrived, or it
// is complete) or was interrupted. Answers { started }, { error,
// beforeAnyByte } or { waiting } when it has done neither by StartWait.
function followed(id) {
  return new Promise((resolve) => {
    let timer;
    let poll;
    const done = (outcome) => {
      api.downloads.onChanged.removeListener(look);
      clearTimeout(timer);
      clearInterval(poll);
      resolve(outcome);
    };
    async function look() {
      const [item] = await api.downloads.search({ id });
      if (!item) return done({ error: "gone", beforeAnyByte: true });
      if (item.state === "complete" || (item.state === "in_progress" && item.bytesReceived > 0)) return done({ started: true });
      if (item.state === "interrupted") return done({ error: item.error ?? "interrupted", beforeAnyByte: !(item.bytesReceived > 0) });
    }
    api.downloads.onChanged.addListener(look);
    // onChanged does not tell of every byte in every browser: a look now and
    // then sees the first.
    poll = setInterval(look, 250);
    timer = setTimeout(() => done({ waiting: true }), StartWait);
    look();
  });
}

// Downloads an original: its address, and once more its alternative where
// the server refused the address before sending a byte, each with the
// Referer that a browser would send from its page. Answers { started:
// "address" or "alternative" }, { waiting }, { refused: [error…],
// refererUnsent } or { error, detail }; refererUnsent says that the page
// would have been named as Referer, had the browser let it.
async function download({ address, alternative, fileName, page }) {
  if (!api.downloads) return { error: "permissionRefused" };
  const refused = [];
  let refererUnsent = false;
  for (const [form, url] of [["address", address], ["alternative", alternative]]) {
    if (!url) continue;
    if (!/^https?:$/.test(new URL(url).protocol)) return { error: "refused" };
    const options = { url, conflictAction: "uniquify" };
    if (fileName) options.filename = fileName;
    const referer = refererFor(page?.url, url, page?.referrerPolicy);
    if (referer && takesReferer) options.headers = [{ name: "Referer", value: referer }];
    refererUnsent ||= referer !== null && !takesReferer;
    const outcome = await followed(await api.downloads.download(options));
    if (outcome.started) return { started: form };
    if (outcome.waiting) return { waiting: true };
    refused.push(outcome.error);
    if (!(ServerRefusal.test(outcome.error) && outcome.beforeAnyByte)) return { error: "failed", detail: outcome.error };
  }
  return { refused, refererUnsent };
}

const stringOrNull = (value) => (typeof value === "string" ? value : null);

// A download as the extension's page described it, every part a string or null.
function downloadOfMessage(message) {
  const { address, alternative, fileName, page } = message ?? {};
  return { address: String(address ?? ""), alternative: stringOrNull(alternative), fileName: stringOrNull(fileName), page: pageOf(page) };
}

async function showClickedLink(message, sender) {
  const { clickHandling } = await api.storage.local.get("clickHandling");
  if (!sender.tab || !clickHandling || !isSpecialLink(message.link) || message.link.length > MaxClickedLink) return { error: "refused" };
  await openConverter({ text: message.link, page: pageOf({ url: sender.url, referrerPolicy: policyOfMeta(message.referrerMeta) }) });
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
      return download(downloadOfMessage(message.download));
    case "send":
      return sendToAria2(Array.isArray(message.downloads) ? message.downloads.map(downloadOfMessage) : []);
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
