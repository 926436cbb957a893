#!/usr/bin/env python3
"""Tests of linkconv, run as a program.

Expected links come from Python's own base64 module and str.encode, never from
linkconv itself. Every failure names its case and shows the input, the
expected and the actual output, in hex where bytes matter.

    linkconv_test.py [--wine] --version-text X.Y.Z PATH/TO/linkconv
"""
import argparse
import base64
import concurrent.futures
import os
import pty
import random
import re
import resource
import select
import subprocess
import sys
import tempfile
import threading
import unicodedata
import urllib.parse

from link_oracle import LINKS, flashget, qqdl, thunder

failures = []




def show(data) -> str:
    if not isinstance(data, bytes):
        return repr(data)
    text = repr(data[:300]) + ("..." if len(data) > 300 else "")
    if all(32 <= b < 127 or b in b"\n" for b in data):
        return text
    return text + "\n      hex " + data[:120].hex(" ") + (" ..." if len(data) > 120 else "")


def check(case: str, what: str, expected, actual, context=""):
    if expected != actual:
        failures.append(f"{case}: {what}\n  {context}\n  expected: {show(expected)}\n  actual:   {show(actual)}")


def check_true(case: str, what: str, condition: bool, context: str):
    if not condition:
        failures.append(f"{case}: {what}\n  {context}")


