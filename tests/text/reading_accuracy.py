#!/usr/bin/python3
"""How often a link decoder shows the text that the address's author wrote.

Words from Debian's word lists (Chinese from python3-jieba, nine European
languages from the hunspell dictionaries) are put into download addresses,
encoded the ways their authors' systems would encode them (Chinese in GBK and
in UTF-8, European words in UTF-8), and made into qqdl:// links. The command
under test turns the links back into text, one line per link; a sample is
right when the line equals the address as written. The deciding group is
Chinese in GBK whose bytes are also valid UTF-8.

Beside the command, the same samples go through two detectors people use,
uchardet and charset_normalizer: a detector is right when the charset it names
decodes the bytes to the author's text. Their columns are for comparison and
are not checked.

Samples whose bytes are also another sample's of a different text (GBK 味 is
UTF-8 ζ) are set aside and named: no reader can show both right.

    reading_accuracy.py [--all-words] [--no-detectors] -- build/linux/bin/linkconv -t original
    reading_accuracy.py --module build/web/package/linkconv.js
    reading_accuracy.py --self-check    (reference_reader.py, whose results are known)

Needs Debian's /usr/bin/python3 (for charset_normalizer) and the packages
python3-jieba, uchardet, python3-charset-normalizer and hunspell-fr, -de-de,
-es, -it, -cs, -hu, -tr, -ru, -el. Exit status 1 when a group misses its
minimum or the command misbehaves.
"""

import argparse
import base64
import collections
import dataclasses
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import zlib

# Lowest share of samples shown right, in percent, that each group must reach.
MINIMUM_CHINESE_GBK_ALSO_UTF8 = 99.0
MINIMUM_CHINESE_GBK_OTHERS = 100.0
MINIMUM_CHINESE_UTF8 = 100.0
MINIMUM_EUROPEAN_UTF8 = 99.5

# Without --all-words, the GBK-also-UTF-8 words are all kept and the other
# groups hold a fixed random sample of this many words each.
SAMPLED_WORDS_PER_GROUP = 20_000
# The detectors take milliseconds a sample: they see a fixed random subset of
# this many samples of each group (all with --all-words).
DETECTOR_SAMPLES_PER_GROUP = 1_000
SAMPLE_SEED = 936
FAILURES_SHOWN = 10

JIEBA_DICTIONARY = "/usr/lib/python3/dist-packages/jieba/dict.txt"
HUNSPELL_FOLDER = "/usr/share/hunspell"
EUROPEAN_LANGUAGES = {
    "fr_FR": "French",
    "de_DE": "German",
    "es_ES": "Spanish",
    "it_IT": "Italian",
    "cs_CZ": "Czech",
    "hu_HU": "Hungarian",
    "tr_TR": "Turkish",
    "ru_RU": "Russian",
    "el_GR": "Greek",
}

# How downloads are named; each word gets one, chosen by a hash of the word.
ADDRESS_PATTERNS = (
    "http://dl.example.com/files/{}.zip",
    "ftp://ftp.example.org/pub/{}.rar",
    "http://example.net/video/{}_1080p.mkv",
    "https://cdn.example.com/d/2024/{}.pdf",
    "http://mirror.example.org/soft/{}_v2.1.tar.gz",
    "ftp://ftp.example.net/share/{}/setup.exe",
)

HAN_WORD = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0003134f]+")
# A .dic line is word/FLAGS, sometimes followed by fields after white space;
# lines that begin with white space or # are comments.
HUNSPELL_WORD = re.compile(r"^([^/\s#][^/\s]*)", re.MULTILINE)

# Reads links one per line on standard input and writes the texts that the
# module's convertText shows for them as one JSON array.
MODULE_READER = """
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
const { convertText } = await import(pathToFileURL(process.argv[1]).href);
const links = readFileSync(0, "utf8").split("\\n").slice(0, -1);
process.stdout.write(JSON.stringify(links.map((link) => convertText(link, "original").text)));
"""


@dataclasses.dataclass
class Sample:
    word: str
    text: str  # the address as its author wrote it
    data: bytes  # the address as its author's system stored it


