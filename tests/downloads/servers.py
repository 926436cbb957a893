#!/usr/bin/python3
r"""Local download servers that each keep their file names one way, for tests
that hand links to a real downloader and check what arrives.

Started as a program (/usr/bin/python3: FTP needs Debian's python3-pyftpdlib),
it serves on 127.0.0.1, on ports the system picks:

  gbk      HTTP; a file is found only at its name's GBK bytes, percent-encoded
           or not, under /files/ (the UTF-8 form of the same name: 404)
  utf8     HTTP; the same with UTF-8 names (the GBK form: 404)
  referer  HTTP, GBK names; /page.html is a GBK page listing its files, and a
           file is sent only when the Referer starts with that page's
           address (otherwise 403)
  ftp      anonymous, read-only, passive; a folder whose names on disk are
           GBK bytes, and the protocol carries those bytes as they are

It prints one line of JSON on standard output, then serves until standard
input closes (so give it a pipe) or it gets SIGTERM:

  {"gbk": "http://127.0.0.1:P1", "utf8": "http://127.0.0.1:P2",
   "referer": "http://127.0.0.1:P3", "ftp": "ftp://127.0.0.1:P4",
   "page": "http://127.0.0.1:P3/page.html",
   "log": {"gbk": "http://127.0.0.1:P1/_log?server=gbk", ..., "ftp": ...}}

Requests log: GET /_log?server=NAME on any of the HTTP servers answers a JSON
list of what that server received, oldest first (the /_log requests
themselves excepted). An HTTP entry: {"server", "method", "target" (the
request target, one character per byte received), "target_hex", "referer",
"user_agent", "status"}; Referer and User-Agent are null when absent. An FTP
entry: {"server": "ftp", "command", "argument_hex"}.

A file's content is its id on the first line, then filler: distinct for each
file, so a test knows which one arrived (see content_of). File responses have
a Content-Length and no Content-Disposition, so a client names the file from
the address or from what it is told.

originals.json beside this file lists test originals, one object each:
"case" (what it tries), "original" (its bytes: ASCII as it is, any other byte
written \xHH; {NAME} stands for a server's address and {NAME_quoted} for
that address with ':' and '/' percent-encoded), "server", "content" (the id
of the file it reaches), "name" (the file's name as its author wrote it),
"saved_as" where the name on disk differs (a character that Windows or Linux
refuses in a name becomes "_") and "needs_page" (relative to the referer
page, or sent only with it as Referer).

Imported as a module it gives running() (this program started, its addresses
and its end), received() (a server's requests log), the file table (FILES),
content_of, the rows of originals.json with their bytes (originals) and the
three link forms (special_links).
"""
import base64
import contextlib
import html
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))

# The name's encoding on each server: what its files' names are as bytes.
ENCODINGS = {"gbk": "gbk", "utf8": "utf-8", "referer": "gbk", "ftp": "gbk"}

# Every file served: (content id, server, path as its author wrote it). Each
# name appears once, so a whole table downloaded into one folder collides
# nowhere.
FILES = [
    ("gbk-plain", "gbk", "/files/死神DVD版.rmvb"),
    ("gbk-brackets", "gbk", "/files/[死神DVD版][001].rmvb"),
    ("gbk-space", "gbk", "/files/海贼王 第1集.mp4"),
    ("gbk-hash-query", "gbk", "/files/问答#1?.txt"),
    ("gbk-escaped", "gbk", "/files/火影忍者.zip"),
    ("gbk-wrapped", "gbk", "/files/西游记 全集.rmvb"),
    ("utf8-plain", "utf8", "/files/死神 完结篇.rmvb"),
    ("utf8-escaped", "utf8", "/files/死亡笔记.mkv"),
    ("utf8-ascii", "utf8", "/files/plain.zip"),
    ("utf8-from-gbk-link", "utf8", "/files/进击的巨人.mp4"),
    ("referer-gbk", "referer", "/files/铠甲勇士.flv"),
    ("referer-relative", "referer", "/files/x.zip"),
    ("ftp-gbk", "ftp", "/动画/蜡笔小新 01.avi"),
]


def content_of(file_id: str) -> bytes:
    """The bytes served for a file: its id on the first line, then filler."""
    return (file_id + "\n").encode() + ("%s %s\n" % (file_id, "-" * 60)).encode() * 64


def special_links(address: bytes) -> dict:
    """The three link forms of an address's bytes."""
    return {
        "thunder": b"thunder://" + base64.b64encode(b"AA" + address + b"ZZ"),
        "flashget": b"Flashget://" + base64.b64encode(b"[FLASHGET]" + address + b"[FLASHGET]") + b"&1926",
        "qqdl": b"qqdl://" + base64.b64encode(address),
    }