class Program:
    def __init__(self, path: str, wine: bool):
        self.command = ["wine", path] if wine else [path]
        self.wine = wine
        self.env = dict(os.environ)
        if wine:
            # Code page 936 from the Chinese locale that with-wine.sh sets, and an English UI language.
            self.env["WINEDEBUG"] = "-all"
            self.env.pop("LC_ALL", None)
            self.env.update(LANG="zh_CN.UTF-8", LC_MESSAGES="en_US.UTF-8")
        else:
            self.env["LC_ALL"] = "C.UTF-8"

    def argv(self, args):
        return self.command + [a if isinstance(a, str) else os.fsdecode(a) for a in args]

    def run(self, args, stdin=b""):
        done = subprocess.run(self.argv(args), input=stdin, capture_output=True, env=self.env, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def run_many(self, jobs):
        """Runs (args, stdin) jobs a few at a time, since starting under Wine is slow; results in order."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            return list(pool.map(lambda job: self.run(*job), jobs))


def describe(args, stdin=None):
    text = "args " + repr(args)
    return text if stdin is None else text + ", stdin " + show(stdin)


def expect_success(program, case, args, stdin, expected_out, stderr_has=None, result=None):
    code, out, err = result or program.run(args, stdin)
    context = describe(args, stdin)
    check(case, "exit status", 0, code, context + ", stderr " + show(err))
    check(case, "standard output", expected_out, out, context)
    if stderr_has is None:
        check(case, "standard error", b"", err, context)
    else:  # one note, and nothing else
        lines = err.splitlines()
        check_true(case, f"standard error is one line naming {stderr_has!r}",
                   len(lines) == 1 and stderr_has.encode() in err, context + ", stderr " + show(err))


SERVER = b"http://server/file.zip"
OTHER = b"ftp://host/a b/c.iso?x=1&y=2"
CHINESE = "http://例子.cn/下载/文件.zip"


def test_forms_from_arguments(program):
    A, B = SERVER, OTHER
    cases = [
        ("thunder, short option apart", ["-t", "thunder", A], thunder(A) + b"\n"),
        ("flashget, long option with =", ["--to=flashget", A], flashget(A) + b"\n"),
        ("qqdl, long option apart", ["--to", "qqdl", A], qqdl(A) + b"\n"),
        ("qqdl, short option attached", ["-tqqdl", A], qqdl(A) + b"\n"),
        ("form in capitals", ["-tQQDL", A], qqdl(A) + b"\n"),
        ("options after addresses", [A, "-tthunder"], thunder(A) + b"\n"),
        ("several addresses", ["-tqqdl", A, B], qqdl(A) + b"\n" + qqdl(B) + b"\n"),
        ("last --to wins", ["-tqqdl", "--to=thunder", A], thunder(A) + b"\n"),
        ("original from thunder", ["-toriginal", thunder(A)], A + b"\n"),
        ("original from flashget", ["--to=original", flashget(B)], B + b"\n"),
        ("original from qqdl", ["-t", "original", qqdl(B)], B + b"\n"),
        ("link to another link", ["-tflashget", thunder(B)], flashget(B) + b"\n"),
        ("original stays", ["-toriginal", A], A + b"\n"),
        ("'--' ends options", ["-tqqdl", "--", "-x", "--to=y"], qqdl(b"-x") + b"\n" + qqdl(b"--to=y") + b"\n"),
        ("empty address gives an empty line", ["-tthunder", "", A], b"\n" + thunder(A) + b"\n"),
        ("empty original still has a flashget link", ["-tflashget", "thunder://"], flashget(b"") + b"\n"),
        ("combined flags and attached value", ["-r0tqqdl", A], qqdl(A) + b"\0"),
        ("code page apart and attached", ["-c", "1252", "-c936", "-tqqdl", A], qqdl(A) + b"\n"),
    ]
    results = program.run_many([(args, None) for _, args, _ in cases])
    for (case, args, expected), result in zip(cases, results):
        expect_success(program, case, args, None, expected, result=result)


def test_standard_input(program):
    a, b = b"http://a/1", b"http://b/2"
    cases = [
        ("one address per line", ["-tqqdl"], a + b"\n" + b + b"\n", qqdl(a) + b"\n" + qqdl(b) + b"\n"),
        ("CR LF", ["-tqqdl"], a + b"\r\n" + b + b"\r\n", qqdl(a) + b"\n" + qqdl(b) + b"\n"),
        ("last line without LF", ["-tqqdl"], a + b"\n" + b, qqdl(a) + b"\n" + qqdl(b) + b"\n"),
        ("empty lines stay", ["-tqqdl"], b"\n" + a + b"\n\r\n\n" + b + b"\n", b"\n" + qqdl(a) + b"\n\n\n" + qqdl(b) + b"\n"),
        ("CR not before LF is kept", ["-tqqdl"], b"x\ry\n" + b"z\r", qqdl(b"x\ry") + b"\n" + qqdl(b"z\r") + b"\n"),
        ("only one CR dropped", ["-tqqdl"], b"x\r\r\n", qqdl(b"x\r") + b"\n"),
        ("empty input", ["-tqqdl"], b"", b""),
        ("a lone newline is one empty address", ["-tqqdl"], b"\n", b"\n"),
        ("links back to originals", ["-toriginal"], thunder(a) + b"\r\n" + flashget(b) + b"\n", a + b"\n" + b + b"\n"),
        ("-0: NUL ends items", ["-0", "-tqqdl"], a + b"\0" + b + b"\0", qqdl(a) + b"\0" + qqdl(b) + b"\0"),
        ("-0: CR and LF are data", ["--null", "-tqqdl"], b"x\r\ny\0\r\0", qqdl(b"x\r\ny") + b"\0" + qqdl(b"\r") + b"\0"),
        ("-0: last item without NUL", ["-0", "-tqqdl"], a + b"\0" + b, qqdl(a) + b"\0" + qqdl(b) + b"\0"),
        ("-0: empty items stay", ["-0", "-tqqdl"], b"\0" + a + b"\0\0", b"\0" + qqdl(a) + b"\0\0"),
        ("arguments win over standard input", ["-tqqdl", "x"], b"y\n", qqdl(b"x") + b"\n"),
        ("'-' reads standard input", ["-tqqdl", "-"], a + b"\n" + b, qqdl(a) + b"\n" + qqdl(b) + b"\n"),
        ("'-' where it stands among addresses", ["-tqqdl", "x", "-", "y"], a + b"\n",
         qqdl(b"x") + b"\n" + qqdl(a) + b"\n" + qqdl(b"y") + b"\n"),
        ("'-' after '--' is still standard input", ["-tqqdl", "--", "-"], a + b"\n", qqdl(a) + b"\n"),
        ("the address '-' given on standard input", ["-tqqdl"], b"-\n", qqdl(b"-") + b"\n"),
        ("'-' twice: the input is read once", ["-tqqdl", "-", "-"], a + b"\n", qqdl(a) + b"\n"),
        ("'-' with -0", ["-0", "-tqqdl", "-"], a + b"\0", qqdl(a) + b"\0"),
    ]
    results = program.run_many([(args, stdin) for _, args, stdin, _ in cases])
    for (case, args, stdin, expected), result in zip(cases, results):
        expect_success(program, case, args, stdin, expected, result=result)


def block(original: bytes, address: bytes, end=b"\n") -> bytes:
    """The --to=all block of an address; a label before an empty result has no spaces after it."""
    lines = [(b"original: ", original), (b"thunder:  ", thunder(address)), (b"flashget: ", flashget(address)),
             (b"qqdl:     ", qqdl(address))]
    return b"".join((label + result if result else label.rstrip()) + end for label, result in lines)


def test_all_layout(program):
    A, B = SERVER, OTHER
    cases = [
        ("default form is all", [A], None, block(A, A)),
        ("explicit all, blocks apart", ["--to=all", A, thunder(B)], None, block(A, A) + b"\n" + block(B, B)),
        ("all from standard input", ["-tall"], A + b"\r\n" + qqdl(B), block(A, A) + b"\n" + block(B, B)),
        ("all with -0", ["-0"], A + b"\0" + B + b"\0", block(A, A, b"\0") + b"\0" + block(B, B, b"\0")),
        ("no spaces after a label before an empty result", ["", A], None,
         b"original:\nthunder:\nflashget:\nqqdl:\n\n" + block(A, A)),
        ("nor with an empty original from a link", ["thunder://QUFaWg=="], None,
         b"original:\nthunder:\nflashget: " + flashget(b"") + b"\nqqdl:\n"),
    ]
    results = program.run_many([(args, stdin) for _, args, stdin, _ in cases])
    for (case, args, stdin, expected), result in zip(cases, results):
        expect_success(program, case, args, stdin, expected, result=result)


def escaped(original: bytes) -> bytes:
    """The address to fetch for an original with no escapes of its own: every byte that may not stand in a URL
    as %XX of that byte (RFC 3986's unreserved characters and delimiters stand as they are)."""
    return urllib.parse.quote_from_bytes(original, safe="-._~:/?#@!$&'()*+,;=").encode()


def test_downloads(program):
    """--to=url and --to=aria2: the original's own bytes escaped, the UTF-8 form and the file name; a refused
    address gets a note, the others are written all the same, and the exit status is 1."""
    gbk = b"http://host/[\xcb\xc0\xc9\xf1]%20v1 a.rmvb"  # [死神]%20v1 a.rmvb
    fetch = b"http://host/%5B%CB%C0%C9%F1%5D%20v1%20a.rmvb"
    utf8 = b"http://host/%5B%E6%AD%BB%E7%A5%9E%5D%20v1%20a.rmvb"
    name = "[死神] v1 a.rmvb".encode()
    magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=电影.mkv".encode("gbk")
    ed2k = b"ed2k://|file|a.zip|1024|0123456789ABCDEF0123456789ABCDEF|/"
    cut = b"thunder://" + base64.b64encode(b"AAftp://user:pass@h/a\0moreZZ")
    refused = "not handed on"
    long_label = b"http://" + b"a" * 64 + b".com/x.zip"
    # case, args, stdin, standard output, exit status, the one note on standard error
    cases = [
        ("url of a GBK link", ["-turl", thunder(gbk)], None, fetch + b"\n", 0, None),
        ("aria2 of a GBK link", ["--to=aria2", flashget(gbk)], None, fetch + b"\t" + utf8 + b"\n  out=" + name + b"\n",
         0, None),
        ("aria2 of an ASCII link: one address", ["-t", "ARIA2", qqdl(b"ftp://h/a%20b.iso")], None,
         b"ftp://h/a%20b.iso\n  out=a b.iso\n", 0, None),
        ("aria2 of a folder: no name", ["-taria2", qqdl(b"http://h/d/")], None, b"http://h/d/\n", 0, None),
        ("url under code page 1252", ["-c1252", "-turl", qqdl(b"http://h/caf\xe9.txt")], None,
         b"http://h/caf%E9.txt\n", 0, None),
        ("aria2 under code page 1252", ["-c1252", "-taria2", qqdl(b"http://h/caf\xe9.txt")], None,
         b"http://h/caf%E9.txt\thttp://h/caf%C3%A9.txt\n  out=caf\xc3\xa9.txt\n", 0, None),
        ("url under UTF-8", ["-c65001", "-turl", qqdl(b"http://h/\xe6\xad\xbb.zip")], None,
         b"http://h/%E6%AD%BB.zip\n", 0, None),
        ("url of raw input", ["-r", "-turl"], thunder(gbk) + b"\n" + gbk + b"\n", fetch + b"\n" + fetch + b"\n", 0, None),
        ("a wrapped address is decoded, with a note", ["-turl", qqdl(b"http%3A%2F%2Fh%2Fa.zip")], None,
         b"http://h/a.zip\n", 0, "decoded"),
        ("a relative address is refused: an empty line", ["-turl"], b"/soft/a.asp?id=1\n" + qqdl(b"http://h/b") + b"\n",
         b"\nhttp://h/b\n", 1, refused),
        ("javascript is refused: no aria2 lines", ["-taria2"],
         qqdl(b"javascript:alert(1)") + b"\n" + qqdl(b"http://h/b.zip"), b"http://h/b.zip\n  out=b.zip\n", 1,
         "javascript:"),
        ("a magnet gets no second form", ["-taria2", thunder(magnet)], None, escaped(magnet) + b"\n", 0, None),
        ("a magnet's url", ["-turl", thunder(magnet)], None, escaped(magnet) + b"\n", 0, None),
        ("aria2 takes no ed2k address", ["-taria2", qqdl(ed2k), qqdl(b"http://h/b.zip")], None,
         b"http://h/b.zip\n  out=b.zip\n", 1, "address 1: not written: aria2 takes no ed2k addresses"),
        ("an ed2k address's url", ["-turl", qqdl(ed2k)], None, escaped(ed2k) + b"\n", 0, None),
        ("a link cut at a NUL byte is refused", ["-turl", cut, qqdl(b"http://h/b")], None, b"\nhttp://h/b\n", 1,
         "address 1: not handed on: the link's address holds a NUL byte; what follows it would be lost"),
        ("a link cut at a NUL byte, aria2", ["-taria2"], cut + b"\n", b"", 1, "holds a NUL byte"),
        ("a host no browser would reach", ["-turl", qqdl(long_label)], None, b"\n", 1,
         "address 1: not handed on: a label of the host is longer than 63 bytes"),
    ]
    results = program.run_many([(args, stdin or b"") for _, args, stdin, _, _, _ in cases])
    for (case, args, stdin, expected, status, note), (code, out, err) in zip(cases, results):
        context = describe(args, stdin) + ", stderr " + show(err)
        check(case, "exit status", status, code, context)
        check(case, "standard output", expected, out, context)
        lines = err.splitlines()
        if note is None:
            check(case, "standard error", b"", err, context)
        else:
            check_true(case, f"standard error is one line naming {note!r}", len(lines) == 1 and note.encode() in err,
                       context)


# Originals that would write lines of their own into aria2's input file, were they written as they are.
HOSTILE_ORIGINALS = [
    ("a host that holds line breaks and options", "http://例.good.com\n dir=..\n allow-overwrite=true\n out=.bashrc"),
    ("a path that holds line breaks and options", "http://h/a\n dir=/tmp\n out=.bashrc"),
    ("a file name that holds a line break", "http://h/a%0A%20out=.bashrc.zip"),
    ("a CR, a tab and an ideographic space", "http://h/x\r\tdir=..\u3000out=a.zip"),
    ("a query that holds line breaks", "https://h/get?x=1\n  out=../../.profile"),
]
ARIA2_LINE = re.compile(rb"[!-~]+(\t[!-~]+)?|  out=[^\t\r\n]*")


def test_aria2_input_shape(program):
    """Whatever an original holds, aria2's input file has only lines of addresses (one, or two apart by a tab,
    of printable ASCII) and the "  out=" lines below them."""
    runs = [(case, ["-taria2", "-c" + code_page, link, SERVER]) for case, original in HOSTILE_ORIGINALS
            for code_page, link in (("936", thunder(original.encode("gbk"))), ("65001", qqdl(original.encode())))]
    results = program.run_many([(args, b"") for _, args in runs])
    for (case, args), (code, out, err) in zip(runs, results):
        lines = out.split(b"\n")
        context = describe(args) + ", stdout " + show(out) + ", stderr " + show(err)
        check_true(case, "every line an address line or an out= line",
                   lines[-1] == b"" and all(ARIA2_LINE.fullmatch(line) for line in lines[:-1]), context)
        check_true(case, "the address after it is written", out.endswith(SERVER + b"\n  out=file.zip\n"), context)
        check_true(case, "exit status 0, or 1 with a note", (code, err == b"") in ((0, True), (1, False)), context)


# What is noted about an address through a pipe: case, args, stdin, standard output, and the notes on
# standard error, each a piece of its line (which begins "linkconv: address N: ").
LINE_BREAK = "the result holds a line break"
DRESSED = "the address holds a link after spaces, quotes or markup"
SERVER_LINK = thunder(SERVER)
NOTE_CASES = [
    ("a Thunder link that lost its padding", ["-toriginal", SERVER_LINK.rstrip(b"=")], None, SERVER + b"\n", []),
    ("a FlashGet link that lost its padding", ["-toriginal", b"Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0&1926"], None,
     b"abc\n", []),
    ("a qqdl link that lost its padding, to a link", ["-tthunder", qqdl(SERVER).rstrip(b"=")], None,
     SERVER_LINK + b"\n", []),
    ("a Thunder link that lost its padding, all forms", [SERVER_LINK.rstrip(b"=")], None, block(SERVER, SERVER), []),
    ("a Thunder link with a byte after its ZZ", ["-toriginal", b"thunder://QUFhYmNaWlp"], None, b"abcZZ\n",
     ["address 1: the Thunder link's bytes are not AA + address + ZZ"]),
    ("a line break splits a result", ["-toriginal"], b"qqdl://YQpi\nqqdl://Yw==\n", b"a\nb\nc\n",
     ["address 1: " + LINE_BREAK + ", so its lines no longer pair with the addresses; -0 ends each result with a NUL "
      "byte instead"]),
    ("a line break, from an argument", ["-toriginal", "http://a", qqdl(b"x\ny")], None, b"http://a\nx\ny\n",
     ["address 2: " + LINE_BREAK]),
    ("a line break, --raw", ["-r", "-toriginal"], b"a\n" + qqdl(b"\n"), b"a\n\n\n", ["address 2: " + LINE_BREAK]),
    ("a line break, all forms", ["-c1252", qqdl(b"x\ny")], None, block(b"x\ny", b"x\ny"),
     ["address 1: " + LINE_BREAK]),
    ("a line break with -0: items pair", ["-0", "-toriginal"], qqdl(b"x\ny") + b"\0", b"x\ny\0", []),
    ("a CR alone is no line break", ["-toriginal", qqdl(b"x\ry")], None, b"x\ry\n", []),
    ("a quoted link", ["-tthunder", '"' + SERVER_LINK.decode() + '"'], None,
     thunder(b'"' + SERVER_LINK + b'"') + b"\n", ["address 1: " + DRESSED]),
    ("a quoted link, to its original", ["-toriginal", "'" + qqdl(SERVER).decode() + "'"], None,
     b"'" + qqdl(SERVER) + b"'\n", ["address 1: " + DRESSED]),
    ("spaces and a tab before a link", ["-tqqdl"], b"  \t" + SERVER_LINK + b"\n",
     qqdl(b"  \t" + SERVER_LINK) + b"\n", ["address 1: " + DRESSED]),
    ("an anchor tag", ["-turl", '<a href="' + SERVER_LINK.decode() + '">'], None, b"\n",
     ["address 1: " + DRESSED, "address 1: not handed on"]),
    ("a zero-width space, under 65001", ["-c65001", "-toriginal", "\u200b" + SERVER_LINK.decode()], None,
     "\u200b".encode() + SERVER_LINK + b"\n", ["address 1: " + DRESSED]),
    ("a byte order mark in an argument, under 65001", ["-c65001", "-tqqdl", "\ufeff" + SERVER_LINK.decode()], None,
     qqdl("\ufeff".encode() + SERVER_LINK) + b"\n", ["address 1: " + DRESSED]),
    ("curly quotes, under 936", ["-tqqdl", "\u201c" + SERVER_LINK.decode() + "\u201d"], None,
     qqdl(b"\xa1\xb0" + SERVER_LINK + b"\xa1\xb1") + b"\n", ["address 1: " + DRESSED]),
    ("a link inside an address is no dressing", ["-tqqdl", b"http://a/?u=" + SERVER_LINK], None,
     qqdl(b"http://a/?u=" + SERVER_LINK) + b"\n", []),
    ("a quoted link with --raw: no note", ["-r", "-tqqdl"], b'"' + SERVER_LINK + b'"\n',
     qqdl(b'"' + SERVER_LINK + b'"') + b"\n", []),
]


def test_notes(program):
    """Each note names only what is really off, and every address whose result splits a line gets one."""
    results = program.run_many([(args, stdin or b"") for _, args, stdin, _, _ in NOTE_CASES])
    for (case, args, stdin, expected, notes), (code, out, err) in zip(NOTE_CASES, results):
        context = describe(args, stdin) + ", stderr " + show(err)
        refused = any("not handed on" in note for note in notes)  # which the exit status tells
        check(case, "exit status", 1 if refused else 0, code, context)
        check(case, "standard output", expected, out, context)
        lines = err.decode("utf-8", errors="replace").splitlines()
        check(case, "number of notes", len(notes), len(lines), context)
        for note, line in zip(notes, lines):
            check_true(case, f"note says {note!r}", line.startswith("linkconv: " + note), context)


def test_bad_usage(program):
    cases = [
        (["--bogus", SERVER], "unknown option '--bogus'"),
        (["-x"], "unknown option '-x'"),
        (["-r0q"], "unknown option '-q'"),
        (["-t", "zz", SERVER], "unknown form 'zz'"),
        (["--to="], "unknown form ''"),
        (["-tqqdl", "--to=thunderx"], "unknown form 'thunderx'"),
        (["-c", "1234"], "unknown code page '1234'"),
        (["--code-page=abc"], "unknown code page 'abc'"),
        (["-c", "-1"], "unknown code page '-1'"),
        (["-c", "9360"], "unknown code page '9360'"),
        (["-t"], "option '-t' needs a value"),
        (["--code-page"], "option '--code-page' needs a value"),
        (["--raw=yes"], "option '--raw' takes no value"),
        (["--null=1"], "option '--null' takes no value"),
        (["--tox=qqdl"], "unknown option '--tox'"),
        (["--=qqdl"], "unknown option '--'"),
        (["--rawx"], "unknown option '--rawx'"),
        (["--ra=1"], "option '--ra' takes no value"),
        (["--r"], "option '--r' is ambiguous"),
        (["-tqqdl", "--ope", SERVER], "option '--ope' stands only in linkconv --open LINK, linkconv --register [--force] "
         "and linkconv --unregister"),
        (["--to=qqdl", "--open=x"], "option '--open' stands only in linkconv --open LINK, linkconv --register "
         "[--force] and linkconv --unregister"),
        (["-t", "\x1b]0;pwned\x07<b>"], "unknown form '\\x1B]0;pwned\\x07<b>'"),
        (["--\u202eraw"], "unknown option '--\\u202Eraw'"),
    ]
    if not program.wine:  # linkconv.exe registers itself: see wine_open_test.py
        cases += [(["--reg"], "option '--reg' is for Windows only"),
                  (["--unregister"], "option '--unregister' is for Windows only"),
                  (["--fo"], "option '--fo' is for Windows only")]
    results = program.run_many([(args, b"") for args, _ in cases])
    for (args, message), (code, out, err) in zip(cases, results):
        context = describe(args) + ", stderr " + show(err)
        lines = err.decode(errors="replace").splitlines()
        check(message, "exit status", 2, code, context)
        check(message, "standard output", b"", out, context)
        check(message, "first line of standard error", "linkconv: " + message, lines[0] if lines else "", context)
        check(message, "the line after the error, and nothing more", ["Try 'linkconv --help' for more information."],
              lines[1:], context)
        check_true(message, "lines of standard error end in LF alone, as those of standard output", b"\r" not in err,
                   context)


def test_shortened_options(program):
    """Long options shortened where that is unambiguous, as getopt_long allows; "/?" is the help on Windows
    alone, and an address elsewhere."""
    A = SERVER
    cases = [
        ("--ra", ["--ra", "-tthunder", A], thunder(A) + b"\n"),
        ("--t=q...", ["--t=qqdl", A], qqdl(A) + b"\n"),
        ("--co=1252 and --to", ["--co=1252", "--to", "qqdl", "http://a/\u00e9"], qqdl(b"http://a/\xe9") + b"\n"),
        ("--n", ["--n", "-tqqdl"], qqdl(A) + b"\0"),
        ("--code-page in full", ["--code-page=1252", "-tqqdl", "http://a/\u00e9"], qqdl(b"http://a/\xe9") + b"\n"),
    ]
    results = program.run_many([(args, A + b"\0" if "--n" in args else b"") for _, args, _ in cases])
    for (case, args, expected), result in zip(cases, results):
        expect_success(program, case, args, None, expected, result=result)
    for args in (["--h"], ["--he"], ["--v"]):
        code, out, err = program.run(args)
        wanted = b"linkconv " if args == ["--v"] else b"Usage: linkconv"
        check_true("shortened --help and --version", f"{args} shows {wanted!r}", code == 0 and out.startswith(wanted)
                   and err == b"", describe(args) + ", stdout " + show(out[:80]) + ", stderr " + show(err))
    if program.wine:
        code, out, err = program.run(["/?"])
        check_true("/? on Windows", "shows the help", code == 0 and out.startswith(b"Usage: linkconv") and err == b"",
                   "stdout " + show(out[:80]) + ", stderr " + show(err))
        expect_success(program, "/? after --", ["-toriginal", "--", "/?"], None, b"/?\n")
    else:
        expect_success(program, "/? elsewhere is an address", ["-toriginal", "/?"], None, b"/?\n")


# The options that the list of --help names, in every language, each at the start of its line.
HELP_OPTIONS = [b"\n  -t, --to=FORM ", b"\n  -c, --code-page=CP ", b"\n  -r, --raw ", b"\n  -0, --null ", b"\n  -h, --help ",
                b"\n  -V, --version ", b"\n      --open=LINK ", b"\n      --register ", b"\n      --force ",
                b"\n      --unregister "]


def test_help_and_version(program, version):
    for args in (["--help"], ["-h"], ["-tqqdl", "-h", "--bogus"]):
        code, out, err = program.run(args)
        context = describe(args)
        check("help", "exit status", 0, code, context)
        check("help", "standard error", b"", err, context)
        for needed in (b"Usage: linkconv", b"--to=FORM", b"--code-page=CP", b"--raw", b"--null", b"--version",
                       b"original: ", b"thunder:  ", b"flashget: ", b"qqdl:     ", b"UTF-8"):
            check_true("help", f"help mentions {needed!r}", needed in out, context + ", stdout " + show(out))
        for needed in HELP_OPTIONS:
            check_true("help", f"help mentions {needed!r}", needed in out, context + ", stdout " + show(out))
    for args in (["--version"], ["-V"], ["-V", "--bogus"]):
        expect_success(program, "version", args, None, b"linkconv " + version.encode() + b"\n")


def test_transcoding(program):
    chinese = CHINESE.encode("utf-8")
    gbk = CHINESE.encode("gbk")
    emoji = "http://x/😀.zip".encode("utf-8")
    latin = "http://x/café".encode("utf-8")
    utf8_link = qqdl(chinese)
    cases = [
        # case, args, stdin, expected output, note expected on standard error
        ("Chinese argument to GBK thunder", ["-tthunder", CHINESE], None, thunder(gbk) + b"\n", None),
        ("Chinese argument to GBK flashget", ["-tflashget", CHINESE], None, flashget(gbk) + b"\n", None),
        ("Chinese line to GBK qqdl", ["-tqqdl"], chinese + b"\r\n", qqdl(gbk) + b"\n", None),
        ("Chinese to UTF-8 under 65001", ["-c", "65001", "-tqqdl", CHINESE], None, qqdl(chinese) + b"\n", None),
        ("Latin to code page 1252", ["--code-page=1252", "-tqqdl"], latin, qqdl("http://x/café".encode("cp1252")) + b"\n",
         None),
        ("Latin to code page 28605", ["-c28605", "-tqqdl"], latin, qqdl("http://x/café".encode("iso-8859-15")) + b"\n",
         None),
        ("original given is shown as given", ["-toriginal", CHINESE], None, chinese + b"\n", None),
        # In GBK this is D2 BB, which is also well-formed UTF-8: only the address as typed tells them apart.
        ("original given whose GBK looks like UTF-8", ["-toriginal", "http://x/一"], None, "http://x/一\n".encode(),
         None),
        ("original given outside GBK is shown as given", ["-toriginal", "all", emoji], None,
         b"all\n" + emoji + b"\n", "address 2: not representable in code page 936; its bytes are used as they are"),
        ("GBK link shown in UTF-8", ["-toriginal", thunder(gbk)], None, chinese + b"\n", None),
        ("1252 link shown in UTF-8", ["-c1252", "-toriginal", qqdl(b"caf\xe9")], None, "café\n".encode(), None),
        ("emoji is not in GBK: bytes kept", ["-tqqdl", "ok"], None, qqdl(b"ok") + b"\n", None),
        ("emoji is not in GBK: bytes kept, noted", ["-tqqdl"], b"ok\n" + emoji + b"\n",
         qqdl(b"ok") + b"\n" + qqdl(emoji) + b"\n", "linkconv: address 2: not representable in code page 936"),
        ("invalid UTF-8 kept, noted", ["-tthunder"], b"http://\xff\xfe/\xc3\n", thunder(b"http://\xff\xfe/\xc3") + b"\n",
         "address 1: not valid text in the terminal's encoding (UTF-8); its bytes are used as they are"),
        ("UTF-8 payload shown as UTF-8, noted", ["-toriginal", utf8_link], None, chinese + b"\n",
         "linkconv: address 1: decoded address is UTF-8, not code page 936; shown as UTF-8"),
        ("UTF-8 payload under 65001, no note", ["-c65001", "-toriginal", utf8_link], None, chinese + b"\n", None),
        ("UTF-8 payload, all form notes once", ["--to=all", utf8_link], None, block(chinese, chinese),
         "decoded address is UTF-8"),
        ("payload neither GBK nor UTF-8: read as far as it goes, noted", ["-toriginal", qqdl(b"http://\xff\x80/")],
         None, "http://\udcff€/\n".encode(errors="surrogateescape"), "0xFF at byte 8"),
        ("a lead byte without its trail is kept, the next byte read",
         ["-toriginal", qqdl(b"\x81/\xd6\xd0\x81")], None, "\udc81/中\udc81\n".encode(errors="surrogateescape"),
         "0x81 at byte 1, 0x81 at byte 5"),
        ("a byte no code of 1253: the rest read in it", ["-c1253", "-toriginal", qqdl(b"\xe1\xaa")], None,
         "α\udcaa\n".encode(errors="surrogateescape"), "0xAA at byte 2"),
        ("bytes that are not UTF-8 under 65001 kept", ["-c65001", "-toriginal", qqdl(b"\xc3\xa9\xff\xc3")], None,
         b"\xc3\xa9\xff\xc3\n", "0xFF at byte 3, 0xC3 at byte 4"),
        ("raw: UTF-8 argument bytes as they are", ["--raw", "-tqqdl"], chinese + b"\n", qqdl(chinese) + b"\n", None),
        ("raw: GBK shown as bytes", ["-r", "-toriginal", qqdl(gbk)], None, gbk + b"\n", None),
        ("raw: UTF-8 payload, no note", ["-r", "-toriginal", utf8_link], None, chinese + b"\n", None),
        ("GBK payload that is valid UTF-8 too shown as GBK", ["-toriginal", qqdl("http://x/图片.zip".encode("gbk"))],
         None, "http://x/图片.zip\n".encode(), None),
        ("UTF-8 payload that is valid GBK too shown as UTF-8", ["-toriginal", qqdl("http://x/дом.txt".encode())],
         None, "http://x/дом.txt\n".encode(), "decoded address is UTF-8"),
        ("a byte order mark begins no address", ["-tqqdl"], b"\xef\xbb\xbf" + chinese + b"\n", qqdl(gbk) + b"\n", None),
        ("raw: a byte order mark is kept", ["-r", "-tqqdl"], b"\xef\xbb\xbfabc\n", qqdl(b"\xef\xbb\xbfabc") + b"\n",
         None),
        ("Thunder link without AA...ZZ noted", ["-toriginal", "thunder://YWJjZGVm"], None, b"cd\n",
         "address 1: the Thunder link's bytes are not AA + address + ZZ"),
        ("FlashGet link without markers noted", ["-toriginal", "Flashget://YWJj&1926"], None, b"abc\n",
         "do not begin and end with [FLASHGET]"),
        ("URL-safe base64 noted", ["-tqqdl", "qqdl://YW-j"], None, qqdl(b"a`#") + b"\n", "outside base64"),
        ("a decoded NUL noted", ["-toriginal", "qqdl://YQBi"], None, b"a\n", "hold a NUL byte"),
        ("raw: no notes on flaws", ["--raw", "-toriginal", "qqdl://YQBi"], None, b"a\n", None),
        ("controls through a pipe are exact", ["-toriginal", qqdl(b"\x1b]0;x\x07\xe2\x80\xae")], None,
         b"\x1b]0;x\x07\xe2\x80\xae\n", "UTF-8"),
    ]
    results = program.run_many([(args, stdin) for _, args, stdin, _, _ in cases])
    for (case, args, stdin, expected, note), result in zip(cases, results):
        expect_success(program, case, args, stdin, expected, note, result=result)
    if not program.wine:  # Wine turns arguments into UTF-16 first; only stdin is byte-exact there
        expect_success(program, "raw: GBK argument bytes", ["-r", "-tthunder", gbk], None, thunder(gbk) + b"\n")
        expect_success(program, "invalid UTF-8 argument kept", ["-tqqdl", b"a\xff"], None, qqdl(b"a\xff") + b"\n",
                       "not valid text in the terminal's encoding (UTF-8)")
        # A locale that is not installed leaves the C locale, whose ASCII is taken as UTF-8.
        missing_locale = Program(program.command[0], False)
        for name in [name for name in missing_locale.env if name.startswith("LC_")]:
            del missing_locale.env[name]
        missing_locale.env["LANG"] = "xx_YY.UTF-8"
        expect_success(missing_locale, "bytes invalid in the terminal's encoding, locale missing", ["-tthunder"],
                       b"http://\xc0\xfd\n", thunder(b"http://\xc0\xfd") + b"\n",
                       "address 1: not valid text in the terminal's encoding (UTF-8); its bytes are used as they are")


def random_addresses(rng, count):
    addresses = []
    while len(addresses) < count:
        address = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 120)))
        if b"://" not in address:  # no chance of reading a scheme into it
            addresses.append(address)
    return addresses


