// The Referer that the extension names for a download, against what the
// referrer policies say a browser sends, and the policy that a page's
// <meta name="referrer"> elements set, one row a case.
//   node --test tests/extension/referer.test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageOf, policyOfMeta, refererFor } from "../../extension/referer.js";

const page = "https://user:secret@site.example/dir/page.html?q=1&r=2#access_token=abc";
const pageFull = "https://site.example/dir/page.html?q=1&r=2";
const pageOrigin = "https://site.example/";
const same = "https://site.example/files/a.zip";
const crossSite = "https://other.example/a.zip";
const otherPort = "https://site.example:8443/a.zip";
const downgrade = "http://site.example/a.zip";

const httpPage = "http://site.example:8080/list?id=7#top";
const httpFull = "http://site.example:8080/list?id=7";
const httpOrigin = "http://site.example:8080/";

// [what the row shows, page, target, policy, the Referer or null]
const Cases = [
  ["default: same origin gets the address without fragment and user", page, same, "", pageFull],
  ["default: another site gets the origin", page, crossSite, "", pageOrigin],
  ["default: another port is another origin", page, otherPort, "", pageOrigin],
  ["default: https to http gets nothing", page, downgrade, "", null],
  ["default: http to https of another site gets the origin", httpPage, crossSite, "", httpOrigin],
  ["default: http page, same origin", httpPage, "http://site.example:8080/f.zip", "", httpFull],
  ["default port written out is the same origin", "https://site.example:443/p?x#y", same, "", "https://site.example/p?x"],
  ["a policy the browser does not know is the default", page, crossSite, "no-such-policy", pageOrigin],
  ["no policy given is the default", page, downgrade, undefined, null],

  ["no-referrer: same origin", page, same, "no-referrer", null],
  ["no-referrer: another site", page, crossSite, "no-referrer", null],

  ["no-referrer-when-downgrade: another site gets all", page, crossSite, "no-referrer-when-downgrade", pageFull],
  ["no-referrer-when-downgrade: https to http", page, downgrade, "no-referrer-when-downgrade", null],

  ["origin: same origin too", page, same, "origin", pageOrigin],
  ["origin: https to http too", page, downgrade, "origin", pageOrigin],

  ["origin-when-cross-origin: same origin", page, same, "origin-when-cross-origin", pageFull],
  ["origin-when-cross-origin: another site", page, crossSite, "origin-when-cross-origin", pageOrigin],
  ["origin-when-cross-origin: https to http", page, downgrade, "origin-when-cross-origin", pageOrigin],

  ["same-origin: same origin", page, same, "same-origin", pageFull],
  ["same-origin: another site", page, crossSite, "same-origin", null],

  ["strict-origin: same origin gets the origin", page, same, "strict-origin", pageOrigin],
  ["strict-origin: another site", page, crossSite, "strict-origin", pageOrigin],
  ["strict-origin: https to http", page, downgrade, "strict-origin", null],
  ["strict-origin: http to http", httpPage, "http://other.example/a", "strict-origin", httpOrigin],

  ["strict-origin-when-cross-origin written out", page, crossSite, "strict-origin-when-cross-origin", pageOrigin],

  ["unsafe-url: another site gets all but fragment and user", page, crossSite, "unsafe-url", pageFull],
  ["unsafe-url: https to http gets all", page, downgrade, "unsafe-url", pageFull],

  ["never for ftp, even under unsafe-url", page, "ftp://site.example/a.iso", "unsafe-url", null],
  ["never for ftp from an http page of the same host", "http://site.example/", "ftp://site.example/a.iso", "", null],
  ["never for a magnet link", page, "magnet:?xt=urn:btih:0123", "unsafe-url", null],
  ["never from a page that is no web page", "file:///home/me/page.html", same, "unsafe-url", null],
  ["never from a data: page", "data:text/html,x", same, "unsafe-url", null],
  ["no page, no Referer", null, same, "", null],
  ["a page that is no address", "not an address", same, "", null],
  ["a target that is no address", page, "::", "", null],
  ["an address longer than 4096 goes as its origin", `https://site.example/${"x".repeat(4100)}`, same, "", pageOrigin],
  ["an address of exactly 4096 goes whole", `https://site.example/${"x".repeat(4096 - 21)}`, same, "", `https://site.example/${"x".repeat(4096 - 21)}`],
  ["a host in Unicode goes as the browser writes it", "https://例子.example/p#f", "https://例子.example/f", "", "https://xn--fsqu00a.example/p"],
];

test("refererFor sends what a browser would, by the page's referrer policy", () => {
  for (const [what, pageUrl, target, policy, expected] of Cases) {
    assert.equal(refererFor(pageUrl, target, policy), expected, `${what}: ${pageUrl} -> ${target} under "${policy}"`);
  }
});

test("every policy the browsers know has a row of its own", () => {
  const policies = new Set(Cases.map(([, , , policy]) => policy));
  for (const policy of ["no-referrer", "no-referrer-when-downgrade", "origin", "origin-when-cross-origin", "same-origin", "strict-origin",
    "strict-origin-when-cross-origin", "unsafe-url", ""]) {
    assert.ok(policies.has(policy), policy);
  }
});

// [what the row shows, the contents of the page's meta elements in order, the policy]
const MetaCases = [
  ["no meta element: the default", [], ""],
  ["one policy", ["no-referrer"], "no-referrer"],
  ["written in capitals", ["Unsafe-URL"], "unsafe-url"],
  ["the last that names a policy wins", ["origin", "same-origin"], "same-origin"],
  ["one that names none is passed over", ["same-origin", "no-such-policy"], "same-origin"],
  ["spaces around make it no policy", [" origin "], ""],
  ["an empty one sets the default again", ["no-referrer", ""], ""],
  ["older name never", ["never"], "no-referrer"],
  ["older name always", ["always"], "unsafe-url"],
  ["older name default", ["no-referrer", "default"], "strict-origin-when-cross-origin"],
  ["older name origin-when-crossorigin", ["origin-when-crossorigin"], "origin-when-cross-origin"],
  ["a name of an object's own is no policy", ["constructor", "toString", "__proto__"], ""],
  ["not a list", "no-referrer", ""],
  ["what is not text is passed over", ["origin", 7, null], "origin"],
];

test("policyOfMeta reads a page's meta elements as the browser does", () => {
  for (const [what, contents, expected] of MetaCases) assert.equal(policyOfMeta(contents), expected, `${what}: ${JSON.stringify(contents)}`);
});

test("pageOf keeps a page's address and policy, and nothing else", () => {
  for (const [what, value, expected] of [
    ["an address alone", "https://site.example/p", { url: "https://site.example/p", referrerPolicy: "" }],
    ["address and policy", { url: "https://site.example/p", referrerPolicy: "origin", other: 1 }, { url: "https://site.example/p", referrerPolicy: "origin" }],
    ["a policy that is not text", { url: "https://site.example/p", referrerPolicy: 3 }, { url: "https://site.example/p", referrerPolicy: "" }],
    ["an empty address", "", null],
    ["no address", { referrerPolicy: "origin" }, null],
    ["nothing", null, null],
    ["a number", 5, null],
  ]) {
    assert.deepEqual(pageOf(value), expected, what);
  }
});
