"""A desktop of a test's own, for the handlers of URL schemes, and the links
the desktop tests click.

A temporary folder plays the user's data and configuration folders
(XDG_DATA_HOME, XDG_CONFIG_HOME) and the system's (XDG_DATA_DIRS). A recorder
program is the default handler of http, https, ftp, magnet and ed2k: it
appends, for each start, its number of arguments and its first argument to
a log. A stand-in notify-send on PATH appends the text of each notification
(its last argument) to another. Nothing here connects to a display or a
network: xdg-open uses the scheme handlers only where a display is named, and
looks no further.
"""
import base64
import os
import subprocess
import time
import urllib.parse

RECORDED_SCHEMES = ("http", "https", "ftp", "magnet", "ed2k")

# Bytes that stand in an address as they are, as RFC 3986 has them (its
# unreserved characters and delimiters, less the brackets of IPv6 hosts);
# urllib escapes every other byte as %XX.
URL_SAFE = "-._~:/?#@!$&'()*+,;="


def thunder(original: bytes) -> bytes:
    return b"thunder://" + base64.b64encode(b"AA" + original + b"ZZ")


def flashget(original: bytes) -> bytes:
    return b"Flashget://" + base64.b64encode(b"[FLASHGET]" + original + b"[FLASHGET]") + b"&1926"


def qqdl(original: bytes) -> bytes:
    return b"qqdl://" + base64.b64encode(original)


def escaped(original: bytes) -> str:
    """The address to fetch for an original with no escapes of its own."""
    return urllib.parse.quote_from_bytes(original, safe=URL_SAFE)


def visible(text: str) -> str:
    """`text` as a person is shown it: controls, line separators and bidirectional controls written as \\x1B
    and \\u202E."""
    def shown(c):
        code = ord(c)
        if code < 0x20 or 0x7F <= code <= 0x9F:
            return f"\\x{code:02X}"
        if code in (0x61C, 0x200E, 0x200F, 0x2028, 0x2029) or 0x202A <= code <= 0x202E or 0x2066 <= code <= 0x2069:
            return f"\\u{code:04X}"
        return c
    return "".join(shown(c) for c in text)


def named(link) -> str:
    """The link as a refusal names it: its first 48 and last 16 characters where it is longer than 67."""
    text = link if isinstance(link, str) else link.decode()
    return visible(text if len(text) <= 67 else text[:48] + "\u2026" + text[-16:])


def make_desktop(top: str) -> dict:
    """Makes the folders, the recorder and the stand-in below `top`; returns
    the environment that uses them (PATH without the prefix's bin)."""
    paths = {name: os.path.join(top, name) for name in ("data", "config", "bin", "system")}
    for path in paths.values():
        os.makedirs(path, exist_ok=True)
    applications = os.path.join(paths["data"], "applications")
    os.makedirs(applications, exist_ok=True)
    received = os.path.join(top, "received.txt")
    notified = os.path.join(top, "notified.txt")
    strays = os.path.join(top, "strays.txt")
    write_program(os.path.join(paths["bin"], "stray-browser"), f"printf '%s\\n' \"$1\" >>'{strays}'\nexit 1\n")
    write_program(os.path.join(paths["bin"], "recorder"), f"printf '%s %s\\n' \"$#\" \"$1\" >>'{received}'\n")
    write_program(os.path.join(paths["bin"], "notify-send"),
                  f"for last; do :; done\nprintf '%s\\n' \"$last\" >>'{notified}'\n")
    mime_types = "".join(f"x-scheme-handler/{scheme};" for scheme in RECORDED_SCHEMES)
    with open(os.path.join(applications, "recorder.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={paths['bin']}/recorder %u\nMimeType={mime_types}\n")
    with open(os.path.join(paths["config"], "mimeapps.list"), "w") as defaults:
        defaults.write("[Default Applications]\n")
        for scheme in RECORDED_SCHEMES:
            defaults.write(f"x-scheme-handler/{scheme}=recorder.desktop\n")
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("XDG_", "KDE_", "GNOME_", "DESKTOP_", "BROWSER", "WAYLAND_"))}
    environment.update({
        "XDG_DATA_HOME": paths["data"], "XDG_CONFIG_HOME": paths["config"], "XDG_DATA_DIRS": paths["system"],
        "PATH": paths["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        "LC_ALL": "C.UTF-8", "LANGUAGE": "",
        # No session bus: gio and the stand-in need none, and none is started.
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        "BROWSER": os.path.join(paths["bin"], "stray-browser"),
    })
    environment.setdefault("DISPLAY", ":65535")
    return {"env": environment, "received": received, "notified": notified, "strays": strays, **paths}


def write_program(path: str, body: str) -> None:
    with open(path, "w") as program:
        program.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def read_lines(path: str) -> list:
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def wait_for_lines(path: str, count: int, timeout: float = 30) -> list:
    """The lines of `path` once it has `count` of them, or what it has when
    `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        lines = read_lines(path)
        if len(lines) >= count or time.monotonic() > deadline:
            return lines
        time.sleep(0.02)


def run(command, env, timeout=60):
    return subprocess.run(command, env=env, capture_output=True, timeout=timeout)