def items_of(output: bytes):
    return output.split(b"\0")[:-1] if output.endswith(b"\0") else output.split(b"\0") + [b"<no final NUL>"]


def compare_items(case, args, inputs, expected, result):
    code, out, err = result
    check(case, "exit status and standard error", (0, b""), (code, err), describe(args))
    actual = items_of(out)
    check(case, "number of items", len(expected), len(actual), describe(args))
    bad = [i for i in range(min(len(expected), len(actual))) if expected[i] != actual[i]]
    for i in bad[:3]:
        check(case, f"item {i + 1} of {len(expected)}", expected[i], actual[i],
              describe(args) + ", input " + show(inputs[i]))
    if len(bad) > 3:
        failures.append(f"{case}: {len(bad) - 3} more items differ")


def test_random_raw(program):
    """Random addresses without NUL, NUL-separated, under a double-byte and a single-byte code page: each
    form against Python's base64, and each link back to its address."""
    rng = random.Random(20261211)
    checks = []  # case, args, inputs, expected
    for code_page in ("936", "1252"):
        addresses = random_addresses(rng, 300)
        raw = ["--raw", "-0", "-c", code_page]
        checks.append((f"cp {code_page}: original", raw + ["--to=original"], addresses, addresses))
        for form, encode in LINKS.items():
            links = [encode(a) for a in addresses]
            checks.append((f"cp {code_page}: {form}", raw + ["--to=" + form], addresses, links))
            checks.append((f"cp {code_page}: {form} back to original", raw + ["--to=original"], links, addresses))
    results = program.run_many([(args, b"\0".join(inputs) + b"\0") for _, args, inputs, _ in checks])
    for (case, args, inputs, expected), result in zip(checks, results):
        compare_items("raw bytes, " + case, args, inputs, expected, result)


