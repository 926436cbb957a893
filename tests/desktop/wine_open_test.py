#!/usr/bin/env python3
"""Clicked links on Windows, under Wine, in a prefix of the test's own
(BUILD_DIR/desktop-wine) on a Linux desktop of the test's own
(desktop_setup.py): Wine's shell hands a web address to winebrowser, which
hands it to the host's xdg-open, and so to the recorder.

- A program of another kind owns qqdl: for the user before anything runs.
- linkconv.exe --register writes HKCU\\Software\\Classes\\thunder and
  flashget (URL Protocol, DefaultIcon, shell\\open\\command naming the
  windowed linkconvw.exe, quoted, with "%1"), says it leaves qqdl: to the
  other program, and leaves qqdl: and HKLM as they were.
- The registered command, run as the shell runs it (shell_command.exe), hands
  each address of the table on: the recorder receives exactly the address to
  fetch. A refused link shows a message box in Chinese, the Wine's language,
  and nothing reaches the recorder.
- Wine 8 does not look in HKCU\\Software\\Classes for `start`; with a copy
  of the keys under HKLM\\Software\\Classes, made here and removed after,
  `wine start thunder://...` goes the whole way to the recorder.
- --unregister leaves HKCU\\Software\\Classes as it was exported before.
- --register --force takes thunder: and qqdl: over from another program,
  and warns of a user's choice (UserChoice) that names another ProgId;
  --unregister then puts the other program's keys back exactly as they were
  exported before (values of each type, default values, subkeys), and a
  second --unregister tells a scheme of another program from one that no
  program has.

    wine_open_test.py BUILD_DIR SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_setup import escaped, flashget, make_desktop, named, read_lines, thunder, wait_for_lines  # noqa: E402

SCHEMES = ("thunder", "flashget", "qqdl")
OTHER_COMMAND = '"C:\\Program Files\\Other\\other.exe" "%1"'

GBK_PATH = "http://127.0.0.1/软件/说明 书.zip".encode("gbk")
UTF8_PATH = "https://127.0.0.1/文档/报告.pdf".encode("utf-8")
ONLY_FIVE = "没有打开：只打开 http、https、ftp、magnet 和 ed2k 地址，不打开 {}: 地址"
RELATIVE = "没有打开：链接里的地址是相对地址，而不知道它所在的网页"

# (what the row shows, scheme, link, the address the recorder receives, or
# the text of the message box)
CASES = [
    ("a Thunder link of a GBK address", "thunder", thunder(GBK_PATH), escaped(GBK_PATH), None),
    ("a FlashGet link of a UTF-8 https address", "flashget", flashget(UTF8_PATH), escaped(UTF8_PATH), None),
    ("a Thunder link of an address escaped once more", "thunder",
     thunder(b"http%3A%2F%2F127.0.0.1%2Fget%2Fa%20b.zip"), "http://127.0.0.1/get/a%20b.zip", None),
    ("a javascript: original", "thunder", thunder(b"javascript:alert(1)"), None, ONLY_FIVE.format("javascript")),
    ("a file: original", "flashget", flashget(b"file:///C:/Windows/win.ini"), None, ONLY_FIVE.format("file")),
    ("a Windows path", "thunder", thunder(b"C:\\Windows\\notepad.exe"), None, ONLY_FIVE.format("c")),
    ("an original that begins with -", "thunder", thunder(b"-register"), None, RELATIVE),
]
# A link over 64 KiB never comes this way: a Windows command line holds at
# most 32,767 characters. The Linux test has one.

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def wine(*arguments, timeout=120):
    done = subprocess.run(["wine", *arguments], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")


def reg(*arguments):
    """wine reg ARGUMENTS: its status and its output (GBK) as text."""
    done = subprocess.run(["wine", "reg", *arguments], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("gbk", "replace").replace("\r", "")


def export(key, path):
    """The bytes of `wine reg export KEY`; for a missing key, a line that says so."""
    if reg("export", key, path, "/y")[0] != 0:
        return f"(no key {key})".encode("utf-16")
    with open(path, "rb") as exported:
        return exported.read()


def default_value(key):
    status, output = reg("query", key, "/ve")
    for line in output.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None if status != 0 else ""


def forget(root):
    for scheme in SCHEMES:
        reg("delete", f"{root}\\Software\\Classes\\{scheme}", "/f")


# Another program's thunder: key, as a setup program writes it: (subkey,
# value name or None for the default, type, data).
OTHER_THUNDER = [
    ("", None, "REG_SZ", "URL:Other Thunder Protocol"),
    ("", "URL Protocol", "REG_SZ", ""),
    ("", "EditFlags", "REG_DWORD", "0x2"),
    ("\\DefaultIcon", None, "REG_SZ", "C:\\Program Files\\Other\\other.exe,1"),
    ("\\shell", None, "REG_SZ", "open"),
    ("\\shell\\open", "FriendlyAppName", "REG_EXPAND_SZ", "%ProgramFiles%\\Other\\other.exe"),
    ("\\shell\\open\\command", None, "REG_SZ", OTHER_COMMAND),
]
CHOICES = "HKCU\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations"
OWN_KEY = "HKCU\\Software\\LinkConverter"
# The user's choices that Windows follows before the classes: (scheme, ProgId,
# whether --register warns of it).
USER_CHOICES = [
    ("flashget", "OtherApp.flashget", True),
    ("qqdl", "qqdl", False),
    ("thunder", None, False),
]
CHOICE_WARNING = ("{0}: 警告：Windows 中用户的选择（ProgId {1}）仍把这些链接交给另一个程序；"
                  "请在“设置 > 默认应用 > 按协议选择默认应用”中为 {0} 选择 linkconvw.exe")


def take_over(linkconv, command, top):
    """--register --force over another program's thunder: and qqdl:, then
    --unregister, which puts their keys back as they were, and a second
    --unregister, which finds nothing of linkconv's."""
    thunder_key = "HKCU\\Software\\Classes\\thunder"
    for subkey, name, kind, data in OTHER_THUNDER:
        reg("add", thunder_key + subkey, *(["/v", name] if name else ["/ve"]), "/t", kind, "/d", data, "/f")
    for scheme, prog_id, _ in USER_CHOICES:
        if prog_id:
            reg("add", f"{CHOICES}\\{scheme}\\UserChoice", "/v", "ProgId", "/d", prog_id, "/f")
    before = export("HKCU\\Software\\Classes", os.path.join(top, "forced-before.reg"))
    thunder_before = export(thunder_key, os.path.join(top, "thunder-before.reg"))

    status, output = wine(linkconv, "--register", "--force")
    for scheme in SCHEMES:
        value = default_value(f"HKCU\\Software\\Classes\\{scheme}\\shell\\open\\command")
        check(value == command, f"--register --force: {scheme}: the command is {value!r}; it said {output!r}")
    check(status == 0, f"--register --force: status {status}, said {output!r}")
    for scheme, prog_id, warned in USER_CHOICES:
        warning = f"{scheme}: 警告："
        check((warning in output) == warned and (not warned or CHOICE_WARNING.format(scheme, prog_id) in output),
              f"--register --force with the user's choice {prog_id!r} for {scheme}: "
              f"{'no' if warned else 'a'} warning: {output!r}")

    status, output = wine(linkconv, "--unregister")
    after = export("HKCU\\Software\\Classes", os.path.join(top, "forced-after.reg"))
    thunder_after = export(thunder_key, os.path.join(top, "thunder-after.reg"))
    check(thunder_after == thunder_before, f"--unregister after --force: thunder: is not put back as it was:\n"
          f"{thunder_before.decode('utf-16', 'replace')}\nnow:\n{thunder_after.decode('utf-16', 'replace')}")
    check(after == before,
          f"--unregister after --force: the export differs from the one before ({top}/forced-*.reg)")
    for scheme, said in [("thunder", f"thunder: 已取消注册；被它替换的处理程序已恢复（{OTHER_COMMAND}）"),
                         ("qqdl", f"qqdl: 已取消注册；被它替换的处理程序已恢复（{OTHER_COMMAND}）"),
                         ("flashget", "flashget: 已取消注册")]:
        check(said in output.splitlines(), f"--unregister after --force: {scheme}: not {said!r} in {output!r}")
    check(status == 0 and reg("query", OWN_KEY)[0] != 0,
          f"--unregister after --force: status {status}, and {OWN_KEY}: {reg('query', OWN_KEY, '/s')[1]!r}")

    status, output = wine(linkconv, "--unregister")
    others = "不是 linkconv 注册的，保持原样"
    said = [f"thunder: {others}", "flashget: 没有为它注册的程序", f"qqdl: {others}"]
    check(status == 0 and output.splitlines() == said, f"the second --unregister: status {status}, said {output!r}")
    for scheme, _, _ in USER_CHOICES:
        reg("delete", f"{CHOICES}\\{scheme}", "/f")
    forget("HKCU")


