#!/usr/bin/python3
"""linkconv's links handed to a real aria2: for each link form, the links of
every original in originals.json go through `linkconv --to=aria2 | aria2c -i -`
and each file must arrive from the local servers with its content and with
its author's name on disk. `linkconv --to=url` must give, for each link, one
ASCII line that reaches the file.

    aria2_cli_test.py PATH/TO/linkconv
"""
import os
import re
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

import servers

ARIA2 = ["aria2c", "--no-conf", "--allow-overwrite=false", "--auto-file-renaming=true",
         "--console-log-level=warn", "--summary-interval=0", "--max-tries=1", "--connect-timeout=10",
         "--timeout=20", "--check-certificate=false", "--enable-dht=false", "--enable-dht6=false",
         "--bt-enable-lpd=false", "--enable-peer-exchange=false", "--follow-torrent=false",
         "--follow-metalink=false", "--file-allocation=none",
         # The URIs of a download are tried in their order, one at a time.
         "--uri-selector=inorder", "--split=1"]

results = {"passed": 0, "failed": 0}


def check(case, expected, actual, context=""):
    if expected == actual:
        results["passed"] += 1
    else:
        results["failed"] += 1
        print(f"FAIL {case}: expected {expected!r}, got {actual!r}{context}", file=sys.stderr)


def kind(row):
    """How the CLI can do with an original: it knows no page, so a relative
    one is refused, and one whose server wants its page as Referer is asked
    for without and turned away (403)."""
    if row["bytes"].startswith(b"/"):
        return "relative"
    return "referer" if row["needs_page"] else "plain"


# linkconv's notes in English, its text UTF-8.
ENGLISH = dict(os.environ, LC_ALL="C.UTF-8", LANGUAGE="")


def run_linkconv(linkconv, form, links):
    return subprocess.run([linkconv, "--to=" + form], input=b"".join(link + b"\n" for link in links),
                          capture_output=True, timeout=60, env=ENGLISH)


def downloaded(folder):
    """Content id -> names of the files that hold it, as UTF-8 text, relative
    to the folder; and every other file found."""
    by_content, others = {}, []
    contents = {servers.content_of(file_id): file_id for file_id, _, _ in servers.FILES}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                file_id = contents.get(f.read())
            shown = os.path.relpath(path, folder)
            (by_content.setdefault(file_id, []) if file_id else others).append(shown)
    return by_content, others


def test_url(linkconv, addresses, rows):
    """Each --to=url line is ASCII and fetches the file (the referer
    server's with its page sent as Referer); a relative original gets an
    empty line."""
    for form in ("thunder", "flashget", "qqdl"):
        links = [servers.special_links(row["bytes"])[form] for row in rows]
        result = run_linkconv(linkconv, "url", links)
        lines = result.stdout.split(b"\n")
        check(f"--to=url {form}: one line per link", len(links), len(lines) - 1, f"\n{result.stdout!r}")
        for row, line in zip(rows, lines):
            case = f"--to=url {form}, {row['case']}"
            ascii = line.isascii() and b" " not in line
            check(case + ": ASCII, no space", True, ascii, f" {line!r}")
            if kind(row) == "relative":
                check(case + ": refused", b"", line)
                continue
            if not ascii:
                continue
            if row["server"] == "ftp":
                check(case + ": the ftp address", True, line.startswith(addresses["ftp"].encode() + b"/"))
                continue
            # The link's own bytes go first: a GBK link to a server of UTF-8
            # names is not found there (aria2's second URI is its UTF-8 form).
            expected = 404 if row["content"] == "utf8-from-gbk-link" else 200
            status, body = fetch(line.decode("ascii"), addresses["page"] if row["needs_page"] else None)
            check(case + ": status", expected, status, f" for {line!r}")
            if status == 200:
                check(case + ": content", servers.content_of(row["content"]), body)


def fetch(url, referer):
    request = urllib.request.Request(url, headers={"Referer": referer} if referer else {})
    try:
        with urllib.request.urlopen(request, timeout=20) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, None


