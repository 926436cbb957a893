// The converter as the extension shows it, in its popup and in the windows
// that the context menu opens: the page's converter (whose code runs before
// this, in the same module), with the original's actions, and the list of
// the special links on a tab.
import { openOriginals, say, sendOriginals, text, useConverter } from "./actions.js";
import { showLinksAgain, showPageLinks } from "./links_list.js";
import { pageOf } from "./referer.js";

// The browser's language decides, as for the rest of the extension.
language = text("pageLanguage") === "en" ? "en" : "zh";
document.getElementById("language").hidden = true;
for (const element of document.querySelectorAll("[data-message]")) element.textContent = text(element.dataset.message);
showLanguage();

// The page where the input's text was met ({ url, referrerPolicy }), when
// the context menu or a click brought it; null for what the user typed or
// pasted.
let inputPage = null;

// What is fetched is decided by the module's downloadOf, under the
// converter's code page; what is said of it is shown by its visibleText.
useConverter({ downloadOf, visibleText, codePage: () => Number(codePageSelect.value) });

// The original row's actions, on every line of the input: a special link or
// an original. They start in the click's own task where the results are
// ready, since a browser asks for a permission only there.
function currentOriginals() {
  return inputBox.value
    .split(/\r\n|\n|\r/)
    .filter((line) => line.trim() !== "")
    .map((link) => ({ link, page: inputPage }));
}

function addOriginalButton(name, act) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = name;
  button.textContent = text(name);
  button.setAttribute("aria-label", text(`${name}Original`));
  button.addEventListener("click", async () => {
    if (document.body.dataset.busy !== "false") await conversionDone();
    act(currentOriginals());
  });
  rows[0].row.querySelector(".buttons").append(button);
}
addOriginalButton("open", openOriginals);
addOriginalButton("send", sendOriginals);

// The list of a page's links converts and shows as the converter does, under
// its code page, and words its notes as the converter does.
const listConverter = {
  convertLines,
  visibleText,
  codePage: () => Number(codePageSelect.value),
  noteText: (code, original) =>
    TEXTS[language].notes[code](Number(codePageSelect.value), code === "undecodable" ? undecodedBytes(original) : ""),
};
codePageSelect.addEventListener("change", () => showLinksAgain(listConverter));

// What the context menu asked for: a text to convert, or a tab to list.
async function takeRequest() {
  const parameters = new URLSearchParams(location.search);
  const pending = parameters.get("pending");
  if (pending) {
    const api = globalThis.browser ?? globalThis.chrome;
    const stored = await api.storage.session.get(pending);
    await api.storage.session.remove(pending);
    const request = stored[pending];
    if (typeof request?.text === "string") {
      inputBox.value = request.text;
      inputPage = pageOf(request.page);
      update();
    } else {
      say(text("requestGone"), true);
    }
  }
  const tab = parameters.has("tab") ? Number(parameters.get("tab")) : null;
  document.getElementById("find-links").addEventListener("click", () => showPageLinks(tab, listConverter));
  if (tab !== null) showPageLinks(tab, listConverter);
}
takeRequest();
