// What the user can do with original addresses, in the converter and in the
// list of a page's links: open or download them, copy them, or send them to
// a download manager. Each original comes as { link, page }: the special
// link (or the original typed) and the page where it was met ({ url,
// referrerPolicy }, or its address alone), or null. Each outcome, a refusal
// included, is said in the status line, in the user's language, with the
// address as a person reads it.
import { actionOf } from "./originals.js";
import { pageOf } from "./referer.js";
import { endpointOrigin, readSettings } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const statusLine = document.getElementById("actions-status");
const sendInstead = document.getElementById("send-instead");

// More originals than this are not opened at once: a hostile page could
// otherwise start a download storm with one click.
const MaxOpened = 20;

// The values put into a message come from links and from the downloader:
// each is shown by the module's visibleText, so that none can break the
// status line or reorder it (a page without the converter has no module).
export function text(name, ...values) {
  const shown = values.map((value) => (converter ? converter.visibleText(String(value)) : String(value)));
  return api.i18n.getMessage(name, shown) || name;
}

// A message about `count` things: each has a form of its own for one thing
// (named `${name}One`), which only English words differently.
export function textOfCount(count, name, ...values) {
  return text(count === 1 ? `${name}One` : name, ...values);
}

export function say(message, failed = false) {
  statusLine.textContent = message;
  statusLine.classList.toggle("failed", failed);
  if (sendInstead) sendInstead.hidden = true;
}

// The page's converter: its downloadOf, its visibleText and the code page it
// converts under.
let converter = null;
export function useConverter(given) {
  converter = given;
}

// Settings are read ahead, so that a click can ask for a permission at once;
// a click that comes before they are read waits for them.
let settings = null;
const settingsRead = readSettings().then((read) => (settings = read));
api.storage.onChanged.addListener(() => readSettings().then((read) => (settings = read)));

export async function copyText(value) {
  try {
    await navigator.clipboard.writeText(value);
    return true;
  } catch {
    say(text("copyFailed"), true);
    return false;
  }
}

// What is fetched for an original, and what the extension does with it.
function planOf({ link, page }) {
  const metOn = pageOf(page);
  const download = converter.downloadOf(link, { page: metOn?.url ?? null, codePage: converter.codePage() });
  return { ...download, page: metOn, action: actionOf(download), original: { link, page } };
}

// Why an original is not opened, or not sent.
function notOpened(plan) {
  if (plan.refused === "relative") return text("notOpenedRelative", plan.shown);
  if (plan.refused === "host") return text("notOpenedHost", plan.shown, plan.reason);
  if (plan.refused === "nul") return text("notOpenedNul", plan.shown);
  return text("schemeRefused", plan.scheme || text("noScheme"));
}

function notSent(plan) {
  if (plan.refused === "relative") return text("notSentRelative", plan.shown);
  if (plan.refused === "host") return text("notSentHost", plan.shown, plan.reason);
  if (plan.refused === "nul") return text("notSentNul", plan.shown);
  return text("notSentScheme", plan.shown, plan.scheme || text("noScheme"));
}

const unwrappedNote = (plan) => (plan.unwrapped ? ` ${text("unwrapped")}` : "");

// Starts in the click's task: the downloads permission is asked for there,
// the first time an http or https address is opened.
export async function openOriginals(items) {
  if (items.length === 0) return say(text("nothingToOpen"), true);
  if (items.length > MaxOpened) return say(text("tooManyToOpen", MaxOpened), true);
  const plans = items.map(planOf);
  const permission = plans.some((plan) => plan.action === "download")
    ? api.permissions.request({ permissions: ["downloads"] }).catch(() => false)
    : Promise.resolve(true);
  const said = [];
  let failed = false;
  const refusedForReferer = [];
  for (const plan of plans) {
    const outcome = await openOne(plan, permission);
    said.push(outcome.message + unwrappedNote(plan));
    failed ||= outcome.failed ?? false;
    if (outcome.refererUnsent) refusedForReferer.push(plan.original);
    if (plans.length > 1) say(said.join("\n"), failed);
  }
  say(said.join("\n"), failed);
  offerSending(refusedForReferer);
}

