#!/usr/bin/env python3
"""The manual pages, the bash completion and `linkconv --help` against each other.

Checks that the page is free of groff warnings; that its options, forms and
code pages are those of --help, and so are the completion's; that linkconv
accepts every form and code page offered; and that every example of the page
that shows output prints that output, and that the README's examples are
among them. The Chinese page is held to the Chinese --help and its examples
run under a Chinese locale, made for the test with localedef. The READMEs
link to each other, and the Chinese one states no figure the English one
lacks. Every failure
names what is in one and missing from the other.

    manual_page_test.py LINKCONV PAGE COMPLETION README CHINESE_PAGE
"""
import os
import re
import subprocess
import sys
import tempfile

failures = []


def differ(what, left_name, left, right_name, right):
    for item in sorted(set(left) - set(right)):
        failures.append(f"{what} {item!r} is in {left_name} and not in {right_name}")
    for item in sorted(set(right) - set(left)):
        failures.append(f"{what} {item!r} is in {right_name} and not in {left_name}")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


# --- Reading the three sources ------------------------------------------------

OPTION_LINE = re.compile(r"^ +(-\S), (--[a-z-]+)(?:=(\S+))?(?: {2,}(.*))?$")


def help_entries(help_text):
    """{(short, long, value name): text of the entry} of --help's option list."""
    entries, current = {}, None
    for line in help_text.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            current = match.group(1, 2, 3)
            entries[current] = match.group(4) or ""
        elif current and line.startswith("    ") and line.strip():
            entries[current] += " " + line.strip()
        else:
            current = None
    return entries


def render(page):
    # The Unicode minus and hyphen of the utf8 device read as ASCII ones.
    text = run(["groff", "-k", "-man", "-Tutf8", "-P-cbou", "-rLL=150n", page]).stdout
    return text.replace("\u2212", "-").replace("\u2010", "-")


# The headings of the sections the checks read, in each page's language.
HEADINGS = {
    "en": {"OPTIONS": "OPTIONS", "EXAMPLES": "EXAMPLES"},
    "zh": {"OPTIONS": "选项", "EXAMPLES": "示例"},
}


def sections(rendered):
    """{heading: lines} of a rendered page."""
    found, current = {}, None
    for line in rendered.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+|[\u4e00-\u9fff]+", line):
            current = found.setdefault(line, [])
        elif current is not None:
            current.append(line)
    return found


def page_entries(option_lines):
    """{(short, long, value name): text of the entry} of the page's OPTIONS."""
    entries, current = {}, None
    for line in option_lines:
        match = OPTION_LINE.match(line)
        if match and match.group(4) is None:
            current = match.group(1, 2, 3)
            entries[current] = ""
        elif current and line.strip():
            entries[current] += " " + line.strip()
        elif not line.strip() and current and entries[current]:
            current = None
    return entries


def code_pages(text):
    """Every code page named in `text`; "860-863" names four."""
    pages = set()
    for first, last in re.findall(r"\b(\d{3,5})(?:[-\u2013](\d{3,5}))?\b", text):
        pages.update(str(n) for n in range(int(first), int(last or first) + 1))
    return pages


def forms(text):
    """The forms named in an entry such as 'all (default), original, ... or qqdl'."""
    listing = re.sub(r"\([^)]*\)", "", text.split(":", 1)[-1].split(".")[0])
    return set(re.findall(r"\b[a-z0-9]+\b", listing)) - {"or"}


def completions(completion, *words):
    """What the completion offers after `words`, the last being the word being typed."""
    script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _linkconv; printf "%s\\n" "${COMPREPLY[@]}"'
    done = run(["bash", "-c", script, "bash", completion, "linkconv", *words])
    if done.returncode != 0:
        failures.append(f"completion after {words!r} failed: {done.stderr}")
    return [line for line in done.stdout.splitlines() if line]


# --- The checks ----------------------------------------------------------------


