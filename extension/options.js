// The options page: click handling, and the aria2 endpoint that originals are
// sent to. Each host permission is asked for when its setting is made, in
// the click's own task, as the browsers require.
import { say, text } from "./actions.js";
import { ClickOrigins, endpointOrigin, readSettings } from "./settings.js";

const api = globalThis.browser ?? globalThis.chrome;
const clickHandling = document.getElementById("click-handling");
const aria2Url = document.getElementById("aria2-url");
const aria2Secret = document.getElementById("aria2-secret");

document.documentElement.lang = text("pageLanguage") === "en" ? "en" : "zh-CN";
for (const element of document.querySelectorAll("[data-message]")) element.textContent = text(element.dataset.message);
document.title = text("optionsTitle");

const settings = await readSettings();
clickHandling.checked = settings.clickHandling;
aria2Url.value = settings.aria2Url;
aria2Secret.value = settings.aria2Secret;

async function setClickHandling(on, granted) {
  if (on && !(await granted)) {
    clickHandling.checked = false;
    return say(text("error_permissionRefused"), true);
  }
  await api.storage.local.set({ clickHandling: on });
  if (!on) await api.permissions.remove({ origins: ClickOrigins }).catch(() => false);
  await api.runtime.sendMessage({ type: "syncClickHandling" });
  say(text(on ? "clicksOn" : "clicksOff"));
}

clickHandling.addEventListener("change", () => {
  const on = clickHandling.checked;
  const granted = on ? api.permissions.request({ origins: ClickOrigins }).catch(() => false) : null;
  setClickHandling(on, granted);
});

// What was typed is kept even when the permission is refused; sending asks
// for it again.
async function saveAria2(origin, granted) {
  await api.storage.local.set({ aria2Url: aria2Url.value.trim(), aria2Secret: aria2Secret.value });
  if (origin === null) return say(text("aria2UrlInvalid"), true);
  if (!(await granted)) return say(text("aria2SavedWithoutPermission"), true);
  say(text("aria2Saved"));
}

document.getElementById("save-aria2").addEventListener("click", () => {
  const origin = endpointOrigin(aria2Url.value.trim());
  const granted = origin === null ? null : api.permissions.request({ origins: [origin] }).catch(() => false);
  saveAria2(origin, granted);
});

document.getElementById("check-aria2").addEventListener("click", async () => {
  say(text("checkingAria2"));
  const answer = await api.runtime.sendMessage({ type: "checkAria2" });
  if (answer?.ok) say(text("aria2Answers", answer.version));
  else say(text(`error_${answer?.error ?? "failed"}`, answer?.detail ?? ""), true);
});

// Ready for the user (and for tests, which wait for it).
document.body.dataset.ready = "true";