@dataclasses.dataclass
class Group:
    name: str
    minimum: float  # percent
    codec: str  # the codec the samples were encoded in
    samples: list
    word_count: int  # how many words of the lists the samples were drawn from

    def other_codec(self):
        return "utf-8" if self.codec == "gbk" else "gbk"

    def count_valid_in_other_codec(self):
        return sum(is_valid(sample.data, self.other_codec()) for sample in self.samples)


def is_valid(data, codec):
    try:
        data.decode(codec)
        return True
    except UnicodeDecodeError:
        return False


def address_of(word):
    pattern = ADDRESS_PATTERNS[zlib.crc32(word.encode("utf-8")) % len(ADDRESS_PATTERNS)]
    return pattern.format(word)


def read_chinese_words():
    with open(JIEBA_DICTIONARY, encoding="utf-8") as dictionary:
        words = {line.split(" ", 1)[0] for line in dictionary}
    return sorted(word for word in words if HAN_WORD.fullmatch(word))


def read_hunspell_words(language):
    with open(f"{HUNSPELL_FOLDER}/{language}.aff", "rb") as affixes:
        encoding = re.search(rb"^SET\s+(\S+)", affixes.read(), re.MULTILINE).group(1).decode()
    with open(f"{HUNSPELL_FOLDER}/{language}.dic", encoding=encoding) as dictionary:
        dictionary.readline()  # the word count
        words = set(HUNSPELL_WORD.findall(dictionary.read()))
    return sorted(word for word in words if any(not c.isascii() and c.isalpha() for c in word))


def sample_of(items, count, seed_text):
    if count is None or len(items) <= count:
        return items
    chosen = random.Random(f"{SAMPLE_SEED}:{seed_text}").sample(range(len(items)), count)
    return [items[i] for i in sorted(chosen)]


def encoded(words, codec):
    samples = []
    for word in words:
        address = address_of(word)
        try:
            samples.append(Sample(word, address, address.encode(codec)))
        except UnicodeEncodeError:
            pass
    return samples


def build_groups(words_per_group):
    chinese_words = read_chinese_words()
    chinese_in_gbk = encoded(chinese_words, "gbk")
    also_utf8 = [s for s in chinese_in_gbk if is_valid(s.data, "utf-8")]
    all_others = [s for s in chinese_in_gbk if not is_valid(s.data, "utf-8")]
    others = sample_of(all_others, words_per_group, "gbk")
    in_utf8 = encoded(sorted(s.word for s in also_utf8 + others), "utf-8")
    groups = [
        Group("Chinese in GBK, also valid UTF-8", MINIMUM_CHINESE_GBK_ALSO_UTF8, "gbk", also_utf8, len(also_utf8)),
        Group("Chinese in GBK, the others", MINIMUM_CHINESE_GBK_OTHERS, "gbk", others, len(all_others)),
        Group("Chinese in UTF-8 (same words)", MINIMUM_CHINESE_UTF8, "utf-8", in_utf8, len(chinese_words)),
    ]
    for language, name in EUROPEAN_LANGUAGES.items():
        words = read_hunspell_words(language)
        samples = encoded(sample_of(words, words_per_group, language), "utf-8")
        groups.append(Group(f"{name} in UTF-8", MINIMUM_EUROPEAN_UTF8, "utf-8", samples, len(words)))
    return set_aside_undecidable(groups)


def set_aside_undecidable(groups):
    """Takes out of every group the samples whose bytes are also another sample
    of a different text (GBK 味 is UTF-8 ζ): no reader can show both right.
    Returns the groups and the samples set aside."""
    texts_of = collections.defaultdict(set)
    for group in groups:
        for sample in group.samples:
            texts_of[sample.data].add(sample.text)
    undecidable = {data for data, texts in texts_of.items() if len(texts) > 1}
    set_aside = []
    for group in groups:
        set_aside += [s for s in group.samples if s.data in undecidable]
        group.samples = [s for s in group.samples if s.data not in undecidable]
    return groups, set_aside


def print_set_aside(set_aside):
    words_of = collections.defaultdict(set)
    for sample in set_aside:
        words_of[sample.data].add(sample.word)
    pairs = ", ".join(" = ".join(sorted(words)) for words in words_of.values())
    print(f"Set aside, the same bytes written as different texts: {len(set_aside)} samples ({pairs})")


def qqdl_link(data):
    return "qqdl://" + base64.b64encode(data).decode("ascii")