async function openOne(plan, permission) {
  switch (plan.action) {
    case "download": {
      if (!(await permission)) return { message: text("downloadsRefused"), failed: true };
      const { address, alternative, fileName, page } = plan;
      const answer = await api.runtime.sendMessage({ type: "download", download: { address, alternative, fileName, page } });
      const outcome = downloadOutcome(answer, plan.shown);
      return answer?.refused && answer.refererUnsent ? { ...outcome, message: `${outcome.message} ${text("refererUnsent")}`, refererUnsent: true } : outcome;
    }
    case "handOff":
      // The browser hands the address to the system's handler, asking the
      // user first where it does; the page itself stays.
      location.assign(plan.address);
      return { message: text("handedOff", plan.scheme) };
    case "copy":
      return (await copyText(plan.address)) ? { message: text("ftpCopied") } : { message: text("copyFailed"), failed: true };
    default:
      return { message: notOpened(plan), failed: true };
  }
}

// The background's answer about a download: { started: "address" or
// "alternative" }, { waiting }, { refused: [error…] } or { error, detail }.
function downloadOutcome(answer, shown) {
  if (answer?.started === "address") return { message: text("downloading", shown) };
  if (answer?.started === "alternative") return { message: text("downloadingAlternative", shown) };
  if (answer?.waiting) return { message: text("downloadWaiting", shown) };
  if (answer?.refused?.length === 2) return { message: text("downloadRefusedBoth", shown, answer.refused.join(", ")), failed: true };
  if (answer?.refused) return { message: text("downloadRefused", shown, answer.refused.join(", ")), failed: true };
  return { message: text("downloadFailed", shown, answer?.detail ?? answer?.error ?? "?"), failed: true };
}

function answerOf(answer, done) {
  if (answer?.ok) return { message: done };
  return { message: text(`error_${answer?.error ?? "failed"}`, answer?.detail ?? ""), failed: true };
}

// Sends to the aria2 endpoint of the settings; its host permission is asked
// for here again where it was refused or taken back. The report counts what
// was sent, and says of each original not sent which it was and why.
export async function sendOriginals(items) {
  const origin = endpointOrigin((settings ?? (await settingsRead)).aria2Url);
  if (!origin) return say(text("error_notSet"), true);
  const permitted = await api.permissions.request({ origins: [origin] }).catch(() => false);
  if (!permitted) return say(text("error_permissionMissing"), true);
  if (items.length === 0) return say(text("nothingToSend"), true);
  const plans = items.map(planOf);
  const sendable = plans.filter((plan) => plan.action !== "refuse");
  let results = [];
  if (sendable.length > 0) {
    say(textOfCount(sendable.length, "sending", sendable.length));
    const downloads = sendable.map(({ address, alternative, fileName, page }) => ({ address, alternative, fileName, page }));
    const answer = await api.runtime.sendMessage({ type: "send", downloads });
    if (!answer?.ok) {
      const outcome = answerOf(answer, "");
      return say(outcome.message, true);
    }
    results = answer.results;
  }
  const sent = results.filter((one) => one.ok).length;
  const lines = [textOfCount(sent, "sent", sent)];
  results.forEach((one, i) => {
    if (!one.ok) lines.push(text("notSentRejected", sendable[i].shown, one.detail ?? ""));
    else if (sendable[i].unwrapped) lines.push(text("sentUnwrapped", sendable[i].shown));
  });
  for (const plan of plans) if (plan.action === "refuse") lines.push(notSent(plan));
  say(lines.join("\n"), sent < plans.length);
}

// A server refused what Chromium downloaded without the Referer that the
// page would give, which its downloads cannot send: the download manager can,
// and its Send is offered beside the status line for those originals, until
// the status line says something else. The options page has no such button.
let offered = [];
sendInstead?.addEventListener("click", () => sendOriginals(offered));

function offerSending(items) {
  offered = items;
  if (sendInstead) sendInstead.hidden = items.length === 0;
}
