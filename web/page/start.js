// Runs before the page's module script, and needs no WebAssembly: where the
// browser has none, or refuses to compile it (a policy, a setting), the
// module stops at its start and nothing could convert. This says so, in the
// page's language, and puts the useless controls away.
(() => {
  const english = !/^zh\b/i.test(navigator.language);
  const message = english
    ? "This browser cannot run WebAssembly (it lacks it, has it turned off, or a security policy blocks it), and this page needs it to convert anything. Open the page in a current browser, or allow WebAssembly for it."
    : "此浏览器不能运行 WebAssembly（不支持、已关闭，或被安全策略阻止），本页需要它才能转换地址。请用新版浏览器打开本页，或允许本页使用 WebAssembly。";

  function fail() {
    if (document.body.dataset.ready === "true" || document.body.dataset.failed === "true") return;
    const failure = document.getElementById("failure");
    failure.lang = english ? "en" : "zh-CN";
    failure.textContent = message;
    failure.hidden = false;
    if (english) {
      document.documentElement.lang = "en";
      document.title = document.getElementById("title").textContent = "Link Converter";
    }
    document.body.dataset.failed = "true";
  }

  // The module's failure to start: WebAssembly undefined, or its compile refused.
  window.addEventListener("error", fail);
})();
