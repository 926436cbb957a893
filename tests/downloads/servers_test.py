#!/usr/bin/python3
"""Checks the download servers of servers.py, which other tests take on
trust: each HTTP server sends a file only at its name in its own encoding,
the referer server only to its page, the FTP server by GBK bytes; the
requests log shows what arrived; originals.json reaches the files it names.

    servers_test.py
"""
import ftplib
import io
import sys
import urllib.error
import urllib.parse
import urllib.request

import servers

results = {"passed": 0, "failed": 0}


def check(case, expected, actual):
    if expected == actual:
        results["passed"] += 1
    else:
        results["failed"] += 1
        print(f"FAIL {case}: expected {expected!r}, got {actual!r}", file=sys.stderr)


def get(url, headers=None):
    """(status, body) of a GET; the URL is sent as it is."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, None


def escaped(path: str, encoding: str) -> str:
    return urllib.parse.quote(path.encode(encoding), safe="/[]")


def test_http(addresses):
    page = addresses["page"]
    cases = []  # (case, url, referer, expected status, expected content id)
    for file_id, server, path in servers.FILES:
        if server == "ftp":
            continue
        own = servers.ENCODINGS[server]
        other = "utf-8" if own == "gbk" else "gbk"
        referer = page if server == "referer" else None
        url = addresses[server] + escaped(path, own)
        cases.append((f"{file_id} at its own name", url, referer, 200, file_id))
        if not path.isascii():
            cases.append((f"{file_id} at its {other} name", addresses[server] + escaped(path, other),
                          referer, 404, None))
        if server == "referer":
            cases += [(f"{file_id} without Referer", url, None, 403, None),
                      (f"{file_id} from another page", url, "http://127.0.0.1:1/page.html", 403, None),
                      (f"{file_id} from the page with a query", url, page + "?from=list", 200, file_id)]
    for case, url, referer, status, file_id in cases:
        got_status, body = get(url, {"Referer": referer} if referer else {})
        check(case + ": status", status, got_status)
        if file_id:
            check(case + ": content", servers.content_of(file_id), body)

    status, body = get(page)
    check("the page: status", 200, status)
    check("the page lists the relative link", True, b'href="/files/x.zip"' in (body or b""))


def test_log(addresses):
    target = "/files/%CB%C0%C9%F1DVD%B0%E6.rmvb?x=1"
    get(addresses["gbk"] + target, {"Referer": "http://127.0.0.1/r", "User-Agent": "log-check/1"})
    last = servers.received(addresses, "gbk")[-1]
    check("log: target bytes", target.encode().hex(), last["target_hex"])
    check("log: referer, user agent, status", ["http://127.0.0.1/r", "log-check/1", 200],
          [last["referer"], last["user_agent"], last["status"]])
    check("log: other servers' requests kept apart", [],
          [e for e in servers.received(addresses, "utf8") if e["target"] == target])


def test_ftp(addresses):
    (file_id, _, path), = [f for f in servers.FILES if f[1] == "ftp"]
    folder, name = path.rsplit("/", 1)
    url = urllib.parse.urlsplit(addresses["ftp"])
    ftp = ftplib.FTP(timeout=10)
    ftp.encoding = "latin-1"  # one character per byte: the GBK bytes go as they are
    ftp.connect(url.hostname, url.port)
    ftp.login()
    as_bytes = lambda text, encoding: text.encode(encoding).decode("latin-1")
    for case, command, expected in [
        ("RETR of the GBK path", "RETR " + as_bytes(path, "gbk"), servers.content_of(file_id)),
        ("RETR of the UTF-8 path", "RETR " + as_bytes(path, "utf-8"), "550"),
        ("CWD to the GBK folder, RETR of the name", "CWD+RETR", servers.content_of(file_id)),
    ]:
        data = io.BytesIO()
        try:
            if command == "CWD+RETR":
                ftp.cwd(as_bytes(folder, "gbk"))
                command = "RETR " + as_bytes(name, "gbk")
            ftp.retrbinary(command, data.write)
            got = data.getvalue()
        except ftplib.error_perm as error:
            got = str(error)[:3]
        check("ftp: " + case, expected, got)
    ftp.quit()
    commands = [(e["command"], e["argument_hex"]) for e in servers.received(addresses, "ftp")]
    check("ftp log: the GBK bytes as received", True,
          {"server": "ftp", "command": "RETR", "argument_hex": path.encode("gbk").hex()} in servers.received(addresses, "ftp"))


def test_originals(addresses):
    files = {file_id: (server, path) for file_id, server, path in servers.FILES}
    for row in servers.originals(addresses):
        case = "originals.json: " + row["case"]
        server, path = files.get(row["content"], (None, ""))
        check(case + ": server and name", [row["server"], row["name"]], [server, path.rsplit("/", 1)[-1]])
        if server is None:
            continue
        relative = row["bytes"].startswith(b"/")
        base = "" if relative else addresses[server]
        # A link may carry GBK bytes to a server of UTF-8 names: either encoding.
        check(case + ": reaches its file", True, urllib.parse.unquote_to_bytes(row["bytes"]) in
              [(base + path).encode(encoding) for encoding in ("gbk", "utf-8")])
        check(case + ": needs_page", server == "referer", row["needs_page"])


def main():
    with servers.running() as addresses:
        test_http(addresses)
        test_log(addresses)
        test_ftp(addresses)
        test_originals(addresses)
    print(f"servers_test: {results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
