#!/usr/bin/env python3
"""Clicked links on a Linux desktop of the test's own (desktop_setup.py).

linkconv is installed into a temporary prefix with packaging/install.sh, as
`make install` does, and that prefix's share is the system's data folder;
its bin is not on PATH, as a desktop session's PATH may not hold it: the
desktop file names linkconv by its installed path. xdg-mime then names
linkconv-open.desktop as the handler of thunder:, flashget: and qqdl:, also
written in capitals (and Flashget:). Links in capitals are opened with gio
open too. Each link of the table is opened with xdg-open, which
runs `linkconv --open`, which hands the address on with gio to the recorder,
the handler of http, https, ftp, magnet and ed2k: the recorder receives
exactly the address to fetch, as one argument; or, for a link that is
refused, nothing, while notify-send and standard error get the refusal,
which names the link: visibly, whatever it holds, shortened when long, and
in the notification with <, > and & written as markup writes them.
After `make uninstall` no handler of thunder: is named.

    linux_open_test.py BUILD_DIR SOURCE_DIR
"""
import os
import base64
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_setup import (escaped, flashget, make_desktop, named, qqdl, read_lines, run, thunder,  # noqa: E402
                           wait_for_lines)

GBK_PATH = "http://127.0.0.1/软件/说明 书.zip".encode("gbk")
UTF8_PATH = "https://127.0.0.1/文档/报告.pdf".encode("utf-8")
MAGNET = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=电影.mkv".encode("gbk")
ED2K = "ed2k://|file|资料.zip|1024|0123456789ABCDEF0123456789ABCDEF|/".encode("gbk")
FTP = "ftp://127.0.0.1/pub/目录/a.txt".encode("gbk")
LONG = b"http://127.0.0.1/" + b"a" * (64 << 10)
# The decoded bytes hold a NUL: the address would lose what follows it.
CUT = b"thunder://" + base64.b64encode(b"AA" + b"ftp://user:pass@h/a\0more" + b"ZZ")
HOSTILE = "javascript:\x1b]0;pwned\x07<b>&amp;</b>\u202e"

ONLY_FIVE = "not opened: only http, https, ftp, magnet and ed2k addresses are, not {}: ones"
NO_SCHEME = "not opened: the link's address has no scheme such as http://"
RELATIVE = "not opened: the link's address is relative, and the page it was met on is not known"

# (what the row shows, link, the address the recorder receives, or the
# message of the refusal)
CASES = [
    ("a Thunder link of a GBK address", thunder(GBK_PATH), escaped(GBK_PATH), None),
    ("a FlashGet link of a UTF-8 https address", flashget(UTF8_PATH), escaped(UTF8_PATH), None),
    ("a QQ link of an address escaped once more, decoded once",
     qqdl(b"http%3A%2F%2F127.0.0.1%2Fget%2Fa%20b.zip"), "http://127.0.0.1/get/a%20b.zip", None),
    ("a magnet link with a GBK name", thunder(MAGNET), escaped(MAGNET), None),
    ("an ed2k link, which gio hands to its program", qqdl(ED2K), escaped(ED2K), None),
    ("an ftp address", thunder(FTP), escaped(FTP), None),
    ("a javascript: original", thunder(b"javascript:alert(document.cookie)"), None, ONLY_FIVE.format("javascript")),
    ("a file: original", flashget(b"file:///etc/passwd"), None, ONLY_FIVE.format("file")),
    ("a data: original", qqdl(b"data:text/html,<script>alert(1)</script>"), None, ONLY_FIVE.format("data")),
    ("a local path", thunder(b"/etc/passwd"), None, RELATIVE),
    ("an original that begins with -", thunder(b"--help"), None, RELATIVE),
    ("an original that is an option with a value", qqdl(b"-x http://127.0.0.1/a.zip"), None, NO_SCHEME),
    ("a link over 64 KiB", thunder(LONG), None, "not opened: the link is longer than 64 KiB"),
    ("a link that holds no address", b"thunder://QUFaWg==", None, "not opened: the link holds no address"),
    ("a link cut at a NUL byte", CUT, None,
     "not opened: the link's address holds a NUL byte; what follows it would be lost"),
    ("a host no browser would reach", thunder(b"http://" + b"a" * 64 + b".com/x.zip"), None,
     "not opened: a label of the host is longer than 63 bytes"),
    ("a Thunder link in capitals", b"THUNDER://" + thunder(b"http://127.0.0.1/THUNDER.zip")[10:],
     "http://127.0.0.1/THUNDER.zip", None),
    ("a FlashGet link in capitals", b"FLASHGET://" + flashget(b"http://127.0.0.1/FLASHGET.zip")[11:],
     "http://127.0.0.1/FLASHGET.zip", None),
    ("a QQ link in capitals", b"QQDL://" + qqdl(b"http://127.0.0.1/QQDL.zip")[7:], "http://127.0.0.1/QQDL.zip", None),
]
# The links in capitals, opened with gio open instead: (what, link, address)
GIO_CASES = [(f"{what}, with gio open", link, address) for what, link, address, _ in CASES
             if link[:link.index(b":")].isupper()]
