// Opens the converter in a small window of its own: filled in with a text
// (a link or a selection) and the page it was met on, or set
// to list the links of a tab. The text waits in the session's storage, which
// only the extension's own pages read, until the converter takes it.
import { pageOf } from "./referer.js";

const api = globalThis.browser ?? globalThis.chrome;

export async function openConverter({ text, page, tab }) {
  const parameters = new URLSearchParams();
  if (text !== undefined) {
    const key = `pending-${crypto.randomUUID()}`;
    await api.storage.session.set({ [key]: { text, page: pageOf(page) } });
    parameters.set("pending", key);
  }
  if (tab !== undefined) parameters.set("tab", String(tab));
  const url = api.runtime.getURL(`converter.html?${parameters}`);
  await api.windows.create({ url, type: "popup", width: 760, height: 720 });
}
