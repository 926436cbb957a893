// What the user can do with original addresses, in the converter and in the
// list of a page's links: open or download them, copy them, or send them to
// a download manager. Each outcome, a refusal included, is said in the
// status line, in the user's language.
import { originalAction } from "./originals.js";
import { endpointOrigin, readSettings } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const statusLine = document.getElementById("actions-status");

// More originals than this are not opened at once: a hostile page could
// otherwise start a download storm with one click.
const MaxOpened = 20;

export function text(name, ...values) {
  return api.i18n.getMessage(name, values.map(String)) || name;
}

// A message about `count` things: each has a form of its own for one thing
// (named `${name}One`), which only English words differently.
export function textOfCount(count, name, ...values) {
  return text(count === 1 ? `${name}One` : name, ...values);
}

export function say(message, failed = false) {
  statusLine.textContent = message;
  statusLine.classList.toggle("failed", failed);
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

// Starts in the click's task: the downloads permission is asked for there,
// the first time an http or https address is opened.
export async function openOriginals(addresses) {
  if (addresses.length === 0) return say(text("nothingToOpen"), true);
  if (addresses.length > MaxOpened) return say(text("tooManyToOpen", MaxOpened), true);
  const plans = addresses.map((address) => ({ address, ...originalAction(address) }));
  const permission = plans.some((plan) => plan.action === "download")
    ? api.permissions.request({ permissions: ["downloads"] }).catch(() => false)
    : Promise.resolve(true);
  const said = [];
  let failed = false;
  for (const plan of plans) {
    const outcome = await openOne(plan, permission);
    said.push(outcome.message);
    failed ||= outcome.failed;
  }
  say(said.join("\n"), failed);
}

async function openOne(plan, permission) {
  switch (plan.action) {
    case "download":
      if (!(await permission)) return { message: text("downloadsRefused"), failed: true };
      return answerOf(await api.runtime.sendMessage({ type: "download", address: plan.address }), text("downloading", plan.url));
    case "handOff":
      // The browser hands the address to the system's handler, asking the
      // user first where it does; the page itself stays.
      location.assign(plan.url);
      return { message: text("handedOff", plan.scheme) };
    case "copy":
      return (await copyText(plan.address)) ? { message: text("ftpCopied") } : { message: text("copyFailed"), failed: true };
    default:
      return { message: text("schemeRefused", plan.scheme || text("noScheme")), failed: true };
  }
}

function answerOf(answer, done) {
  if (answer?.ok) return { message: done };
  return { message: text(`error_${answer?.error ?? "failed"}`, answer?.detail ?? ""), failed: true };
}

// Sends to the aria2 endpoint of the settings; its host permission is asked
// for here again where it was refused or taken back.
export async function sendOriginals(addresses) {
  const origin = endpointOrigin((settings ?? (await settingsRead)).aria2Url);
  if (!origin) return say(text("error_notSet"), true);
  const permitted = await api.permissions.request({ origins: [origin] }).catch(() => false);
  if (!permitted) return say(text("error_permissionMissing"), true);
  if (addresses.length === 0) return say(text("nothingToSend"), true);
  say(textOfCount(addresses.length, "sending", addresses.length));
  const answer = await api.runtime.sendMessage({ type: "send", addresses });
  const outcome = answerOf(answer, textOfCount(answer?.count, "sent", answer?.count ?? 0));
  say(outcome.message, outcome.failed);
}