SCHEMES = ("thunder", "flashget", "Flashget", "qqdl", "THUNDER", "FLASHGET", "QQDL")

# linkconv --open run directly: (what the row shows, arguments after the
# program, exit status, the note)
DIRECT_CASES = [
    ("a link of none of the three schemes", ["--open", "javascript:alert(1)"], 1,
     "not opened: only thunder://, Flashget:// and qqdl:// links are"),
    ("a web address, which is no link", ["--open=http://127.0.0.1/a.zip"], 1,
     "not opened: only thunder://, Flashget:// and qqdl:// links are"),
    ("two links", ["--open", thunder(b"http://127.0.0.1/a.zip"), thunder(b"http://127.0.0.1/b.zip")], 2,
     "usage: linkconv --open LINK, with one link and nothing else"),
    ("--ope, shortened", ["--ope", thunder(b"file:///etc/passwd")], 1, ONLY_FIVE.format("file")),
    ("--o=, shortened", ["--o=" + qqdl(b"/etc/passwd").decode()], 1, RELATIVE),
    ("a link cut at a NUL byte, run directly", ["--open", CUT], 1,
     "not opened: the link's address holds a NUL byte; what follows it would be lost"),
    ("controls and markup in a link", ["--open", HOSTILE], 1,
     "not opened: only thunder://, Flashget:// and qqdl:// links are"),
]


def refusal(link, why: str) -> str:
    return f"{named(link)}: {why}"


