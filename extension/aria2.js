// The hand-off to a download manager over aria2's JSON-RPC, which aria2 and
// the download managers built on it accept: each address becomes one
// aria2.addUri call, all of them in one request. This is the extension's only
// network request, and it goes only to the address the user set.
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

// Sends every address; answers { ok, count } or an error as callAria2 does.
export async function sendToAria2(addresses) {
  if (addresses.length === 0) return { ok: true, count: 0 };
  // system.multicall takes no secret of its own: each call carries it.
  const answer = await callAria2("system.multicall", (token) => [
    addresses.map((address) => ({ methodName: "aria2.addUri", params: [...token, [address]] })),
  ]);
  if (answer.error) return answer;
  if (!Array.isArray(answer.result)) return failure(undefined);
  const failed = answer.result.find((one) => !Array.isArray(one));
  return failed ? failure(failed.faultString ?? failed.message) : { ok: true, count: answer.result.length };
}

// Asks the endpoint its version: answers { ok, version } or an error.
export async function checkAria2() {
  const answer = await callAria2("aria2.getVersion", (token) => token);
  return answer.error ? answer : { ok: true, version: String(answer.result?.version ?? "?") };
}
