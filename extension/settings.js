// The user's settings, kept in the extension's local storage: click handling
// (off until switched on), and the address and secret of an aria2 JSON-RPC
// endpoint. The host permissions each needs are asked for when it is set.
const api = globalThis.browser ?? globalThis.chrome;

// Click handling reads the clicks of every web page.
export const ClickOrigins = ["http://*/*", "https://*/*"];
const ClickScript = "clicks";

export async function readSettings() {
  const stored = await api.storage.local.get(["clickHandling", "aria2Url", "aria2Secret"]);
  return { clickHandling: stored.clickHandling === true, aria2Url: stored.aria2Url ?? "", aria2Secret: stored.aria2Secret ?? "" };
}

// The origin pattern that the host permission for an aria2 address names,
// or null when the address is not an http or https URL.
export function endpointOrigin(address) {
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? `${url.protocol}//${url.hostname}/*` : null;
  } catch {
    return null;
  }
}

// The content script of click handling is registered while the setting is
// on and its permission held, and only then.
export async function syncClickHandling() {
  const { clickHandling } = await readSettings();
  const wanted = clickHandling && (await api.permissions.contains({ origins: ClickOrigins }));
  const registered = (await api.scripting.getRegisteredContentScripts({ ids: [ClickScript] })).length > 0;
  if (wanted && !registered) {
    await api.scripting.registerContentScripts([
      { id: ClickScript, js: ["clicks.js"], matches: ClickOrigins, allFrames: true, runAt: "document_start" },
    ]);
  } else if (!wanted && registered) {
    await api.scripting.unregisterContentScripts({ ids: [ClickScript] });
  }
}
