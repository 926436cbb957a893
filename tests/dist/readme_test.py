#!/usr/bin/env python3
"""The READMEs against what the build makes, so that they cannot drift from it.

- The help block of each README's linkconv section is the start of the real
  `linkconv --help` in that README's language, to the end of a paragraph.
- Each figure of the build that the English README gives (the size of
  LinkConverter.exe, the page's size gzipped and its share of the limit) is
  the build's within the tolerance the README states beside it.
- The example of a lone letter read as GBK is what GBK makes of its UTF-8.
- The commands that check a download on Windows are in both READMEs.

    readme_test.py LINKCONV LINKCONVERTER_EXE PAGE_HTML README.md README.zh-CN.md
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

failures = []


def help_of(linkconv, env):
    return subprocess.run([linkconv, "--help"], capture_output=True, text=True, env=env, timeout=60).stdout


def first_block_after(text, heading):
    """The first fenced block after `heading`, without its fences."""
    start = text.find("\n" + heading + "\n")
    match = re.compile(r"^```[a-z]*\n(.*?)^```$", re.MULTILINE | re.DOTALL).search(text, start) if start >= 0 else None
    return match.group(1) if match else None


def check_help_block(name, readme, help_text):
    block = first_block_after(readme, "## linkconv")
    if block is None:
        failures.append(f"{name}: no block after its linkconv heading")
    elif not help_text.startswith(block) or help_text[len(block):][:1] not in ("\n", ""):
        shown = next((f"line {n + 1}: README {a!r}, --help {b!r}"
                      for n, (a, b) in enumerate(zip(block.splitlines(), help_text.splitlines())) if a != b),
                     "it runs past a paragraph of --help")
        failures.append(f"{name}: the help block is not the start of linkconv --help: {shown}")


def check_figures(readme, exe, page):
    size = os.path.getsize(exe)
    match = re.search(r"\| `LinkConverter\.exe` size \| ([\d ]+) bytes \(±(\d+) %", readme)
    if not match:
        failures.append("README.md: no size of LinkConverter.exe with its tolerance")
    else:
        stated, tolerance = int(match.group(1).replace(" ", "")), int(match.group(2))
        if abs(stated - size) > size * tolerance / 100:
            failures.append(f"README.md: LinkConverter.exe is {stated} bytes, ±{tolerance} %; the build's is {size}")

    with open(page, "rb") as html:
        gzipped = len(gzip.compress(html.read(), compresslevel=9)) / 1024
    match = re.search(r"\| the page, gzipped \| ([\d.]+) KiB \(±(\d+) %[^|]*\| ([\d.]+) of the (\d+) KiB limit", readme)
    if not match:
        failures.append("README.md: no gzipped size of the page with its tolerance")
        return
    stated, tolerance, share, limit = float(match.group(1)), int(match.group(2)), float(match.group(3)), int(match.group(4))
    if abs(stated - gzipped) > gzipped * tolerance / 100:
        failures.append(f"README.md: the page is {stated} KiB gzipped, ±{tolerance} %; the build's is {gzipped:.1f} KiB")
    if abs(share - stated / limit) > 0.006:
        failures.append(f"README.md: {stated} KiB is {stated / limit:.2f} of {limit} KiB, not {share}")


def check_lone_letters(readme):
    examples = re.findall(r"lone `(.)` or `(.)` is (\S) or (\S)", readme)
    if not examples:
        failures.append("README.md: the example of lone letters read as GBK is not found")
    for letters in examples:
        for letter, shown in zip(letters[:2], letters[2:]):
            read = letter.encode("utf-8").decode("gbk", errors="replace")
            if read != shown:
                failures.append(f"README.md: a lone {letter!r} is said to read as {shown!r}; GBK reads it as {read!r}")


def windows_commands(text):
    """The Windows command blocks, their comments (:: in cmd, # in PowerShell) left out: each README words those in its own language."""
    def commands(block):
        lines = (re.sub(r"\s*(::|(?:^|\s)#\s).*$", "", line) for line in block.splitlines())
        return "\n".join(line for line in lines if line.strip()) + "\n"
    return {commands(block) for block in re.findall(r"^```(?:bat|powershell)\n(.*?)```$", text, re.MULTILINE | re.DOTALL)}


def main():
    linkconv, exe, page, readme_path, chinese_path = sys.argv[1:]
    readme = open(readme_path, encoding="utf-8").read()
    chinese = open(chinese_path, encoding="utf-8").read()
    base = {name: value for name, value in os.environ.items() if not name.startswith(("LC_", "LANG"))}
    check_help_block("README.md", readme, help_of(linkconv, dict(base, LC_ALL="C.UTF-8")))
    with tempfile.TemporaryDirectory() as locales:
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                       capture_output=True, timeout=120)
        chinese_help = help_of(linkconv, dict(base, LANG="zh_CN.UTF-8", LOCPATH=locales))
        if not chinese_help.startswith("用法："):
            failures.append(f"linkconv --help under zh_CN is not Chinese: {chinese_help[:40]!r}")
        check_help_block("README.zh-CN.md", chinese, chinese_help)
    check_figures(readme, exe, page)
    check_lone_letters(readme)
    missing = windows_commands(readme) - windows_commands(chinese)
    for command in sorted(missing):
        failures.append(f"README.zh-CN.md lacks the block {command.strip()!r} of README.md")
    if not windows_commands(readme):
        failures.append("README.md: no Windows commands to check a download")
    for failure in failures:
        print("FAIL:", failure)
    print(f"readme_test: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