def check_lint(page):
    done = run(["groff", "-ww", "-z", "-k", "-man", "-Tutf8", page])
    if done.returncode != 0 or done.stderr:
        failures.append(f"groff -ww warns on the page:\n{done.stderr}")


def check_options(linkconv, page, completion, language="en", env=None):
    help_text = run([linkconv, "--help"], env=env).stdout
    from_help = help_entries(help_text)
    page_sections = sections(render(page))
    from_page = page_entries(page_sections.get(HEADINGS[language]["OPTIONS"], []))
    if not from_help or not from_page:
        failures.append(f"no option list found: {len(from_help)} in --help, {len(from_page)} in the page")
        return

    def name(entry):
        short, long, value = entry
        return f"{short}, {long}" + (f"={value}" if value else "")

    differ("option", "--help", map(name, from_help), "the manual page", map(name, from_page))

    offered = completions(completion, "-")
    wanted = [short for short, _, _ in from_help] + [long + ("=" if value else "") for _, long, value in from_help]
    differ("option", "--help", wanted, "the completion", offered)

    to = next((key for key in from_help if key[1] == "--to"), None)
    cp = next((key for key in from_help if key[1] == "--code-page"), None)
    if to is None or cp is None:
        failures.append("--help lists no --to or no --code-page")
        return
    help_forms = forms(from_help[to])
    differ("form", "--help", help_forms, "the manual page", forms(from_page.get(to, "")))
    for words in (["--to", "="], ["-t", ""], ["--to="]):
        offered = {word.removeprefix("--to=") for word in completions(completion, *words)}
        differ("form", "--help", help_forms, f"the completion of {' '.join(words)!r}", offered)

    help_pages = code_pages(from_help[cp])
    differ("code page", "--help", help_pages, "the manual page", code_pages(from_page.get(cp, "")))
    differ("code page", "--help", help_pages, "the completion", completions(completion, "-c", ""))

    # Whatever is offered must work, and what is not offered must not. An address that every form writes:
    # --to=url and --to=aria2 refuse one with no scheme, with status 1.
    for form in sorted(help_forms) + ["nope"]:
        code = run([linkconv, "--to=" + form, "http://h/a.zip"]).returncode
        if code != (2 if form == "nope" else 0):
            failures.append(f"linkconv --to={form} exits with {code}")
    for number in sorted(help_pages) + ["12345"]:
        code = run([linkconv, "--code-page=" + number, "abc"]).returncode
        if code != (2 if number == "12345" else 0):
            failures.append(f"linkconv --code-page={number} exits with {code}")


def page_examples(page, language="en"):
    """[(command, expected output lines)] of the page's EXAMPLES."""
    examples = []
    for line in sections(render(page)).get(HEADINGS[language]["EXAMPLES"], []):
        text = line.strip()
        if text.startswith("$ "):
            examples.append((text[2:], []))
        elif text and examples and line.startswith(" " * 14):
            examples[-1][1].append(text)
    return examples


