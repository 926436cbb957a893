#!/usr/bin/env bash
# Every message of linkconv's source has a translation in each catalogue:
# xgettext lists the messages (the texts given to Translated), and msgcmp
# fails on one that a catalogue lacks or leaves empty or fuzzy, and on one
# that the source no longer has. msgfmt --check then holds each translation
# to its message's printf directives.
#   tests/cli/messages_translated.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
xgettext --language=C++ --keyword=Translated --from-code=UTF-8 -o "$work/linkconv.pot" \
  cli/*.cpp cli/*/*.cpp
messages=$(grep -c '^msgid ' "$work/linkconv.pot")
[ "$messages" -gt 20 ] || { echo "FAIL: only $messages messages found in cli/"; exit 1; }
failed=0
for po in po/*.po; do
  if ! msgcmp "$po" "$work/linkconv.pot" 2>"$work/msgcmp.txt" || [ -s "$work/msgcmp.txt" ]; then
    echo "FAIL: $po does not translate every message of the source, or keeps one it no longer has:"
    cat "$work/msgcmp.txt"
    failed=1
  fi
  if ! msgfmt --check -o /dev/null "$po"; then
    echo "FAIL: msgfmt --check $po"
    failed=1
  fi
done
echo "messages_translated: $messages messages, $(ls po/*.po | wc -l) catalogue(s)"
exit "$failed"