def test_aria2(linkconv, addresses, rows, work):
    summary = []
    for form in ("thunder", "flashget", "qqdl"):
        folder = os.path.join(work, form)
        os.mkdir(folder)
        links = os.path.join(work, form + ".txt")
        with open(links, "wb") as f:
            f.writelines(servers.special_links(row["bytes"])[form] + b"\n" for row in rows)
        errors, handed = os.path.join(work, form + ".err"), os.path.join(work, form + ".aria2")
        referer_log_start = len(servers.received(addresses, "referer"))
        aria2 = subprocess.run(
            ["bash", "-c", 'set -o pipefail; "$1" --to=aria2 <"$2" 2>"$3" | tee "$4" | "${@:5}"', "bash",
             linkconv, links, errors, handed, *ARIA2, "--input-file=-", "--dir=" + folder],
            capture_output=True, timeout=300, env=ENGLISH)
        with open(handed, "rb") as f:
            context = f"\n  aria2's input:\n{f.read().decode(errors='replace')}\n  aria2:\n" + \
                      aria2.stdout.decode(errors="replace") + aria2.stderr.decode(errors="replace")
        with open(errors, "rb") as f:
            notes = f.read().decode(errors="replace")
        by_content, others = downloaded(folder)
        check(f"aria2 {form}: nothing but the files", [], others, context)

        counts = {"plain": 0, "arrived": 0, "named": 0, "relative": 0, "refused": 0, "referer": 0, "turned away": 0}
        for row in rows:
            case, names = f"aria2 {form}, {row['case']}", by_content.get(row["content"], [])
            counts[kind(row)] += 1
            if kind(row) == "plain":
                check(case + ": arrived", 1, len(names), context)
                saved_as = row.get("saved_as", row["name"])
                check(case + ": the author's name", [saved_as], names, context)
                counts["arrived"] += len(names) == 1
                counts["named"] += names == [saved_as]
            else:
                check(case + ": not downloaded", [], names, context)
        noted = {int(n) for n in re.findall(r"^linkconv: address (\d+): not handed on: the address is relative",
                                            notes, re.MULTILINE)}
        check(f"aria2 {form}: a refusal noted for each relative address",
              {number for number, row in enumerate(rows, 1) if kind(row) == "relative"}, noted,
              f"\n  notes:\n{notes}")
        counts["refused"] = len([n for n in noted if not by_content.get(rows[n - 1]["content"])])
        check(f"aria2 {form}: no other refusal", len(noted), notes.count("not handed on"), f"\n  notes:\n{notes}")
        # The referer server saw each of its links asked for without Referer, and refused it.
        asked = servers.received(addresses, "referer")[referer_log_start:]
        refused = [e for e in asked if e["status"] == 403 and e["referer"] is None]
        check(f"aria2 {form}: the referer server turned away", counts["referer"], len(refused),
              f"\n  it received: {asked}")
        counts["turned away"] = len(refused)
        summary.append(f"{form}: {counts['arrived']}/{counts['plain']} arrived, {counts['named']}/{counts['plain']} "
                       f"with their author's name; {counts['refused']}/{counts['relative']} relative refused; "
                       f"{counts['turned away']}/{counts['referer']} needing their page turned away")
    return summary


def test_hostile(linkconv, addresses, work):
    """Thunder links made to smuggle options into aria2's input, a path out
    of its folder or a second host: linkconv writes nothing but address lines
    with an "  out=" line below, and aria2 writes nothing outside its folder."""
    gbk = addresses["gbk"].encode()
    host = gbk.split(b"//", 1)[1]
    originals = [
        "http://例.good.com\n dir=..\n allow-overwrite=true\n out=.bashrc".encode("gbk"),
        gbk + "/files/死神\n dir=..\n allow-overwrite=true\n out=.bashrc".encode("gbk"),
        gbk + b"/files/..%2F..%2F.bashrc",
        gbk + b"/files/a.zip\t out=../../x.zip",
        gbk + b"/files/..\\..\\x.zip",
        b"http://" + host + b"\\@evil.invalid/files/behind-backslash.zip",
        b"http://good.invalid\x81\x40" + host + b"/files/behind-trail-byte.zip",
        gbk + "/files/死神DVD版.rmvb".encode("gbk"),
    ]
    outer = os.path.join(work, "hostile")
    folder = os.path.join(outer, "downloads", "aria2")
    os.makedirs(folder)
    links = b"".join(servers.special_links(original)["thunder"] + b"\n" for original in originals)
    log_start = len(servers.received(addresses, "gbk"))
    handed = os.path.join(outer, "handed.aria2")
    aria2 = subprocess.run(["bash", "-c", '"$1" --to=aria2 | tee "$2" | "${@:3}"', "bash", linkconv, handed, *ARIA2,
                            "--input-file=-", "--dir=" + folder],
                           input=links, capture_output=True, timeout=300, env=ENGLISH, cwd=folder)
    with open(handed, "rb") as f:
        lines = f.read().split(b"\n")
    context = f"\n  aria2's input: {lines!r}\n  aria2: {aria2.stdout[-2000:]!r}"
    shapes = [bool(re.fullmatch(rb"[!-~]+(\t[!-~]+)?|  out=[^\t\r\n]+", line)) for line in lines[:-1]]
    check("hostile: only address lines and out= lines", [True] * len(shapes), shapes, context)
    check("hostile: no option line of its own", [], [line for line in lines if re.match(rb"\s+(?!out=)\S+=", line)],
          context)
    written = sorted(os.path.relpath(os.path.join(parent, name), outer)
                     for parent, _, names in os.walk(outer) for name in names)
    outside = [path for path in written if not path.startswith(os.path.join("downloads", "aria2") + os.sep)]
    check("hostile: nothing written outside aria2's folder", ["handed.aria2"], outside, context)
    check("hostile: the plain file among them arrived", True,
          os.path.exists(os.path.join(folder, "死神DVD版.rmvb")), context)
    asked = [entry["target"] for entry in servers.received(addresses, "gbk")[log_start:]]
    check("hostile: a backslash ends the host, as a browser reads it", True,
          "/@evil.invalid/files/behind-backslash.zip" in asked, f" the server was asked for {asked}")
    check("hostile: a trail byte 0x40 is no @ before the host", False,
          any("behind-trail-byte" in target for target in asked), f" the server was asked for {asked}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    linkconv = os.path.abspath(sys.argv[1])
    with servers.running() as addresses, tempfile.TemporaryDirectory(prefix="aria2-cli-") as work:
        rows = servers.originals(addresses)
        test_url(linkconv, addresses, rows)
        summary = test_aria2(linkconv, addresses, rows, work)
        test_hostile(linkconv, addresses, work)
    for line in summary:
        print("aria2_cli_test:", line)
    print(f"aria2_cli_test: {results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