def check_examples(linkconv, page, readme, language="en", env=None):
    examples = page_examples(page, language)
    env = dict(env or dict(os.environ, LC_ALL="C.UTF-8"),
               PATH=os.path.dirname(os.path.abspath(linkconv)) + ":" + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as folder:
        for command, expected in examples:
            if not expected:
                continue
            done = run(["bash", "-c", command + " 2>&1"], env=env, cwd=folder)
            # A tab of the output is spaces on the page, and the page's lines are read without their indent.
            actual = [" ".join(line.split()) for line in done.stdout.splitlines()]
            expected = [" ".join(line.split()) for line in expected]
            # "Usage: ..." stands for the rest of the usage text.
            if expected[-1].endswith("..."):
                cut, head = len(expected) - 1, expected[-1][:-3].rstrip()
                fits = len(actual) > cut and actual[:cut] == expected[:cut] and actual[cut].startswith(head)
            else:
                fits = actual == expected
            if not fits:
                failures.append(f"example {command!r} of the manual page prints\n  " + "\n  ".join(actual) +
                                "\nand not\n  " + "\n  ".join(expected))

    if language != "en":
        if not any(expected for _, expected in examples):
            failures.append(f"no examples found in the {language} manual page")
        return
    shown = {command for command, _ in examples}
    readme_commands = re.findall(r"^\$ (.*?)(?:\s{2,}#.*)?$", open(readme, encoding="utf-8").read(), re.MULTILINE)
    for command in readme_commands:
        if command not in shown:
            failures.append(f"README example {command!r} is not among the manual page's examples")
    if not readme_commands or not any(expected for _, expected in examples):
        failures.append("no examples found in the README or the manual page")


def check_readmes(readme, chinese_readme):
    """The two READMEs link to each other in their first lines, and the Chinese one states no figure
    that the English one lacks."""
    english, chinese = (open(path, encoding="utf-8").read() for path in (readme, chinese_readme))
    for text, name, other in ((english, "README.md", "README.zh-CN.md"), (chinese, "README.zh-CN.md", "README.md")):
        if f"]({other})" not in "\n".join(text.splitlines()[:5]):
            failures.append(f"{name} does not link to {other} in its first lines")
    number = r"\d+(?:[.,]\d+)*"
    for figure in sorted(set(re.findall(number, chinese)) - set(re.findall(number, english))):
        failures.append(f"README.zh-CN.md states {figure!r}, which README.md does not")


CHINESE = "\u3400-\u9fff\uf900-\ufaff"
CHINESE_PUNCTUATION = "\u3000-\u303f\uff00-\uffef\u201c\u201d\u2018\u2019"
STRAY_SPACE = re.compile(f"[{CHINESE}{CHINESE_PUNCTUATION}] +[{CHINESE}]|\\S +[{CHINESE_PUNCTUATION}]")


def check_chinese_spacing(chinese_page, env):
    """The Chinese page as man shows it under zh_CN: no space between two Chinese characters, nor before
    Chinese punctuation, where roff would join two source lines with one."""
    done = run(["man", "-l", chinese_page], env=dict(env, MANWIDTH="80", MAN_KEEP_FORMATTING="", PAGER="cat"))
    if done.returncode != 0 or "链接" not in done.stdout:
        failures.append(f"man -l does not render the Chinese page: {done.stderr}")
        return
    for number, line in enumerate(done.stdout.splitlines(), 1):
        for match in STRAY_SPACE.finditer(line):
            failures.append(f"a stray space in line {number} of the Chinese page: {match.group(0)!r} in {line.strip()!r}")


def chinese_environment(locales):
    """The environment of a Chinese user, with the locale compiled into `locales`."""
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                   capture_output=True, timeout=120)
    env = {name: value for name, value in os.environ.items() if not name.startswith(("LC_", "LANG"))}
    return dict(env, LANG="zh_CN.UTF-8", LOCPATH=locales)


def main():
    linkconv, page, completion, readme, chinese_page = sys.argv[1:]
    check_lint(page)
    check_options(linkconv, page, completion)
    check_examples(linkconv, page, readme)
    check_readmes(readme, os.path.join(os.path.dirname(readme), "README.zh-CN.md"))
    with tempfile.TemporaryDirectory() as locales:
        env = chinese_environment(locales)
        help_text = run([linkconv, "--help"], env=env).stdout
        if not help_text.startswith("用法："):
            failures.append(f"linkconv --help under LANG=zh_CN.UTF-8 is not Chinese: {help_text[:60]!r}")
        check_lint(chinese_page)
        check_chinese_spacing(chinese_page, env)
        check_options(linkconv, chinese_page, completion, "zh", env)
        check_examples(linkconv, chinese_page, readme, "zh", env)
    for failure in failures:
        print("FAIL:", failure)
    print(f"manual_page_test: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
