#!/usr/bin/env bash
# Installs a Linux build into a throw-away PREFIX (below a DESTDIR, so that
# whatever lands outside PREFIX shows) and uses what was installed: linkconv
# runs, man finds and renders its page without a warning, and bash-completion
# loads the completion from where it looks for it.
#   tests/dist/install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
# shellcheck source=tests/dist/checks.sh
source "$(dirname "$0")/checks.sh"

prefix=/opt/linkconv-install-test
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$root$prefix

# Every file, with its mode; anything outside PREFIX is listed as it is.
expected="bin/linkconv 755
share/applications/linkconv-open.desktop 644
share/bash-completion/completions/linkconv 644
share/doc/linkconv/LICENSE 644
share/locale/zh_CN/LC_MESSAGES/linkconv.mo 644
share/man/man1/linkconv.1 644
share/man/zh_CN/man1/linkconv.1 644"
actual=$(cd "$root" && find . ! -type d -printf '%P %m\n' | sed "s|^${prefix#/}/||" | sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the list (< expected, > installed):
$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]')"

version=$(sed -n 's/^#define LINKCONV_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version.h")
[ "$("$installed/bin/linkconv" --version)" = "linkconv $version" ] || fail "installed linkconv --version"
# coreutils' base64 is the oracle of the link.
address=http://server/file.zip
link="thunder://$(printf 'AA%sZZ' "$address" | base64 -w0)"
[ "$("$installed/bin/linkconv" -t thunder "$address")" = "$link" ] || fail "installed linkconv does not give $link"

export LC_ALL=C.UTF-8 MANWIDTH=80
page=$(MANPATH=$installed/share/man man -w linkconv 2>&1) || true
[ "$page" = "$installed/share/man/man1/linkconv.1" ] || fail "man -w linkconv finds '$page'"
if man --warnings -E UTF-8 -l "$installed/share/man/man1/linkconv.1" >"$work/page.txt" 2>"$work/warnings.txt"; then
  [ ! -s "$work/warnings.txt" ] || fail "man -l warns: $(cat "$work/warnings.txt")"
  grep -q "^NAME" "$work/page.txt" || fail "man -l renders no NAME section"
else
  fail "man -l fails: $(cat "$work/warnings.txt")"
fi

# Under a Chinese locale the installed linkconv speaks Chinese, from the
# catalogue installed beside it, and man shows the Chinese page.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null || [ -d "$work/locale/zh_CN.UTF-8" ]
chinese() { env -u LC_ALL -u LANGUAGE LOCPATH="$work/locale" LANG=zh_CN.UTF-8 "$@"; }
message=$(chinese "$installed/bin/linkconv" -t nope 2>&1 | head -1) || true
[ "$message" = "linkconv: 未知的形式 'nope'" ] || fail "installed linkconv under LANG=zh_CN.UTF-8 says '$message'"
page=$(chinese env MANPATH="$installed/share/man" man -w linkconv 2>&1) || true
[ "$page" = "$installed/share/man/zh_CN/man1/linkconv.1" ] || fail "man -w linkconv under LANG=zh_CN.UTF-8 finds '$page'"
if chinese man --warnings -E UTF-8 -l "$installed/share/man/zh_CN/man1/linkconv.1" >"$work/page.txt" 2>"$work/warnings.txt"; then
  [ ! -s "$work/warnings.txt" ] || fail "man -l warns on the Chinese page: $(cat "$work/warnings.txt")"
  grep -q "^名称" "$work/page.txt" || fail "man -l renders no 名称 (NAME) section of the Chinese page"
else
  fail "man -l fails on the Chinese page: $(cat "$work/warnings.txt")"
fi

# bash-completion loads a command's completion on first use, from
# share/bash-completion/completions of each XDG_DATA_DIRS folder.
complete_to() {
  XDG_DATA_DIRS=$installed/share bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion linkconv && complete -p linkconv || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    $(complete -p linkconv | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$@"
}
forms=$(printf '%s\n' all aria2 flashget original qqdl thunder url)
expected="complete -F _linkconv linkconv
$forms"
for words in "linkconv --to =" "linkconv --to=" "linkconv -t ''"; do
  eval "set -- $words"
  actual=$(complete_to "$@" 2>&1 | sed 's/^--to=//') || true
  [ "$actual" = "$expected" ] || fail "completion of '$words' offers:
$actual"
done

finish install_test
