#!/usr/bin/python3
"""Readers of qqdl:// links whose accuracy is known, for reading_accuracy.py --self-check.

    reference_reader.py --prefer utf-8,gbk     the first codec that decodes the bytes
    reference_reader.py --answers FILE         the text FILE (JSON, hex bytes to text) gives

Reads links one per line on standard input and writes one text per line in
UTF-8; bytes no codec decodes are written as they are.
"""

import argparse
import base64
import json
import sys


def decoded_by_first(codecs, data):
    for codec in codecs:
        try:
            return data.decode(codec)
        except UnicodeDecodeError:
            pass
    return data.decode("utf-8", "surrogateescape")


def main():
    parser = argparse.ArgumentParser()
    choice = parser.add_mutually_exclusive_group(required=True)
    choice.add_argument("--prefer", metavar="CODEC,CODEC")
    choice.add_argument("--answers", metavar="FILE")
    options = parser.parse_args()
    if options.answers:
        with open(options.answers, encoding="utf-8") as file:
            answers = json.load(file)
        show = lambda data: answers[data.hex()]
    else:
        show = lambda data: decoded_by_first(options.prefer.split(","), data)

    texts = []
    for line in sys.stdin.buffer:
        link = line.rstrip(b"\n")
        if not link.startswith(b"qqdl://"):
            sys.exit(f"not a qqdl link: {link!r}")
        texts.append(show(base64.b64decode(link[len(b"qqdl://") :], validate=True)))
    sys.stdout.buffer.write("".join(text + "\n" for text in texts).encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
