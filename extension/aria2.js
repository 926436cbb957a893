// The hand-off to a download manager over aria2's JSON-RPC, which aria2 and
// the download managers built on it accept: each original becomes one
// aria2.addUri call, all of them in one request. This is the extension's only
// network request, and it goes only to the address the user set.
import { refererFor } from "./referer.js";
import { endpointOrigin, readSettings } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const Timeout = 15_000;

// Makes one JSON-RPC call with the secret as its first parameter. Answers
// { result } or { error, detail }: the error is "notSet", "permissionMissing",
// "unreachable", "secretWrong" or "rejected".
async function callAria2(method, parameters) {
  const { aria2Url, aria2Secret } = await readSettings();
  const origin = endpointOrigin(aria2Url);
  if (!origin) return { error: "notSet" };
  if (!(await api.permissions.contains({ origins: [origin] }))) return { error: "permissionMissing" };
  const token = aria2Secret ? [`token:${aria2Secret}`] : [];
  let response;
  try {
    response = await fetch(aria2Url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: "linkconv", method, params: parameters(token) }),
      credentials: "omit",
      signal: AbortSignal.timeout(Timeout),
    });
  } catch (error) {
    return { error: "unreachable", detail: String(error?.message ?? error) };
  }
  let answer;
  try {
    answer = await response.json();
  } catch {
    return { error: "rejected", detail: `HTTP ${response.status}` };
  }
  return answer?.error ? failure(answer.error.message) : { result: answer?.result };
}

function failure(message) {
  if (/unauthori[sz]ed/i.test(String(message))) return { error: "secretWrong" };
  return { error: "rejected", detail: String(message ?? "no result") };
}

// The options of one addUri: the file's name where the link gives one, the
// Referer that the page it was met on would give, and the browser's own
// User-Agent, as the browser would have sent them. Never cookies: they are
// the user's session on that site, and a download manager keeps what it is
// given.
function optionsOf({ address, fileName, page }) {
  const options = { "user-agent": navigator.userAgent };
  if (fileName) options.out = fileName;
  const referer = refererFor(page?.url, address, page?.referrerPolicy);
  if (referer) options.referer = referer;
  return options;
}

// Sends each download ({ address, alternative, fileName, page: { url,
// referrerPolicy } or null }) as one aria2.addUri with its address and,
// where it has one, its alternative.
// Answers { ok, results }, where each result is { ok } or { error:
// "rejected", detail } with aria2's own message, or an error for all of
// them as callAria2 does.
export async function sendToAria2(downloads) {
  if (downloads.length === 0) return { ok: true, results: [] };
  // system.multicall takes no secret of its own: each call carries it.
  const answer = await callAria2("system.multicall", (token) => [
    downloads.map((download) => ({
      methodName: "aria2.addUri",
      params: [...token, [download.address, ...(download.alternative ? [download.alternative] : [])], optionsOf(download)],
    })),
  ]);
  if (answer.error) return answer;
  if (!Array.isArray(answer.result) || answer.result.length !== downloads.length) return failure(undefined);
  const results = answer.result.map((one) => (Array.isArray(one) ? { ok: true } : failure(one?.faultString ?? one?.message)));
  if (results.some((one) => one.error === "secretWrong")) return { error: "secretWrong" };
  return { ok: true, results };
}

// Asks the endpoint its version: answers { ok, version } or an error.
export async function checkAria2() {
  const answer = await callAria2("aria2.getVersion", (token) => token);
  return answer.error ? answer : { ok: true, version: String(answer.result?.version ?? "?") };
}