def links_input(samples):
    return "".join(qqdl_link(s.data) + "\n" for s in samples).encode("ascii")


def output_for_links(command, name, samples):
    """The command's standard output for the samples' links; ends the script when it fails."""
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    result = subprocess.run(command, input=links_input(samples), capture_output=True, env=environment)
    if result.returncode != 0:
        sys.exit(f"{name} ended with status {result.returncode}:\n{result.stderr.decode(errors='replace')[-2000:]}")
    return result.stdout


def checked_count(texts, name, samples):
    if len(texts) != len(samples):
        sys.exit(f"{name} showed {len(texts)} texts for {len(samples)} links")
    return texts


def run_reader(command, samples):
    """The lines the command shows for the samples' links, one per sample."""
    name = " ".join(command)
    lines = output_for_links(command, name, samples).split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    texts = [line.removesuffix(b"\r").decode("utf-8", "surrogateescape") for line in lines]
    return checked_count(texts, name, samples)


def run_module(module_path, samples):
    """The texts the module's convertText shows for the samples' links."""
    command = ["node", "--input-type=module", "-e", MODULE_READER, os.path.abspath(module_path)]
    name = f"node with {module_path}"
    return checked_count(json.loads(output_for_links(command, name, samples)), name, samples)


def decodes_to(data, charset, text):
    try:
        return charset is not None and data.decode(charset) == text
    except (LookupError, UnicodeDecodeError):
        return False


def uchardet_charsets(samples):
    """uchardet's charset for each sample, one process per few thousand files."""
    charsets = []
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for index, sample in enumerate(samples):
            paths.append(os.path.join(folder, str(index)))
            with open(paths[-1], "wb") as file:
                file.write(sample.data)
        for start in range(0, len(paths), 2_000):
            chunk = paths[start : start + 2_000]
            output = subprocess.run(["uchardet", *chunk], capture_output=True, check=True, text=True).stdout
            names = [line.rpartition(": ")[2] for line in output.splitlines()]
            if len(names) != len(chunk):
                sys.exit(f"uchardet named {len(names)} charsets for {len(chunk)} files")
            charsets += names
    return charsets


def charset_normalizer_charset(data):
    import charset_normalizer

    best = charset_normalizer.from_bytes(data).best()
    return best.encoding if best else None


@dataclasses.dataclass
class Row:
    group: Group
    shown: list  # what the command showed, one text per sample
    uchardet: tuple  # (right, tried), on a subset
    normalizer: tuple  # (right, tried), on the same subset

    def right(self):
        return sum(shown == s.text for shown, s in zip(self.shown, self.group.samples))

    def meets_minimum(self):
        return self.right() * 100 >= self.group.minimum * len(self.group.samples)


def percent(right, total):
    """Rounded down, so that 19,999 of 20,000 does not read as 100%."""
    return f"{(10_000 * right // total) / 100:.2f}%" if total else "-"


def print_table(rows, reader_name, with_detectors):
    header = ["group", "words", "samples", "also valid as", "shown right", "", "minimum"]
    if with_detectors:
        header += ["uchardet right", "", "charset_normalizer right", ""]
    table = [header]
    for row in rows:
        group = row.group
        total = len(group.samples)
        cells = [
            group.name,
            str(group.word_count),
            str(total),
            f"{group.other_codec().upper()}: {group.count_valid_in_other_codec()}",
            str(row.right()),
            percent(row.right(), total),
            f"{group.minimum:g}%" + ("" if row.meets_minimum() else " MISSED"),
        ]
        if with_detectors:
            cells += [f"{row.uchardet[0]}/{row.uchardet[1]}", percent(*row.uchardet)]
            cells += [f"{row.normalizer[0]}/{row.normalizer[1]}", percent(*row.normalizer)]
        table.append(cells)
    widths = [max(len(line[i]) for line in table) for i in range(len(header))]
    print(f"Shown by: {reader_name}")
    for line in table:
        cells = [line[0].ljust(widths[0])] + [cell.rjust(width) for cell, width in zip(line[1:], widths[1:])]
        print("  ".join(cells).rstrip())
    print("words: in the word list; samples: those tested (a fixed random sample, less any set aside)")
    if with_detectors:
        print("uchardet and charset_normalizer: a fixed random subset of each group;")
        print("right when the charset they name decodes the bytes to the author's text")


