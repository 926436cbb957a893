#!/usr/bin/env python3
"""The READMEs and the manual's pages against what the build makes, so that
they cannot drift from it, nor from one another.

- Each help block (a fenced block that begins as `linkconv --help` does) is
  the start of the real `linkconv --help` in its page's language, to the end
  of a paragraph; each language has one.
- Each figure of the build that the English pages give (the size of
  LinkConverter.exe, the page's size gzipped and its share of the limit) is
  the build's within the tolerance stated beside it.
- The example of a lone letter read as GBK is what GBK makes of its UTF-8.
- The Windows commands of an English page are in its Chinese twin.
- Each command of a console block (`$ COMMAND` and the output shown below it)
  that needs neither the network nor the desktop is run, in a folder of its
  own block, and writes exactly what is shown.
- Each relative link, image and #anchor leads to a file and a heading there.
- A page and its Chinese twin have the same sections in the same order, and
  no Chinese page lacks its English one.

    readme_test.py LINKCONV LINKCONVERTER_EXE PAGE_HTML README.md README.zh-CN.md [doc/PAGE.md...]

A page's Chinese twin is README.zh-CN.md for README.md, doc/zh-CN/NAME.md for
doc/NAME.md.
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


FENCED = re.compile(r"^```([a-z]*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
HELP_STARTS = ("Usage: linkconv", "用法：linkconv")


def fenced_blocks(text, kind=None):
    """The fenced blocks of a page, without their fences; only those of `kind` when given."""
    return [body for found, body in FENCED.findall(text) if kind is None or found == kind]


def help_blocks(text):
    return [block for block in fenced_blocks(text) if block.startswith(HELP_STARTS)]


def check_help_block(name, block, help_text):
    if not help_text.startswith(block) or help_text[len(block):][:1] not in ("\n", ""):
        shown = next((f"line {n + 1}: the page {a!r}, --help {b!r}"
                      for n, (a, b) in enumerate(zip(block.splitlines(), help_text.splitlines())) if a != b),
                     "it runs past a paragraph of --help")
        failures.append(f"{name}: the help block is not the start of linkconv --help: {shown}")


def check_figures(readme, exe, page):
    size = os.path.getsize(exe)
    match = re.search(r"\| `LinkConverter\.exe` size \| ([\d ]+) bytes \(±(\d+) %", readme)
    if not match:
        failures.append("the English pages: no size of LinkConverter.exe with its tolerance")
    else:
        stated, tolerance = int(match.group(1).replace(" ", "")), int(match.group(2))
        if abs(stated - size) > size * tolerance / 100:
            failures.append(f"the English pages: LinkConverter.exe is {stated} bytes, ±{tolerance} %; the build's is {size}")

    with open(page, "rb") as html:
        gzipped = len(gzip.compress(html.read(), compresslevel=9)) / 1024
    match = re.search(r"\| the page, gzipped \| ([\d.]+) KiB \(±(\d+) %[^|]*\| ([\d.]+) of the (\d+) KiB limit", readme)
    if not match:
        failures.append("the English pages: no gzipped size of the page with its tolerance")
        return
    stated, tolerance, share, limit = float(match.group(1)), int(match.group(2)), float(match.group(3)), int(match.group(4))
    if abs(stated - gzipped) > gzipped * tolerance / 100:
        failures.append(f"the English pages: the page is {stated} KiB gzipped, ±{tolerance} %; the build's is {gzipped:.1f} KiB")
    if abs(share - stated / limit) > 0.006:
        failures.append(f"the English pages: {stated} KiB is {stated / limit:.2f} of {limit} KiB, not {share}")


def check_lone_letters(readme):
    examples = re.findall(r"lone `(.)` or `(.)` is (\S) or (\S)", readme)
    if not examples:
        failures.append("the English pages: the example of lone letters read as GBK is not found")
    for letters in examples:
        for letter, shown in zip(letters[:2], letters[2:]):
            read = letter.encode("utf-8").decode("gbk", errors="replace")
            if read != shown:
                failures.append(f"the English pages: a lone {letter!r} is said to read as {shown!r}; GBK reads it as {read!r}")


def windows_commands(text):
    """The Windows command blocks, their comments (:: in cmd, # in PowerShell) left out: each README words those in its own language."""
    def commands(block):
        lines = (re.sub(r"\s*(::|(?:^|\s)#\s).*$", "", line) for line in block.splitlines())
        return "\n".join(line for line in lines if line.strip()) + "\n"
    return {commands(block) for block in re.findall(r"^```(?:bat|powershell)\n(.*?)```$", text, re.MULTILINE | re.DOTALL)}


def is_chinese(path):
    return path.endswith(".zh-CN.md") or "zh-CN" in os.path.dirname(path).split(os.sep)


def english_of(path):
    """The English page of a Chinese one."""
    if path.endswith(".zh-CN.md"):
        return path[: -len(".zh-CN.md")] + ".md"
    folder, name = os.path.split(path)
    return os.path.join(os.path.dirname(folder), name)


def without_code(text):
    """The text of a page with its fenced blocks blanked out, lines kept in place."""
    return FENCED.sub(lambda match: "\n" * match.group(0).count("\n"), text)


def headings(text):
    return [(len(marks), title.strip()) for marks, title in re.findall(r"^(#{1,6}) +(.*)$", without_code(text), re.MULTILINE)]


def anchors(text):
    """The #anchors of a page's headings, made as GitHub makes them."""
    made = {}
    for _, title in headings(text):
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", title)
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = made.get(slug, -1) + 1
        made[slug] = count
        made.setdefault(f"{slug}-{count}" if count else slug, 0)
    return set(made)


def link_targets(text):
    """The targets of a page's Markdown links and images and of its <img> tags, code left out."""
    prose = re.sub(r"``.*?``|`[^`\n]*`", "", without_code(text))
    return re.findall(r"\]\(([^)\s]+)\)", prose) + re.findall(r"<img [^>]*src=\"([^\"]+)\"", prose)


def check_links(path, text):
    for target in link_targets(text):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue  # an address of the web
        file, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(linked):
            failures.append(f"{path}: the link {target} leads to no file")
        elif anchor and (not linked.endswith(".md") or anchor not in anchors(open(linked, encoding="utf-8").read())):
            failures.append(f"{path}: the link {target} leads to no heading of {linked}")


def check_sections(english_path, english, chinese_path, chinese):
    """The same sections in the same order: the same levels of heading, one for one."""
    ours, theirs = headings(english), headings(chinese)
    for n in range(max(len(ours), len(theirs))):
        one = ours[n] if n < len(ours) else None
        other = theirs[n] if n < len(theirs) else None
        if one is None or other is None or one[0] != other[0]:
            failures.append(f"{english_path} and {chinese_path} part at section {n + 1}: {one!r} against {other!r}")
            return


# Commands that a console block may show but that need the network, the
# desktop or root: shown, never run, and so with no output shown below them.
NOT_RUN = {"aria2c", "apt", "apt-get", "curl", "gio", "git", "make", "man", "npm", "sudo", "wget", "xdg-mime", "xdg-open"}
DESKTOP_OPTIONS = ("--open", "--register", "--unregister")


def console_commands(block):
    """The commands of a console block, each with the lines shown below it."""
    commands = []
    for line in block.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
    return [(command, "\n".join(shown).rstrip("\n")) for command, shown in commands]


def runs_offline(command):
    words = re.findall(r"(?:^|[|;&]\s*)(?:\w+=\S+\s+)*([\w.-]+)", command)
    return not (set(words) & NOT_RUN) and not any(option in command.split() for option in DESKTOP_OPTIONS)


def check_console_blocks(path, text, environment):
    ran = 0
    for block in fenced_blocks(text, "console"):
        with tempfile.TemporaryDirectory() as folder:
            for command, shown in console_commands(block):
                if not runs_offline(command):
                    if shown:
                        failures.append(f"{path}: `{command}` cannot be run here, yet output is shown for it")
                    continue
                result = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=60)
                written = result.stdout.decode("utf-8", errors="replace").rstrip("\n")
                ran += 1
                if written != shown:
                    failures.append(f"{path}: `{command}` writes {written!r}, the page shows {shown!r}")
    return ran


