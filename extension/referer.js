// The Referer a download names: what the browser itself would send from the
// page the link was met on, under that page's referrer policy, and no more.
// Never the page's fragment or the user name and password in its address;
// nothing from an https page to an address that is not https; nothing for
// anything but http and https on both sides (never for ftp).

// The policy that browsers apply when a page sets none.
const DefaultPolicy = "strict-origin-when-cross-origin";

// A longer address goes as its origin only, as browsers send it.
const MaxReferer = 4096;

const isWeb = (url) => url.protocol === "http:" || url.protocol === "https:";

function parsed(address) {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

// What each policy sends: the whole address ("full"), its origin, or
// nothing (null), for a request to the page's own origin or another, and
// whether it goes from https to http.
const Policies = {
  "no-referrer": () => null,
  "no-referrer-when-downgrade": ({ downgrade }) => (downgrade ? null : "full"),
  origin: () => "origin",
  "origin-when-cross-origin": ({ sameOrigin }) => (sameOrigin ? "full" : "origin"),
  "same-origin": ({ sameOrigin }) => (sameOrigin ? "full" : null),
  "strict-origin": ({ downgrade }) => (downgrade ? null : "origin"),
  "strict-origin-when-cross-origin": ({ sameOrigin, downgrade }) => (sameOrigin ? "full" : downgrade ? null : "origin"),
  "unsafe-url": () => "full",
};

// The Referer for a request to `targetUrl` from the page at `pageUrl` whose
// referrer policy is `policy` (document.referrerPolicy: "" or one the
// browser does not know means the default), or null for none.
export function refererFor(pageUrl, targetUrl, policy = "") {
  const page = typeof pageUrl === "string" ? parsed(pageUrl) : null;
  const target = typeof targetUrl === "string" ? parsed(targetUrl) : null;
  if (!page || !target || !isWeb(page) || !isWeb(target)) return null;
  const rule = Object.hasOwn(Policies, policy) ? Policies[policy] : Policies[DefaultPolicy];
  const sends = rule({ sameOrigin: page.origin === target.origin, downgrade: page.protocol === "https:" && target.protocol !== "https:" });
  if (sends === null) return null;
  const origin = `${page.origin}/`;
  if (sends === "origin") return origin;
  page.hash = "";
  page.username = "";
  page.password = "";
  return page.href.length > MaxReferer ? origin : page.href;
}

// What a page's <meta name="referrer"> elements make its referrer policy,
// from their contents in the page's order: the last one that names a policy
// (or one of its older names) wins, as it would in the page. A policy that
// the server sent in a Referrer-Policy header is not seen by any script of
// the page: where the markup sets none, the default applies.
const OlderNames = { never: "no-referrer", default: DefaultPolicy, always: "unsafe-url", "origin-when-crossorigin": "origin-when-cross-origin" };

export function policyOfMeta(contents) {
  let policy = "";
  for (const content of Array.isArray(contents) ? contents : []) {
    if (typeof content !== "string") continue;
    const value = content.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
    const named = Object.hasOwn(OlderNames, value) ? OlderNames[value] : value;
    if (named === "" || Object.hasOwn(Policies, named)) policy = named;
  }
  return policy;
}

// A page as a message or the session's storage carries it: its address and
// its referrer policy ({ url, referrerPolicy }), or only its address, where
// nothing told its policy. Null for anything else.
export function pageOf(value) {
  if (typeof value === "string") return value ? { url: value, referrerPolicy: "" } : null;
  if (typeof value?.url !== "string" || !value.url) return null;
  return { url: value.url, referrerPolicy: typeof value.referrerPolicy === "string" ? value.referrerPolicy : "" };
}
