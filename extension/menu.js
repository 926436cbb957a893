// The context menu: convert a link, convert the selected text (one address a
// line), or list the special links of the page.
import { openConverter } from "./open_converter.js";

const api = globalThis.browser ?? globalThis.chrome;

export async function makeMenu() {
  await api.contextMenus.removeAll();
  const item = (id, contexts) => api.contextMenus.create({ id, contexts, title: api.i18n.getMessage(id) });
  item("menuConvertLink", ["link"]);
  item("menuConvertSelection", ["selection"]);
  item("menuListLinks", ["page", "frame"]);
}

// The selection as the page holds it, line breaks included; the menu's own
// copy of it, which some browsers give with its lines run together, where
// the frame cannot be read.
async function selectedText(info, tab) {
  try {
    const [frame] = await api.scripting.executeScript({
      target: { tabId: tab.id, frameIds: [info.frameId ?? 0] },
      func: () => getSelection().toString(),
    });
    if (typeof frame?.result === "string" && frame.result.trim()) return frame.result;
  } catch {
    // The frame cannot be read: the menu's copy will do.
  }
  return info.selectionText ?? "";
}

export async function handleMenuClick(info, tab) {
  switch (info.menuItemId) {
    case "menuConvertLink":
      return openConverter({ text: info.linkUrl ?? "", page: info.frameUrl ?? info.pageUrl });
    case "menuConvertSelection":
      return openConverter({ text: await selectedText(info, tab), page: info.frameUrl ?? info.pageUrl });
    case "menuListLinks":
      return openConverter({ tab: tab.id });
  }
}