def print_failures(row):
    wrong = [(s, shown) for s, shown in zip(row.group.samples, row.shown) if shown != s.text]
    spread = wrong[:: max(1, len(wrong) // FAILURES_SHOWN)][:FAILURES_SHOWN]
    print(f"\n{row.group.name}: {len(wrong)} shown wrong; {len(spread)} of them, spread over the words:")
    for sample, shown in spread:
        word_bytes = sample.word.encode(row.group.codec)
        print(f"  wrote {sample.text!r}, the word {word_bytes.hex(' ')}\n  shown {shown!r}")


def detector_counts(group, subset_size):
    subset = sample_of(group.samples, subset_size, "detectors:" + group.name)
    uchardet = sum(decodes_to(s.data, c, s.text) for s, c in zip(subset, uchardet_charsets(subset)))
    normalizer = sum(decodes_to(s.data, charset_normalizer_charset(s.data), s.text) for s in subset)
    return (uchardet, len(subset)), (normalizer, len(subset))


def measured_rows(groups, shown, detector_subset_size):
    rows = []
    for group in groups:
        shown_for_group, shown = shown[: len(group.samples)], shown[len(group.samples) :]
        no_detectors = detector_subset_size == 0
        counts = ((0, 0), (0, 0)) if no_detectors else detector_counts(group, detector_subset_size)
        rows.append(Row(group, shown_for_group, *counts))
    return rows


def check_harness(groups):
    """Runs reference readers whose right and wrong groups are known: 0 when each
    misses exactly the groups it should."""
    samples = [s for g in groups for s in g.samples]
    reader = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_reader.py")]
    utf8_groups = {g.name for g in groups if g.codec == "utf-8"}
    with tempfile.TemporaryDirectory() as folder:
        answers = os.path.join(folder, "answers.json")
        with open(answers, "w", encoding="utf-8") as file:
            json.dump({s.data.hex(): s.text for s in samples}, file)
        cases = [
            (reader + ["--answers", answers], set()),
            (reader + ["--prefer", "utf-8,gbk"], {"Chinese in GBK, also valid UTF-8"}),
            (reader + ["--prefer", "gbk,utf-8"], utf8_groups),
        ]
        wrong_cases = 0
        for command, should_miss in cases:
            rows = measured_rows(groups, run_reader(command, samples), 0)
            print_table(rows, " ".join(command), False)
            missed = {row.group.name for row in rows if not row.meets_minimum()}
            if missed != should_miss:
                print(f"SELF-CHECK FAILED: missed {sorted(missed)}, should miss {sorted(should_miss)}")
                wrong_cases += 1
            print()
    return 1 if wrong_cases else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add = parser.add_argument
    add("--module", metavar="LINKCONV_JS", help="show the links with the npm module's convertText in Node")
    add("--all-words", action="store_true", help="every word of every list, not a sample (minutes)")
    add("--no-detectors", action="store_true", help="leave out uchardet and charset_normalizer")
    add("--self-check", action="store_true", help="check this script on reference readers of known accuracy")
    add("command", nargs="*", help="command that reads links on stdin and writes one text per line")
    options = parser.parse_args()
    if options.self_check + bool(options.module) + bool(options.command) != 1:
        parser.error("give one of --self-check, --module or a command after --")

    groups, set_aside = build_groups(None if options.all_words else SAMPLED_WORDS_PER_GROUP)
    print_set_aside(set_aside)
    if options.self_check:
        return check_harness(groups)
    all_samples = [s for g in groups for s in g.samples]
    if options.module:
        reader_name = f"convertText of {options.module}"
        shown = run_module(options.module, all_samples)
    else:
        reader_name = " ".join(options.command)
        shown = run_reader(options.command, all_samples)

    detector_subset_size = None if options.all_words else DETECTOR_SAMPLES_PER_GROUP
    if options.no_detectors:
        detector_subset_size = 0
    rows = measured_rows(groups, shown, detector_subset_size)
    print_table(rows, reader_name, detector_subset_size != 0)
    missed = [row for row in rows if not row.meets_minimum()]
    for row in missed:
        print_failures(row)
    if missed:
        print(f"\n{len(missed)} of {len(rows)} groups below their minimum")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
