// Click handling, in web pages while the user has it on: a click on a
// special link, which the browser could not open, opens its converted forms
// instead. Only the link's text and the contents of the page's
// <meta name="referrer"> elements leave the page; the background checks them.
document.addEventListener(
  "click",
  (event) => {
    if (event.button !== 0 || event.defaultPrevented) return;
    const anchor = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    const link = anchor?.getAttribute("href")?.trim();
    if (!link || !/^(?:thunder|flashget|qqdl):\/\//i.test(link)) return;
    event.preventDefault();
    event.stopPropagation();
    (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({
      type: "showLink",
      link,
      referrerMeta: [...document.querySelectorAll('meta[name="referrer" i]')].map((meta) => meta.content),
    });
  },
  true,
);