def unescape_bytes(text: str) -> bytes:
    """originals.json writes bytes as text where \\xHH stands for one byte."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text.startswith("\\x", i):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("ascii")
            i += 1
    return bytes(out)


def originals(addresses: dict) -> list:
    """The rows of originals.json with "bytes": the original's bytes, the
    placeholders {NAME} (a server's address) and {NAME_quoted} (the same with
    ':' and '/' percent-encoded) filled in from addresses."""
    with open(os.path.join(HERE, "originals.json"), encoding="utf-8") as f:
        rows = json.load(f)
    for row in rows:
        text = row["original"]
        for name in ENCODINGS:
            text = text.replace("{%s_quoted}" % name, urllib.parse.quote(addresses[name], safe=""))
            text = text.replace("{%s}" % name, addresses[name])
        row["bytes"] = unescape_bytes(text)
    return rows


@contextlib.contextmanager
def running(timeout=60):
    """Runs this program and yields its addresses; ends it on leaving."""
    process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "servers.py")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        first = []
        reader = threading.Thread(target=lambda: first.append(process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        if not first or not first[0]:
            raise RuntimeError("servers.py printed no addresses")
        yield json.loads(first[0])
    finally:
        process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()


def received(addresses: dict, server: str) -> list:
    """What a server has received so far (see the requests log above)."""
    with urllib.request.urlopen(addresses["log"][server], timeout=10) as response:
        return json.load(response)


class Log:
    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []

    def add(self, entry):
        with self.lock:
            self.entries.append(entry)

    def of(self, server):
        with self.lock:
            return [e for e in self.entries if e["server"] == server]


LOG = Log()


def file_table(server: str) -> dict:
    """Path bytes (not escaped) -> content id, for one server."""
    return {path.encode(ENCODINGS[server]): file_id for file_id, where, path in FILES if where == server}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_name = ""  # set on each subclass
    page_url = None  # the referer server's page

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="text/plain; charset=utf-8", head=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET(head=True)

    def do_GET(self, head=False):
        # http.server keeps the request line as Latin-1: one character per byte.
        target = self.path.encode("latin-1")
        path, _, query = target.partition(b"?")
        if path == b"/_log":
            wanted = urllib.parse.parse_qs(query.decode("latin-1")).get("server", [self.server_name])[0]
            self.send(200, json.dumps(LOG.of(wanted), ensure_ascii=False).encode(),
                      "application/json; charset=utf-8", head)
            return
        status, body, content_type = self.answer(urllib.parse.unquote_to_bytes(path))
        LOG.add({"server": self.server_name, "method": self.command, "target": self.path,
                 "target_hex": target.hex(), "referer": self.headers.get("Referer"),
                 "user_agent": self.headers.get("User-Agent"), "status": status})
        self.send(status, body, content_type, head)

    def answer(self, path: bytes):
        if self.page_url and path == b"/page.html":
            return 200, page(self.server_name), "text/html; charset=gbk"
        file_id = file_table(self.server_name).get(path)
        if file_id is None:
            return 404, b"not found\n", "text/plain"
        if self.page_url and not (self.headers.get("Referer") or "").startswith(self.page_url):
            return 403, b"a page of this site must refer to it\n", "text/plain"
        return 200, content_of(file_id), "application/octet-stream"


def page(server: str) -> bytes:
    """The referer server's page: each of its files as a plain link (relative,
    GBK-escaped) and as a Thunder link of its absolute address."""
    base = ADDRESSES[server]
    items = []
    for path in file_table(server):
        href = urllib.parse.quote_from_bytes(path)
        thunder = special_links((base + href).encode())["thunder"].decode()
        items.append('<li><a href="%s">%s</a> <a href="%s">thunder</a></li>' %
                     (href, html.escape(path.decode("gbk")), thunder))
    text = ('<!DOCTYPE html>\n<html><head><meta charset="gbk"><title>下载</title></head>\n'
            '<body><ul>\n%s\n</ul></body></html>\n' % "\n".join(items))
    return text.encode("gbk")


ADDRESSES = {}


def start_http(name: str, with_page=False):
    handler = type(name + "Handler", (Handler,), {"server_name": name})
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    ADDRESSES[name] = "http://127.0.0.1:%d" % server.server_address[1]
    if with_page:
        handler.page_url = ADDRESSES[name] + "/page.html"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_ftp(root: str):
    import logging
    import warnings
    with warnings.catch_warnings():  # asynchat, which pyftpdlib is built on, is deprecated
        warnings.simplefilter("ignore", DeprecationWarning)
        import asynchat
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())  # no log on stderr

    # Names on disk are GBK bytes. pyftpdlib reads commands as UTF-8; with
    # surrogateescape any byte that is not UTF-8 survives as a surrogate,
    # which the file system calls and the replies turn back into that byte.
    for file_id, where, path in FILES:
        if where == "ftp":
            on_disk = os.path.join(root.encode(), path.encode("gbk").lstrip(b"/"))
            os.makedirs(os.path.dirname(on_disk), exist_ok=True)
            with open(on_disk, "wb") as f:
                f.write(content_of(file_id))

    class GbkFtpHandler(FTPHandler):
        unicode_errors = "surrogateescape"

        def push(self, s):
            asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))

        def pre_process_command(self, line, cmd, arg):
            if cmd != "PASS":
                LOG.add({"server": "ftp", "command": cmd,
                         "argument_hex": arg.encode("utf8", "surrogateescape").hex()})
            super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)  # read-only: list and retrieve
    GbkFtpHandler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), GbkFtpHandler)
    ADDRESSES["ftp"] = "ftp://127.0.0.1:%d" % server.address[1]
    threading.Thread(target=server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    return server


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    root = tempfile.mkdtemp(prefix="download-servers-")
    try:
        http = [start_http("gbk"), start_http("utf8"), start_http("referer", with_page=True)]
        ftp = start_ftp(root)
        some_http = ADDRESSES["gbk"]
        print(json.dumps(dict(ADDRESSES, page=ADDRESSES["referer"] + "/page.html",
                              log={name: "%s/_log?server=%s" % (some_http, name) for name in ENCODINGS})),
              flush=True)
        while sys.stdin.buffer.read1(4096):
            pass
        for server in http:
            server.shutdown()
        ftp.close_all()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