def main():
    linkconv, exe, page, *paths = sys.argv[1:]
    pages = {path: open(path, encoding="utf-8").read() for path in paths}
    base = {name: value for name, value in os.environ.items() if not name.startswith(("LC_", "LANG"))}
    with tempfile.TemporaryDirectory() as locales:
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                       capture_output=True, timeout=120)
        programs = os.path.dirname(os.path.abspath(linkconv))
        english_run = dict(base, LANG="C.UTF-8", LOCPATH=locales, PATH=f"{programs}:{base.get('PATH', '/usr/bin:/bin')}")
        chinese_run = dict(english_run, LANG="zh_CN.UTF-8")
        english_help = help_of(linkconv, dict(base, LC_ALL="C.UTF-8"))
        chinese_help = help_of(linkconv, dict(base, LANG="zh_CN.UTF-8", LOCPATH=locales))
        if not chinese_help.startswith("用法："):
            failures.append(f"linkconv --help under zh_CN is not Chinese: {chinese_help[:40]!r}")
        ran = 0
        for path, text in pages.items():
            chinese = is_chinese(path)
            for block in help_blocks(text):
                check_help_block(path, block, chinese_help if chinese else english_help)
            ran += check_console_blocks(path, text, chinese_run if chinese else english_run)
            check_links(path, text)
    for language, chinese in (("English", False), ("Chinese", True)):
        if not any(help_blocks(text) for path, text in pages.items() if is_chinese(path) == chinese):
            failures.append(f"no {language} page holds the start of linkconv --help")

    english_text = "\n".join(text for path, text in pages.items() if not is_chinese(path))
    check_figures(english_text, exe, page)
    check_lone_letters(english_text)

    for path, text in pages.items():
        if not is_chinese(path):
            continue
        english_path = english_of(path)
        if english_path not in pages:
            failures.append(f"{path} has no English page {english_path} among the pages checked")
            continue
        english = pages[english_path]
        check_sections(english_path, english, path, text)
        for command in sorted(windows_commands(english) - windows_commands(text)):
            failures.append(f"{path} lacks the block {command.strip()!r} of {english_path}")
    if not windows_commands(pages.get("README.md", "")):
        failures.append("README.md: no Windows commands to check a download")

    for failure in failures:
        print("FAIL:", failure)
    print(f"readme_test: {len(pages)} pages, {ran} commands run, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