def test_long_input(program):
    rng = random.Random(7)
    long_line = bytes(rng.randrange(0x21, 0x7F) for _ in range(3 << 20))
    lines = [b"http://h/%d" % i for i in range(100000)]
    cases = [
        ("one line of 3 MiB", ["-tqqdl"], long_line + b"\n", qqdl(long_line) + b"\n"),
        ("100000 lines", ["-tthunder"], b"\n".join(lines), b"".join(thunder(line) + b"\n" for line in lines)),
    ]
    results = program.run_many([(args, stdin) for _, args, stdin, _ in cases])
    for (case, args, stdin, expected), result in zip(cases, results):
        expect_success(program, case, args, stdin, expected, result=result)


def test_item_splitting(program):
    """Items of every length from 0 to 150, ends of lines and of blocks at every place: the input split by
    Python against the items linkconv hands back unchanged."""
    rng = random.Random(64)
    alphabet = bytes(b for b in range(256) if b not in b":\n\0") + b"\r\r"
    cases = []
    for terminator, args in ((b"\n", ["--raw", "--to=original"]), (b"\0", ["--raw", "-0", "--to=original"])):
        for final in (b"", terminator, b"last"):
            items, size = [], 0
            while size < (5 << 19):
                items.append(bytes(rng.choice(alphabet) for _ in range(rng.choice((0, 1, 63, 64, 65, rng.randrange(151))))))
                size += len(items[-1]) + 1
            stdin = terminator.join(items) + terminator + final.rstrip(terminator)
            pieces = stdin.split(terminator)
            expected = []
            for place, piece in enumerate(pieces):
                last = place == len(pieces) - 1
                if last and not piece:
                    break
                if terminator == b"\n" and not last and piece.endswith(b"\r"):
                    piece = piece[:-1]
                expected.append(piece + terminator)
            expected = b"".join(expected)
            cases.append((f"item splitting, terminator {terminator!r}, input ending {final!r}", args, stdin, expected))
    results = program.run_many([(args, stdin) for _, args, stdin, _ in cases])
    for (case, args, stdin, expected), result in zip(cases, results):
        code, out, err = result
        check(case, "exit status and standard error", (0, b""), (code, err), describe(args))
        if out != expected:
            place = next((i for i in range(min(len(out), len(expected))) if out[i] != expected[i]), None)
            check(case, "standard output", expected[:place + 100] if place is not None else len(expected),
                  out[:place + 100] if place is not None else len(out), describe(args))


