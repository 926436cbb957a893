#!/usr/bin/env bash
# make uninstall against make install (packaging/install.sh, which both run),
# in throw-away prefixes that hold files and folders of their own: uninstall
# removes what install put there, files and the folders it made, and leaves
# the rest as it was, also after two installs, below a DESTDIR, and where a
# folder that install made has gained a file of the user's. Uninstall under
# one prefix leaves an install under another as it was, and where a prefix
# holds no record of an install, it removes nothing and fails.
#   tests/dist/uninstall_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
script=$(realpath "$(dirname "$0")/../../packaging/install.sh")
# shellcheck source=tests/dist/checks.sh
source "$(dirname "$0")/checks.sh"

# Every file and folder below $1, with its type and mode.
tree() { (cd "$1" && find . -printf '%y %m %P\n' | sort); }

installed="bin/linkconv
share/applications/linkconv-open.desktop
share/bash-completion/completions/linkconv
share/doc/linkconv/LICENSE
share/locale/zh_CN/LC_MESSAGES/linkconv.mo
share/man/man1/linkconv.1
share/man/zh_CN/man1/linkconv.1"

# NAME DESTDIR PREFIX INSTALLS [USER_FILE]: installs INSTALLS times, checks
# the files are there, puts USER_FILE below PREFIX, uninstalls, checks
# USER_FILE is left, then compares the folder above PREFIX, USER_FILE and its
# folders taken away, with how it was.
round() {
  local name=$1 destdir=$2 prefix=$3 installs=$4 user_file=${5-} top=$work/$1 i
  local record=$destdir$prefix/share/linkconv/installed-files.txt
  local before
  before=$(tree "$top")
  for ((i = 0; i < installs; i++)); do
    DESTDIR=$destdir bash "$script" install "$build" "$prefix" >/dev/null || fail "$name: install fails"
  done
  while IFS= read -r file; do
    [ -f "$destdir$prefix/$file" ] || fail "$name: install did not put $file in place"
  done <<<"$installed"
  [ -z "$user_file" ] || touch "$destdir$prefix/$user_file"
  DESTDIR=$destdir bash "$script" uninstall "$prefix" >/dev/null || fail "$name: uninstall fails"
  [ ! -e "$record" ] || fail "$name: the record is left after uninstall"
  if [ -n "$user_file" ]; then
    if [ -f "$destdir$prefix/$user_file" ]; then
      local path=$destdir$prefix/$user_file
      rm "$path"
      path=${path#"$top"/}
      (cd "$top" && rmdir -p "${path%/*}" 2>/dev/null) || true
    else
      fail "$name: uninstall removed $user_file, a file of the user's"
    fi
  fi
  local after
  after=$(tree "$top")
  [ "$after" = "$before" ] || fail "$name: uninstall leaves the prefix changed (< before, > after):
$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
}

# A prefix that exists, with folders install uses (an empty one too) and
# files of its own.
for name in existing twice; do
  mkdir -p "$work/$name/prefix/bin" "$work/$name/prefix/share/doc/other" "$work/$name/prefix/share/man/man1"
  echo notes >"$work/$name/prefix/share/doc/other/notes.txt"
  echo tool >"$work/$name/prefix/bin/other-tool"
  chmod 700 "$work/$name/prefix/share"
done
round existing "" "$work/existing/prefix" 1
round twice "" "$work/twice/prefix" 2
# A prefix that install makes, folders and all, below a folder that exists.
mkdir -p "$work/new"
echo keep >"$work/new/unrelated.txt"
round new "" "$work/new/a/prefix" 1
# Below a DESTDIR that holds a file of its own.
mkdir -p "$work/staged/root/usr"
echo keep >"$work/staged/root/usr/unrelated.txt"
round staged "$work/staged/root" /usr/local 1
# A file of the user's in a folder that install made keeps that folder.
mkdir -p "$work/user"
round user "" "$work/user/prefix" 1 share/bash-completion/completions/other
# Another program's catalogue beside linkconv's, as in every share/locale.
mkdir -p "$work/catalogue"
round catalogue "" "$work/catalogue/prefix" 1 share/locale/zh_CN/LC_MESSAGES/other.mo

# Two installs under two prefixes: uninstall under one leaves the other whole,
# and its own uninstall then removes it.
mkdir -p "$work/two"
empty=$(tree "$work/two")
bash "$script" install "$build" "$work/two/a" >/dev/null || fail "two prefixes: install under a fails"
bash "$script" install "$build" "$work/two/b" >/dev/null || fail "two prefixes: install under b fails"
with_b=$(tree "$work/two/b")
bash "$script" uninstall "$work/two/a" >/dev/null || fail "two prefixes: uninstall under a fails"
[ ! -e "$work/two/a" ] || fail "two prefixes: uninstall under a leaves $(cd "$work/two/a" && find . ! -type d)"
[ "$(tree "$work/two/b")" = "$with_b" ] || fail "two prefixes: uninstall under a changed b (< before, > after):
$(diff <(echo "$with_b") <(tree "$work/two/b") | grep '^[<>]')"
bash "$script" uninstall "$work/two/b/" >/dev/null || fail "two prefixes: uninstall under b/ fails"
[ "$(tree "$work/two")" = "$empty" ] || fail "two prefixes: uninstall under b leaves $(cd "$work/two" && find .)"

# No record under the prefix (an install of long ago, or another tool's
# files): uninstall removes nothing, says why, and fails.
mkdir -p "$work/unknown/prefix/bin"
echo tool >"$work/unknown/prefix/bin/linkconv"
if message=$(bash "$script" uninstall "$work/unknown/prefix" 2>&1 >/dev/null); then
  fail "no record: uninstall succeeds"
fi
[[ $message == *"no record"* ]] || fail "no record: uninstall says '$message'"
[ -f "$work/unknown/prefix/bin/linkconv" ] || fail "no record: uninstall removed bin/linkconv"

finish uninstall_test