def as_notified(message: str) -> str:
    return message.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    build, source = (os.path.abspath(argument) for argument in sys.argv[1:3])
    failures = []
    with tempfile.TemporaryDirectory() as top:
        desktop = make_desktop(top)
        env = desktop["env"]
        prefix = os.path.join(top, "prefix")
        install = os.path.join(source, "packaging", "install.sh")
        done = run(["bash", install, "install", build, prefix], dict(env, DESTDIR=""))
        if done.returncode != 0:
            sys.exit(f"FAIL: install: {done.stderr.decode(errors='replace')}")
        env["XDG_DATA_DIRS"] = os.path.join(prefix, "share")
        # No linkconv on PATH, from this install or another.
        env["PATH"] = os.pathsep.join(folder for folder in env["PATH"].split(os.pathsep)
                                      if not os.path.exists(os.path.join(folder, "linkconv")))
        program = os.path.join(prefix, "bin", "linkconv")
        entry = read_lines(os.path.join(prefix, "share", "applications", "linkconv-open.desktop"))
        for key, value in [("TryExec", program), ("Exec", f"{program} --open %u")]:
            if f"{key}={value}" not in entry:
                failures.append(f"linkconv-open.desktop has no {key}={value}: {entry!r}")

        def handler():
            return run(["xdg-mime", "query", "default", "x-scheme-handler/thunder"], env).stdout.decode().strip()

        # The cache of the applications folder, as the .deb's trigger makes it.
        cache = os.path.join(prefix, "share", "applications", "mimeinfo.cache")
        cached = read_lines(cache)
        for scheme in SCHEMES:
            if f"x-scheme-handler/{scheme}=linkconv-open.desktop;" not in cached:
                failures.append(f"{cache} names no handler of {scheme}: {cached!r}")
            named = run(["xdg-mime", "query", "default", f"x-scheme-handler/{scheme}"], env).stdout.decode().strip()
            if named != "linkconv-open.desktop":
                failures.append(f"xdg-mime names {named!r} for {scheme}:, not linkconv-open.desktop")

        expected_received = []
        for opener, what, link, address, message in [(["xdg-open"], *case) for case in CASES] + \
                [(["gio", "open"], *case, None) for case in GIO_CASES]:
            before = len(read_lines(desktop["received"]))
            done = run([*opener, link], env)
            stderr = done.stderr.decode(errors="replace")
            if address is not None:
                expected_received.append(f"1 {address}")
                received = wait_for_lines(desktop["received"], before + 1)[before:]
                if done.returncode != 0 or received != expected_received[-1:]:
                    failures.append(f"{what}: {opener[0]} status {done.returncode}, stderr {stderr!r};\n  expected "
                                    f"the recorder to receive {expected_received[-1]!r}, it got {received!r}")
            else:
                notified = read_lines(desktop["notified"])
                message = refusal(link, message)
                if done.returncode == 0 or not notified or notified[-1] != as_notified(message) or \
                        f"linkconv: {message}\n" not in stderr:
                    failures.append(f"{what}: xdg-open status {done.returncode}; expected the note {message!r};\n"
                                    f"  notify-send got {notified[-1:]!r}, standard error {stderr[-300:]!r}")
        for what, arguments, status, message in DIRECT_CASES:
            done = run([program, *arguments], env)
            notified = read_lines(desktop["notified"])
            if status == 1:  # a refusal names the link
                link = arguments[-1] if len(arguments) == 2 else arguments[0].split("=", 1)[1]
                message = refusal(link, message)
            stderr = done.stderr.decode(errors="replace")
            if done.returncode != status or notified[-1:] != [as_notified(message)] or \
                    f"linkconv: {message}\n" not in stderr:
                failures.append(f"{what}: status {done.returncode}, not {status}; notify-send got {notified[-1:]!r}, "
                                f"not {as_notified(message)!r}; standard error {stderr[-300:]!r}")
        # One more address, and then the recorder has received that of each
        # link that was not refused, and nothing else.
        sentinel = b"http://127.0.0.1/last.zip"
        run(["xdg-open", thunder(sentinel)], env)
        expected_received.append(f"1 {escaped(sentinel)}")
        received = wait_for_lines(desktop["received"], len(expected_received))
        print("the recorder received (arguments, the first):", *received, sep="\n  ")
        if sorted(received) != sorted(expected_received):
            failures.append("the recorder received (< expected, > received):\n" +
                            "\n".join(f"< {line}" for line in expected_received if line not in received) +
                            "\n".join(f"> {line}" for line in received if line not in expected_received))
        if len(read_lines(desktop["notified"])) != sum(1 for case in CASES if case[2] is None) + len(DIRECT_CASES):
            failures.append(f"notifications: {read_lines(desktop['notified'])!r}")
        if read_lines(desktop["strays"]):
            failures.append(f"xdg-open fell back to a browser for: {read_lines(desktop['strays'])!r}")

        done = run(["bash", install, "uninstall", prefix], dict(env, DESTDIR=""))
        left = [os.path.join(folder, name) for folder, _, names in os.walk(prefix) for name in names]
        if done.returncode != 0 or left:
            failures.append(f"uninstall: status {done.returncode}, files left: {left}")
        if handler():
            failures.append(f"after uninstall xdg-mime still names {handler()!r} for thunder:")

    for failure in failures:
        print("FAIL:", failure)
    print(f"linux_open_test: {len(CASES) + len(GIO_CASES) + len(DIRECT_CASES) + 1} links, {len(failures)} failure(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
