// What the extension's browser tests work against, the same for Chromium and
// Firefox: a web server on 127.0.0.1 with pages of special links, a file to
// download, a real aria2 on 127.0.0.1, and a recorder that the desktop's
// handler lookup (xdg-open) finds for magnet: and ed2k: links.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Links made here with Node's own base64, apart from the code under test.
const base64 = (bytes) => Buffer.from(bytes).toString("base64");
export const thunderOf = (bytes) => `thunder://${base64(Buffer.concat([Buffer.from("AA"), Buffer.from(bytes), Buffer.from("ZZ")]))}`;
export const flashGetOf = (bytes) =>
  `Flashget://${base64(Buffer.concat([Buffer.from("[FLASHGET]"), Buffer.from(bytes), Buffer.from("[FLASHGET]")]))}&1926`;
export const qqdlOf = (bytes) => `qqdl://${base64(bytes)}`;

// 例子/文件 in GBK, the bytes a Chinese Windows puts in a link.
export const GbkAddress = Buffer.concat([Buffer.from("http://example.com/"), Buffer.from([0xc0, 0xfd, 0xd7, 0xd3]), Buffer.from("/file.zip")]);
export const GbkAddressText = "http://example.com/例子/file.zip";

export const PageLinks = {
  href: thunderOf(GbkAddress),
  attribute: qqdlOf(Buffer.from("http://example.com/attribute.zip")),
  text: flashGetOf(Buffer.from("ftp://example.com/text.iso")),
  frame: qqdlOf(Buffer.from("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567")),
};
export const PageOriginals = [GbkAddressText, "http://example.com/attribute.zip", "ftp://example.com/text.iso", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"];

// The original of the only special link on /one.html.
export const OneOriginal = "http://example.com/only.zip";

const pages = {
  "/links.html": `<!doctype html><meta charset="utf-8"><title>links</title>
<p><a id="href-link" href="${PageLinks.href}">a Thunder link</a></p>
<p><span id="attribute-link" data-download="${PageLinks.attribute}">a link kept in an attribute</span></p>
<p id="text-link">A FlashGet link in the text: ${PageLinks.text} and more words.</p>
<p id="selection">${qqdlOf(Buffer.from("http://example.com/one.zip"))}<br>${qqdlOf(Buffer.from("http://example.com/two.zip"))}</p>
<p><a id="plain-link" href="/file.bin">a plain link</a></p>
<iframe src="/frame.html" title="frame"></iframe>`,
  "/frame.html": `<!doctype html><meta charset="utf-8"><a href="${PageLinks.frame}">in a frame</a>`,
  "/relative.html": `<!doctype html><meta charset="utf-8"><title>relative</title><a href="${qqdlOf(Buffer.from("/file.bin"))}">a link to this site's file</a>`,
  "/one.html": `<!doctype html><meta charset="utf-8"><title>one link</title><a href="${qqdlOf(Buffer.from(OneOriginal))}">the only link</a>`,
  "/file.bin": "the file's bytes\n",
};

// Links out of the way: in a comment, in a template, in the text right
// before a tag and another address, and in shadow roots that the page's
// markup leaves out: an open one, one nested in it, and a closed one of a
// custom element, whose link the page's script writes in two parts.
export const HiddenOriginals = ["comment", "template", "beside", "shadow", "nested-shadow", "closed-shadow"].map((name) => `http://example.com/${name}.zip`);
const hiddenPage = () => {
  const [comment, template, beside, shadow, nested, closed] = HiddenOriginals.map((original) => qqdlOf(Buffer.from(original)));
  return `<!doctype html><meta charset="utf-8"><title>hidden</title>
<!-- ${comment} --><template><a href="${template}">x</a></template><p>${beside}<b>http://example.com/</b></p>
<link-box><template shadowrootmode="open"><p>${shadow}</p><div><template shadowrootmode="open"><a href="${nested}">x</a></template></div></template></link-box>
<closed-box></closed-box><script>document.querySelector("closed-box").attachShadow({ mode: "closed" }).innerHTML = '<a href="qq' + '${closed.slice(2)}">x</a>';</script>`;
};

// A name for the test site that is no loopback address: its pages are no
// secure context, as those of many download sites are not, and lack what
// only a secure context has.
export const InsecureHost = "downloads.test";

// A page of 30,000 links, 20,000 in it and 10,000 in its frame: each
// frame's links are more than one answer of the extension's can carry, and
// the pieces end inside links. Listed, their originals come in this order.
const manyOriginals = (from, count) => Array.from({ length: count }, (_, i) => `http://example.com/many/${from + i}.zip`);
export const ManyOriginals = [...manyOriginals(0, 20_000), ...manyOriginals(20_000, 10_000)];
const manyPage = () => `<!doctype html><meta charset="utf-8"><title>many</title>
<ul>${manyOriginals(0, 20_000).map((original) => `<li><a href="${qqdlOf(Buffer.from(original))}">x</a></li>`).join("\n")}</ul>
<iframe src="/many-frame.html" title="frame"></iframe>`;
const manyFrame = () => `<!doctype html><meta charset="utf-8"><p>${manyOriginals(20_000, 10_000).map((original) => qqdlOf(Buffer.from(original))).join(" ")}</p>`;

// A page that a hostile site could serve: 100,000 special links, one link of
// 8 MiB, originals that are javascript: and data: addresses, and
// bidirectional and other control characters.
export const HostileOriginals = {
  script: "javascript:alert(document.cookie)",
  data: "data:text/html,<script>alert(1)</script>",
  bidi: "http://example.com/\u202Eexe.txt",
};
// Originals that would forge or hide what the status line says of them: a
// line of their own, a terminal's title, a right-to-left override. None has
// a scheme, so that each is refused, and named in the status line, as
// ForgingShown writes it.
export const ForgingOriginals = ["files/a.zip\nSent 3 originals.", "files/\x1B]0;x\x07b.zip", "files/report\u202Eexe.zip"];
export const ForgingShown = ["files/a.zip\\x0ASent 3 originals.", "files/\\x1B]0;x\\x07b.zip", "files/report\\u202Eexe.zip"];

// Checks a status line that names each of ForgingOriginals on a line of
// its own: `lines` lines in all, none broken by a link, and no control but
// the line feeds between them.
export function assertForgingShown(status, lines, what) {
  assert.equal(status.split("\n").length, lines, `${what}: a line break from a link, or a line missing:\n${status}`);
  assert.doesNotMatch(status, /[\0-\x09\x0B-\x1F\x7F-\x9F\u061C\u200E\u200F\u2028-\u202E\u2066-\u2069]/, `${what}: a control is shown`);
  for (const shown of ForgingShown) assert.ok(status.includes(shown), `${what}: ${shown} is not in\n${status}`);
}

// x, 0x80 (the euro sign in code page 936), y, 0xFF (no character), z.
export const UndecodableBytes = Buffer.from([0x78, 0x80, 0x79, 0xff, 0x7a]);
function hostilePage() {
  const many = Array.from({ length: 100_000 }, (_, i) => `<a href="${qqdlOf(Buffer.from(`http://example.com/${i}.zip`))}">${i}</a>`);
  const special = Object.values(HostileOriginals).map((original) => `<a class="hostile" href="${thunderOf(Buffer.from(original))}">x</a>`);
  special.push(`<a href="${qqdlOf(UndecodableBytes)}">x</a>`);
  const huge = qqdlOf(Buffer.alloc(6 * 1024 * 1024, "http://example.com/huge/"));
  return `<!doctype html><meta charset="utf-8"><title>hostile</title>${special.join("")}<div data-huge="${huge}"></div>${many.join("\n")}`;
}

// Pages with a query and a fragment that name files of the download servers
// (servers.mjs), and the Referer that a browser sends from each to its file
// under the default policy: the page's address without its fragment to its
// own site, its origin to another, nothing from https to http. `ending` is
// how the file's request target ends.
export function refererCases(servers, rows) {
  const row = (content) => rows.find((one) => one.content === content).bytes;
  const secret = "#access_token=abc";
  return [
    { case: "same site", page: `${servers.page}?q=1${secret}`, bytes: row("referer-gbk"), server: "referer", ending: ".flv", referer: `${servers.page}?q=1` },
    { case: "another site", page: `${servers.gbk}/list.html?q=1${secret}`, bytes: row("utf8-ascii"), server: "utf8", ending: "/plain.zip", referer: `${servers.gbk}/` },
    { case: "https page, http file", page: `https://secure.example/list.html?q=1${secret}`, bytes: row("utf8-escaped"), server: "utf8", ending: ".mkv", referer: null },
  ];
}

// /policy.html?policy=P&to=ADDRESS: a page under referrer policy P with one
// special link, to ADDRESS.
function policyPage(query) {
  const escape = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  return `<!doctype html><meta charset="utf-8"><meta name="referrer" content="${escape(query.get("policy") ?? "")}"><title>policy</title>
<a href="${qqdlOf(Buffer.from(query.get("to") ?? ""))}">the link</a>`;
}

export async function startSite() {
  const served = { ...pages, "/hostile.html": hostilePage(), "/hidden.html": hiddenPage(), "/many.html": manyPage(), "/many-frame.html": manyFrame() };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const path = url.pathname;
    if (path === "/policy.html") {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(policyPage(url.searchParams));
      return;
    }
    if (!Object.hasOwn(served, path)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": path.endsWith(".html") ? "text/html; charset=utf-8" : "application/octet-stream" });
    response.end(served[path]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, fileBytes: pages["/file.bin"], close: () => new Promise((resolve) => server.close(resolve)) };
}

export function freePort() {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// aria2c with its JSON-RPC on 127.0.0.1, downloading into a folder of its own.
export async function startAria2(secret) {
  const port = await freePort();
  const folder = mkdtempSync(join(tmpdir(), "linkconv-aria2-"));
  const aria2 = spawn("aria2c", ["--enable-rpc", `--rpc-listen-port=${port}`, `--rpc-secret=${secret}`, `--dir=${folder}`,
    "--rpc-listen-all=false", "--no-conf", "--quiet=true", "--allow-overwrite=true"], { stdio: "ignore" });
  const url = `http://127.0.0.1:${port}/jsonrpc`;
  for (let tries = 0; tries < 100; tries++) {
    const answer = await fetch(url, { method: "POST", body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "aria2.getVersion", params: [`token:${secret}`] }) }).catch(() => null);
    if (answer?.ok) return { url, folder, stop: () => (aria2.kill(), rmSync(folder, { recursive: true, force: true })) };
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  aria2.kill();
  rmSync(folder, { recursive: true, force: true });
  throw new Error("aria2c did not start");
}

// A desktop whose handler for magnet: and ed2k: links writes what it gets to
// a file: the variables to start the browser with, what was written, and a
// way to remove it all.
export function handlerRecorder() {
  const home = mkdtempSync(join(tmpdir(), "linkconv-xdg-"));
  const received = join(home, "received.txt");
  const recorder = join(home, "recorder.sh");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${received}'\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "data", "applications", "linkconv-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/magnet;x-scheme-handler/ed2k;\nNoDisplay=true\n`);
  writeFileSync(join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/magnet=linkconv-recorder.desktop\nx-scheme-handler/ed2k=linkconv-recorder.desktop\n");
  return {
    environment: { XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") },
    received: () => (existsSync(received) ? readFileSync(received, "utf8").split("\n").filter(Boolean) : []),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

// The bytes of a file, or null while there is none.
export function fileBytes(path) {
  try {
    return readFileSync(path);
  } catch {
    return null;
  }
}

export async function until(what, condition, timeout = 60_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