def test_output_before_end_of_input(program):
    case = "an answered line is written before more input comes"
    process = subprocess.Popen(program.argv(["-tqqdl"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=program.env)
    try:
        process.stdin.write(SERVER + b"\n")
        process.stdin.flush()
        ready, _, _ = select.select([process.stdout], [], [], 30)
        got = os.read(process.stdout.fileno(), 4096) if ready else b"<nothing within 30 s>"
        check(case, "standard output", qqdl(SERVER) + b"\n", got, "stdin " + show(SERVER + b"\n") + ", kept open")
    finally:
        process.stdin.close()
        process.wait(timeout=60)
        process.stdout.close()
        process.stderr.close()


def test_write_errors(program):
    case = "full disk"
    with open("/dev/full", "wb") as full:
        done = subprocess.run(program.argv(["-tqqdl", SERVER]), stdout=full, stderr=subprocess.PIPE,
                              env=program.env, timeout=60)
    check(case, "exit status", 1, done.returncode, "stdout /dev/full")
    check_true(case, "message on standard error", b"linkconv: cannot write standard output" in done.stderr,
               "stderr " + show(done.stderr))

    case = "reader goes away"
    process = subprocess.Popen(program.argv(["-tqqdl"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=program.env)
    process.stdout.close()
    try:
        process.stdin.write(b"http://h/x\n" * 200000)
        process.stdin.close()
    except BrokenPipeError:
        pass
    err = process.stderr.read()
    process.wait(timeout=60)
    process.stderr.close()
    check(case, "exit status (not a signal)", 1, process.returncode, "stderr " + show(err))
    check(case, "standard error (quiet, as `| head` expects)", b"", err)


def run_on_terminal(program, args, stdin):
    """Runs the program with standard output and error on one terminal; returns its exit status and
    what the terminal received, with the terminal's CR LF line ends as LF."""
    main, terminal = pty.openpty()
    process = subprocess.Popen(program.argv(args), stdin=subprocess.PIPE, stdout=terminal, stderr=terminal,
                               env=program.env)
    os.close(terminal)
    process.stdin.write(stdin)
    process.stdin.close()
    received = b""
    while True:
        try:
            data = os.read(main, 65536)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not data:
            break
        received += data
    os.close(main)
    return process.wait(timeout=60), received.replace(b"\r\n", b"\n")


def test_terminal(program):
    """On a terminal, controls in an original address are shown escaped, and a note comes right
    before the result it speaks of."""
    hostile = b"\x1b]0;pwned\x07\x1b[2J" + "\u202egpj.exe".encode()
    cases = [
        ("controls escaped on a terminal", ["-toriginal", qqdl(hostile)], b"",
         b"linkconv: address 1: decoded address is UTF-8, not code page 936; shown as UTF-8\n"
         b"linkconv: address 1: control characters are shown escaped (\\xHH, \\uHHHH) on the terminal; through a "
         b"pipe or into a file the text is exact\n"
         b"\\x1B]0;pwned\\x07\\x1B[2J\\u202Egpj.exe\n"),
        ("raw: controls escaped on a terminal too", ["-r", "-toriginal"], b"qqdl://G1sySg==\n",
         b"linkconv: address 1: control characters are shown escaped (\\xHH, \\uHHHH) on the terminal; through a "
         b"pipe or into a file the text is exact\n\\x1B[2J\n"),
        ("each note next to its result", ["-toriginal"], b"abc\nqqdl://YW-j\nxyz\n",
         b"abc\nlinkconv: address 2: the link holds characters outside base64, decoded as zero bits or skipped\n"
         b"a`#\nxyz\n"),
        ("a note before its block, not inside it", [qqdl("例子".encode())], b"",
         b"linkconv: address 1: decoded address is UTF-8, not code page 936; shown as UTF-8\n"
         + block("例子".encode(), "例子".encode("gbk")).replace(thunder("例子".encode("gbk")), thunder("例子".encode()))
         .replace(flashget("例子".encode("gbk")), flashget("例子".encode()))
         .replace(qqdl("例子".encode("gbk")), qqdl("例子".encode()))),
        ("a note on a later block, after the empty line", [], b"abc\n" + qqdl(b"\x1b[2J") + b"\n",
         block(b"abc", b"abc") + b"\nlinkconv: address 2: control characters are shown escaped (\\xHH, \\uHHHH) on "
         b"the terminal; through a pipe or into a file the text is exact\n"
         + block(b"\\x1B[2J", b"\x1b[2J")),
        ("a note of the second form's on an argument", ["-tthunder", "abc", "'" + qqdl(b"x").decode() + "'"], b"",
         thunder(b"abc") + b"\nlinkconv: address 2: " + DRESSED.encode() + b", and is converted whole as an address; "
         b"the link alone would give its original address\n" + thunder(b"'" + qqdl(b"x") + b"'") + b"\n"),
    ]
    for case, args, stdin, expected in cases:
        code, received = run_on_terminal(program, args, stdin)
        check(case, "exit status", 0, code, describe(args, stdin))
        check(case, "what the terminal shows", expected, received, describe(args, stdin))

def display_width(text: str) -> int:
    """Columns on a terminal, where a wide (Chinese) character takes two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def generated_locales(folder):
    """Compiles the locales the language tests use into `folder`, for LOCPATH: nothing of the system changes."""
    for name, charmap in (("zh_CN", "UTF-8"), ("fr_FR", "UTF-8")):
        subprocess.run(["localedef", "-i", name, "-f", charmap, os.path.join(folder, f"{name}.{charmap}")],
                       capture_output=True, timeout=120)
        check_true("languages", f"localedef makes {name}.{charmap}", os.path.isdir(os.path.join(folder, f"{name}.{charmap}")),
                   folder)


# Each language's environment (over the program's own, with no LC_ALL unless given) and the language
# the messages must be in. On Linux gettext reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG; under Wine
# the UI language comes from the locale of LC_MESSAGES.
NATIVE_LANGUAGES = [
    ("LANG=zh_CN.UTF-8", {"LANG": "zh_CN.UTF-8"}, "zh"),
    ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, "en"),
    ("LANGUAGE=zh_CN:en", {"LANG": "C.UTF-8", "LANGUAGE": "zh_CN:en"}, "zh"),
    ("LANG=fr_FR.UTF-8, a language with no catalogue", {"LANG": "fr_FR.UTF-8"}, "en"),
    ("LANGUAGE=fr_FR:zh_CN, the first with no catalogue", {"LANG": "fr_FR.UTF-8", "LANGUAGE": "fr_FR:zh_CN"}, "zh"),
    ("LC_MESSAGES=zh_CN.UTF-8", {"LANG": "C.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8"}, "zh"),
    ("LC_ALL=C.UTF-8 over LANG=zh_CN.UTF-8", {"LANG": "zh_CN.UTF-8", "LC_ALL": "C.UTF-8"}, "en"),
]
WINE_LANGUAGES = [
    ("Chinese UI language", {"LANG": "zh_CN.UTF-8"}, "zh"),
    ("English UI language", {"LANG": "zh_CN.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, "en"),
]

EMOJI = "http://x/😀.zip".encode()
# Under 936, 0x80 is the euro sign and 0xFF begins no character.
UNREAD = qqdl(b"x\x80y\xffz")

# case, args, stdin, exit status, what standard output holds (the same in every language), and the
# first line of standard error in English and in Chinese. None for standard output: help.
MESSAGE_CASES = [
    ("help", ["--help"], b"", 0, None, None, None),
    ("usage error", ["-t", "nope"], b"", 2, b"", "linkconv: unknown form 'nope'", "linkconv: 未知的形式 'nope'"),
    ("option without its value", ["--code-page"], b"", 2, b"", "linkconv: option '--code-page' needs a value",
     "linkconv: 选项 '--code-page' 需要一个值"),
    ("not in the code page", ["-tqqdl", EMOJI], b"", 0, qqdl(EMOJI) + b"\n",
     "linkconv: address 1: not representable in code page 936; its bytes are used as they are",
     "linkconv: 第 1 个地址：代码页 936 表示不了这个地址，按原样使用它的字节"),
    ("not text of the terminal", ["-tqqdl"], b"a\xff\n", 0, qqdl(b"a\xff") + b"\n",
     "linkconv: address 1: not valid text in the terminal's encoding (UTF-8); its bytes are used as they are",
     "linkconv: 第 1 个地址：不是终端编码（UTF-8）的有效文字，按原样使用它的字节"),
    ("UTF-8 read", ["-toriginal", qqdl("http://x/中文".encode())], b"", 0, "http://x/中文\n".encode(),
     "linkconv: address 1: decoded address is UTF-8, not code page 936; shown as UTF-8",
     "linkconv: 第 1 个地址：解出的地址是 UTF-8，而不是代码页 936 的文字；按 UTF-8 显示"),
    ("bytes that begin no character", ["-toriginal", UNREAD], b"", 0, b"x\xe2\x82\xacy\xffz\n",
     "linkconv: address 1: decoded address is neither ASCII, UTF-8 nor text of code page 936; what reads as text "
     "is shown, and bytes that begin no character are written as they are (see --raw): 0xFF at byte 4",
     "linkconv: 第 1 个地址：解出的地址既不是 ASCII、UTF-8，也不是代码页 936 的文字；能读出的文字照常显示，"
     "不能作为字符开头的字节原样写出（参见 --raw）：0xFF（第 4 字节）"),
    ("characters outside base64", ["-tqqdl", "qqdl://YW-j"], b"", 0, qqdl(b"a`#") + b"\n",
     "linkconv: address 1: the link holds characters outside base64, decoded as zero bits or skipped",
     "linkconv: 第 1 个地址：链接含有 Base64 以外的字符，按零位解码或跳过"),
    ("NUL byte", ["-toriginal", "qqdl://YQBi"], b"", 0, b"a\n",
     "linkconv: address 1: the link's bytes hold a NUL byte; the address ends before it",
     "linkconv: 第 1 个地址：链接解出的字节含有 NUL 字节，地址到此为止"),
    ("Thunder link unwrapped", ["-toriginal", "thunder://YWJjZGVm"], b"", 0, b"cd\n",
     "linkconv: address 1: the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all "
     "the same",
     "linkconv: 第 1 个地址：迅雷链接解出的字节不是 AA + 地址 + ZZ，仍从两端各去掉 2 个字节"),
    ("FlashGet link unmarked", ["-toriginal", "Flashget://YWJj&1926"], b"", 0, b"abc\n",
     "linkconv: address 1: the FlashGet link's bytes do not begin and end with [FLASHGET]",
     "linkconv: 第 1 个地址：快车链接解出的字节不以 [FLASHGET] 开头和结尾"),
]


def check_layout(case, text, context):
    """Help and usage line up on a terminal: no line wider than 80 columns, and every option's text, and
    each line that goes on with it, starts in one column."""
    columns = set()
    for line in text.splitlines():
        check_true(case, f"fits in 80 columns ({display_width(line)}): {line}", display_width(line) <= 80, context)
        if line.startswith(("  -", "      --")):
            option = re.match(r"  -\S, --\S+ +|      --\S+ +", line)
            check_true(case, f"an option line: {line}", option is not None, context)
            if option:
                columns.add(display_width(option.group(0)))
        elif line.startswith(" " * 8):
            columns.add(len(line) - len(line.lstrip(" ")))
    check_true(case, f"option texts start in one column, not {sorted(columns)}", len(columns) == 1, context)


def test_languages(program):
    """Help, every kind of note and error, in each language the environment asks for."""
    with tempfile.TemporaryDirectory() as locales:
        if program.wine:
            languages = WINE_LANGUAGES
        else:
            generated_locales(locales)
            languages = NATIVE_LANGUAGES
        for language, variables, expected_language in languages:
            speaker = Program(program.command[-1], program.wine)
            for name in ("LC_ALL", "LANGUAGE", "LC_MESSAGES"):
                speaker.env.pop(name, None)
            speaker.env.update(variables)
            if not program.wine:
                speaker.env["LOCPATH"] = locales
            results = speaker.run_many([(args, stdin) for _, args, stdin, *_ in MESSAGE_CASES])
            for (case, args, stdin, status, out_expected, english, chinese), (code, out, err) in zip(MESSAGE_CASES,
                                                                                                    results):
                name = f"{language}: {case}"
                context = describe(args, stdin) + ", stderr " + show(err)
                check(name, "exit status", status, code, context)
                if out_expected is None:  # the help
                    text = out.decode("utf-8", errors="replace")
                    first = {"en": "Usage: linkconv [OPTION]... [ADDRESS]...", "zh": "用法：linkconv [选项]... [地址]..."}
                    check(name, "first line", first[expected_language], text.splitlines()[0] if text else "", context)
                    check_layout(name, text, context)
                    for option in HELP_OPTIONS:
                        check_true(name, f"the list names {option.strip()!r}", option in out, context)
                    continue
                check(name, "standard output, the same in every language", out_expected, out, context)
                lines = err.decode("utf-8", errors="replace").splitlines()
                check(name, "message", english if expected_language == "en" else chinese, lines[0] if lines else "",
                      context)
                if status == 2:
                    hint = {"en": "Try 'linkconv --help' for more information.",
                            "zh": "运行 'linkconv --help' 可查看更多信息。"}
                    check(name, "the line after the error, and nothing more", [hint[expected_language]], lines[1:],
                          context)
            check_terminal_note(program, speaker, language, expected_language)
            check_write_error(speaker, language, expected_language)


def check_terminal_note(program, speaker, language, expected_language):
    if program.wine:
        return  # under Wine the terminal is Wine's console: see console_test.cpp
    code, received = run_on_terminal(speaker, ["-toriginal", qqdl(b"\x1b[2J")], b"")
    expected = {
        "en": b"linkconv: address 1: control characters are shown escaped (\\xHH, \\uHHHH) on the terminal; "
              b"through a pipe or into a file the text is exact\n\\x1B[2J\n",
        "zh": "linkconv: 第 1 个地址：控制字符在终端上以转义形式（\\xHH、\\uHHHH）显示；经管道或写入文件时文字保持原样\n"
              "\\x1B[2J\n".encode(),
    }
    check(f"{language}: control characters on a terminal", "what the terminal shows", expected[expected_language],
          received)


def check_write_error(speaker, language, expected_language):
    with open("/dev/full", "wb") as full:
        done = subprocess.run(speaker.argv(["-tqqdl", SERVER]), stdout=full, stderr=subprocess.PIPE, env=speaker.env,
                              timeout=60)
    expected = {"en": "linkconv: cannot write standard output: ", "zh": "linkconv: 无法写入标准输出："}
    message = done.stderr.decode("utf-8", errors="replace")
    check_true(f"{language}: full disk", f"message begins {expected[expected_language]!r}",
               done.returncode == 1 and message.startswith(expected[expected_language]), "stderr " + show(done.stderr))


MIB = 1 << 20


def built_with_address_sanitizer(program) -> bool:
    with open(program.command[-1], "rb") as binary:
        return b"__asan_init" in binary.read()


def start_native(program, args, address_space_mib=None):
    """Starts the native program on pipes, its address space limited when asked."""
    env = dict(program.env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
    limit = None if address_space_mib is None else int(address_space_mib * MIB)
    return subprocess.Popen(program.argv(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, preexec_fn=limit and (lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))))


def feed_line(process, megabytes, end=b"\n", then=b""):
    """Writes one address of `megabytes` MiB in pieces and `end`, then `then`; False when the program stopped
    reading."""
    try:
        process.stdin.write(b"http://")
        for _ in range(megabytes):
            process.stdin.write(b"a" * MIB)
        process.stdin.write(end + then)
        process.stdin.flush()
        return True
    except BrokenPipeError:
        return False


def status_mib(pid, field) -> float:
    """A memory figure of /proc/PID/status ("VmSize", "VmRSS") in MiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def baseline_address_space_mib(program) -> float:
    """The address space of the program once it has answered one short line."""
    process = start_native(program, ["-tqqdl"])
    process.stdin.write(SERVER + b"\n")
    process.stdin.flush()
    process.stdout.readline()
    size = status_mib(process.pid, "VmSize")
    process.communicate()
    return size


def test_out_of_memory(program):
    """Memory that runs out on one huge line costs that line alone: an empty line (an empty item with -0)
    stands in its place, with a note, the lines after it are converted, and the exit status is 1. The
    address space is limited to what the program holds after one short line plus 224 MiB: a line of 96 MiB
    is read (its buffer grows to 128 MiB, with the 64 before it while it moves), but neither its Thunder
    link (128 MiB) nor both it and, without --raw, the line's transcoded copy; a line of 300 MiB cannot even
    be read, and is skipped to its end."""
    if program.wine or built_with_address_sanitizer(program):
        return
    limit = int(baseline_address_space_mib(program)) + 224
    failed = b"linkconv: address 2: out of memory converting it; its place in the output is left empty\n"
    unread = b"linkconv: address 2: out of memory reading it; it is skipped, and its place in the output is left empty\n"
    after = b"http://h/after"
    cases = [
        ("out of memory making the link", ["--raw", "-tthunder"], 96, b"\n", failed,
         thunder(SERVER) + b"\n\n" + thunder(after) + b"\n"),
        ("out of memory, without --raw", ["-tthunder"], 96, b"\n", failed,
         thunder(SERVER) + b"\n\n" + thunder(after) + b"\n"),
        ("out of memory, with -0", ["-0", "-tthunder"], 96, b"\0", failed,
         thunder(SERVER) + b"\0\0" + thunder(after) + b"\0"),
        ("out of memory, all forms", [], 96, b"\n", failed, block(SERVER, SERVER) + b"\n\n\n" + block(after, after)),
        ("out of memory reading", ["-tthunder"], 300, b"\n", unread, thunder(SERVER) + b"\n\n" + thunder(after) + b"\n"),
    ]
    for case, args, megabytes, end, message, expected in cases:
        process = start_native(program, args, address_space_mib=limit)
        process.stdin.write(SERVER + end)
        feeder = threading.Thread(
            target=lambda: feed_line(process, megabytes, end, after + end) and process.stdin.close())
        feeder.start()
        out, err = process.stdout.read(), process.stderr.read()
        feeder.join()
        process.wait(timeout=60)
        context = f"a {megabytes} MiB line after {SERVER!r}, address space limited to {limit} MiB"
        check(case, "exit status", 1, process.returncode, context + ", stderr " + show(err))
        check(case, "standard error", message, err, context)
        check(case, "standard output", expected, out, context)


def test_too_large_to_read(program):
    """Under `ulimit -v 60000` an address of 48 MiB cannot be held while it is read: it is skipped to the end of
    its line, with a note, in its place stands what stands for one that ran out of memory, and the addresses
    after it are converted; the exit status is 1."""
    if program.wine or built_with_address_sanitizer(program):
        return
    unread = b"linkconv: address 2: out of memory reading it; it is skipped, and its place in the output is left empty\n"
    after = b"http://h/after.zip"
    cases = [
        ("too large to read, to a link", ["-tthunder"], b"\n", thunder(SERVER) + b"\n\n" + thunder(after) + b"\n"),
        ("too large to read, url", ["-turl"], b"\n", SERVER + b"\n\n" + after + b"\n"),
        ("too large to read, aria2", ["-taria2"], b"\n", SERVER + b"\n  out=file.zip\n" + after + b"\n  out=after.zip\n"),
        ("too large to read, all forms", [], b"\n", block(SERVER, SERVER) + b"\n\n\n" + block(after, after)),
        ("too large to read, raw items", ["-r0", "-tqqdl"], b"\0", qqdl(SERVER) + b"\0\0" + qqdl(after) + b"\0"),
        ("too large to read, the last line", ["-tqqdl"], b"", qqdl(SERVER) + b"\n\n"),
    ]
    for case, args, end, expected in cases:
        process = start_native(program, args, address_space_mib=60000 / 1024)
        process.stdin.write(SERVER + (end or b"\n"))
        then = after + end if end else b""
        feeder = threading.Thread(target=lambda: feed_line(process, 48, end, then) and process.stdin.close())
        feeder.start()
        out, err = process.stdout.read(), process.stderr.read()
        feeder.join()
        process.wait(timeout=60)
        context = f"a 48 MiB line after {SERVER!r}, args {args}, ulimit -v 60000"
        check(case, "exit status", 1, process.returncode, context + ", stderr " + show(err))
        check(case, "standard error", unread, err, context)
        check(case, "standard output", expected, out, context)


def test_memory_after_huge_line(program):
    """After a 256 MiB line the program gives its memory back: with more short lines still to come, its
    resident memory is far below the line's size."""
    if program.wine:
        return
    case = "memory after a huge line"
    process = start_native(program, ["-tqqdl"])
    answered = threading.Event()

    def drain():
        tail = b""
        while chunk := os.read(process.stdout.fileno(), MIB):
            tail = (tail + chunk)[-200:]
            if qqdl(b"http://h/last") + b"\n" in tail:
                answered.set()

    drainer = threading.Thread(target=drain)
    drainer.start()
    fed = feed_line(process, 256, b"\n", b"http://h/1\nhttp://h/last\n")
    got_answer = fed and answered.wait(120)
    resident = status_mib(process.pid, "VmRSS") if got_answer else None
    process.stdin.close()
    drainer.join()
    process.wait(timeout=60)
    err = process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    check_true(case, "the short lines after it are answered", got_answer, "stderr " + show(err))
    check_true(case, "resident memory below 64 MiB with its input still open", resident is not None and resident < 64,
               f"VmRSS {resident} MiB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="store_true", help="run the program under Wine")
    parser.add_argument("--version-text", required=True, help="the version that --version must show")
    parser.add_argument("program")
    options = parser.parse_args()
    program = Program(os.path.abspath(options.program), options.wine)

    test_forms_from_arguments(program)
    test_standard_input(program)
    test_all_layout(program)
    test_notes(program)
    test_downloads(program)
    test_aria2_input_shape(program)
    test_bad_usage(program)
    test_shortened_options(program)
    test_help_and_version(program, options.version_text)
    test_languages(program)
    test_transcoding(program)
    if not program.wine:  # under Wine the terminal is Wine's console: see console_test.cpp
        test_terminal(program)
    test_random_raw(program)
    test_long_input(program)
    test_item_splitting(program)
    test_output_before_end_of_input(program)
    test_write_errors(program)
    test_out_of_memory(program)
    test_too_large_to_read(program)
    test_memory_after_huge_line(program)

    for failure in failures:
        print("FAIL", failure, file=sys.stderr)
    print(f"linkconv_test: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