def in_wine(build, top):
    received, notified = os.path.join(top, "received.txt"), os.path.join(top, "notified.txt")
    bin_folder = os.path.join(build, "bin")
    handler = subprocess.run(["winepath", "-w", os.path.join(bin_folder, "linkconvw.exe")], capture_output=True,
                             text=True).stdout.strip()
    linkconv = os.path.join(bin_folder, "linkconv.exe")
    # What an earlier run that stopped half-way may have left.
    forget("HKCU")
    forget("HKLM")
    reg("delete", OWN_KEY, "/f")
    reg("add", "HKCU\\Software\\Classes\\qqdl", "/v", "URL Protocol", "/d", "", "/f")
    reg("add", "HKCU\\Software\\Classes\\qqdl\\shell\\open\\command", "/ve", "/d", OTHER_COMMAND, "/f")
    before = export("HKCU\\Software\\Classes", os.path.join(top, "before.reg"))

    status, output = wine(linkconv, "--register")
    check(status == 1 and f"qqdl: 留给已为它注册的程序（{OTHER_COMMAND}）" in output,
          f"--register with qqdl: taken: status {status}, said {output!r}")
    command = f'"{handler}" --open "%1"'
    for scheme in ("thunder", "flashget"):
        key = f"HKCU\\Software\\Classes\\{scheme}"
        for what, value, expected in [("command", default_value(key + "\\shell\\open\\command"), command),
                                      ("URL Protocol", reg("query", key, "/v", "URL Protocol")[0], 0),
                                      ("icon", default_value(key + "\\DefaultIcon"), f'"{handler}",0')]:
            check(value == expected, f"{scheme}: {what} is {value!r}, not {expected!r}")
        check(reg("query", f"HKLM\\Software\\Classes\\{scheme}")[0] != 0, f"--register wrote HKLM for {scheme}:")
    check(default_value("HKCU\\Software\\Classes\\qqdl\\shell\\open\\command") == OTHER_COMMAND,
          "--register changed qqdl:, which another program has")
    # The program of the command is a window program: no console for it.
    headers = subprocess.run(["objdump", "-p", os.path.join(bin_folder, "linkconvw.exe")], capture_output=True,
                             text=True).stdout
    check("(Windows GUI)" in headers, "linkconvw.exe is not a window program")

    shell_command = os.path.join(bin_folder, "shell_command.exe")
    expected_received = []
    for what, scheme, link, address, message in CASES:
        before_count = len(read_lines(received))
        status, output = wine(shell_command, scheme, link.decode())
        lines = output.splitlines()
        if address is not None:
            expected_received.append(f"1 {address}")
            got = wait_for_lines(received, before_count + 1)[before_count:]
            check(status == 0 and "exit 0" in lines and got == expected_received[-1:],
                  f"{what}: {lines}; expected the recorder to receive {expected_received[-1]!r}, it got {got!r}")
        else:
            message = f"{named(link)}：{message}"  # the refusal names the link
            check(f"box: 链接转换工具 | {message}" in lines and "exit 1" in lines,
                  f"{what}: expected a message box saying {message!r}, and status 1: {lines}")

    # A magnet that no program of the prefix opens: the box shows its address,
    # its right-to-left override written visibly, not acting on the name.
    spoofed = flashget("magnet:?xt=urn:btih:abc&dn=invoice\u202efdp.exe".encode())
    status, output = wine(shell_command, "flashget", spoofed.decode())
    boxes = [line for line in output.splitlines() if line.startswith("box: ")]
    check("exit 1" in output.splitlines() and len(boxes) == 1 and "dn=invoice\\u202Efdp.exe" in boxes[0]
          and "\u202e" not in boxes[0], f"a magnet with a bidi override that nothing opens: {output!r}")

    # The whole way from `start`, with the keys copied under HKLM.
    machine = "HKLM\\Software\\Classes\\thunder"
    reg("add", machine, "/v", "URL Protocol", "/d", "", "/f")
    reg("add", machine + "\\shell\\open\\command", "/ve", "/d", command, "/f")
    started = b"http://127.0.0.1/started/\xc6\xf4\xb6\xaf.zip"
    before_count = len(read_lines(received))
    status, output = wine("start", thunder(started).decode())
    expected_received.append(f"1 {escaped(started)}")
    got = wait_for_lines(received, before_count + 1)[before_count:]
    check(got == expected_received[-1:], f"start thunder://: status {status}, the recorder got {got!r}")
    reg("delete", machine, "/f")
    print("the recorder received (arguments, the first):", *read_lines(received), sep="\n  ")
    check(sorted(read_lines(received)) == sorted(expected_received),
          f"the recorder received {read_lines(received)!r}, expected {expected_received!r}")

    status, output = wine(linkconv, "--unregister")
    after = export("HKCU\\Software\\Classes", os.path.join(top, "after.reg"))
    check(status == 0 and after == before, f"--unregister: status {status}, said {output!r}; the export differs "
          f"from the one before --register ({len(before)} and {len(after)} bytes; {top}/before.reg, after.reg)")

    take_over(linkconv, command, top)
    check(not read_lines(notified), "notify-send was run on Windows")


def main():
    if sys.argv[1] == "--in-wine":
        in_wine(sys.argv[2], sys.argv[3])
        for failure in failures:
            print("FAIL:", failure)
        print(f"wine_open_test: {len(CASES) + 1} links, {len(failures)} failure(s)")
        sys.exit(1 if failures else 0)
    build, source = (os.path.abspath(argument) for argument in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as top:
        env = make_desktop(top)["env"]
        # Wine needs the display of make test's lane, or makes one.
        if "DISPLAY" not in os.environ:
            env.pop("DISPLAY")
        env.pop("LC_ALL")
        done = subprocess.run(["bash", os.path.join(source, "tests", "windows", "with-wine.sh"),
                               os.path.join(build, "desktop-wine"), sys.executable, os.path.abspath(__file__),
                               "--in-wine", build, top], env=env, timeout=900)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
