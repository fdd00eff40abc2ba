#!/usr/bin/env bash
# Tests of the Debian package (`make deb`), run by CTest:
#
#   install_deb_test.sh make-deb  BUILD  builds BUILD/pellarund_<version>_<arch>.deb
#   install_deb_test.sh contents  BUILD  its files, their modes, a stripped program
#   install_deb_test.sh control   BUILD  its control fields and declared libraries
#   install_deb_test.sh lintian   BUILD  lintian finds no error
#   install_deb_test.sh fresh-root BUILD installed into a fresh Debian: the
#                                        program runs, and dpkg -r removes it all
#
# The fresh root is a minimal Debian of the build machine's release with the
# libraries the package declares, made by mmdebstrap from Debian's mirror and
# kept under BUILD/deb-root between runs: later runs need no network. It
# needs root (chroot); run as another user it is skipped.
set -euo pipefail

step=$1 build=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/..")
program=$build/pellarund
skipped=77

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version() {
  "$program" --version | sed -n 's/^pellarund //p'
}

package_file() {
  echo "$build/pellarund_$(version)_$(dpkg --print-architecture).deb"
}

step_make_deb() {
  rm -f "$build"/pellarund_*.deb
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make --no-print-directory -C "$source_dir" BUILD_DIR="$build" deb \
    >"$build/make-deb.log" 2>&1 || { cat "$build/make-deb.log"; fail "make deb"; }
  [[ -f $(package_file) ]] || fail "make deb made $(ls "$build"/*.deb 2>/dev/null) instead of $(package_file)"
}

# The files the package must hold, below /usr, with their modes: what
# `make install` installs (the manual page compressed, the zsh completion
# where Debian's zsh looks) and the package's copyright and changelog.
expected_files() {
  echo "bin/pellarund 755"
  echo "share/man/man1/pellarund.1.gz 644"
  echo "share/bash-completion/completions/pellarund 644"
  echo "share/zsh/vendor-completions/_pellarund 644"
  echo "share/fish/vendor_completions.d/pellarund.fish 644"
  echo "share/doc/pellarund/copyright 644"
  echo "share/doc/pellarund/changelog.gz 644"
  local f
  for f in "$source_dir"/data/*.desktop; do
    echo "share/applications/${f##*/} 644"
  done
  (cd "$source_dir/data" && find icons -type f \( -name '*.png' -o -name '*.svg' \) -printf 'share/%p 644\n')
}

# dpkg-deb's mode column (-rwxr-xr-x) as octal.
octal_mode() {
  local bits=${1:1} value=0 i
  for ((i = 0; i < 9; i++)); do
    value=$((value * 2))
    [[ ${bits:i:1} != - ]] && value=$((value + 1))
  done
  printf '%o' $value
}

step_contents() {
  local deb listing actual mode owner size date time path
  deb=$(package_file)
  listing=$(dpkg-deb -c "$deb")
  actual=$(while read -r mode owner size date time path; do
    [[ $mode == d* ]] && continue
    echo "${path#./usr/} $(octal_mode "$mode")"
  done <<<"$listing" | LC_ALL=C sort)
  diff <(expected_files | LC_ALL=C sort) <(echo "$actual") || fail "the package's files differ (< expected, > packed)"
  local odd
  odd=$(awk '$2 != "root/root" || $6 !~ /^\.\/usr\// || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing")
  [[ -z $odd ]] || fail "entries not root's, outside /usr, or folders not 755: $odd"

  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  [[ -z $(readelf -S "$unpacked/usr/bin/pellarund" | grep -E '\.(symtab|debug_info)') ]] ||
    fail "the packed program is not stripped"
  [[ $("$unpacked/usr/bin/pellarund" --version) == $("$program" --version) ]] || fail "the packed program does not run"
  zcat "$unpacked/usr/share/man/man1/pellarund.1.gz" | grep -q '^\.TH ' || fail "the packed manual page is not one"
  [[ $(zcat "$unpacked/usr/share/doc/pellarund/changelog.gz" | sed -n '1s/^pellarund (\([^)]*\)).*/\1/p') == $(version) ]] ||
    fail "the changelog's latest entry is not version $(version)"
}

# The packages that hold the libraries the program links, as names (one
# dpkg -S for all: each reads the whole package database).
linked_packages() {
  local lib path
  local -a paths=()
  for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib { print $3 }')
    [[ -n $path ]] || fail "ldd does not find $lib"
    paths+=("$path" "$(realpath "$path")")
  done
  # Merged /usr: dpkg knows each library by one of its two names.
  local owners
  owners=$(dpkg -S "${paths[@]}" 2>/dev/null) || true
  local i
  for ((i = 0; i < ${#paths[@]}; i += 2)); do
    awk -v a="${paths[i]}" -v b="${paths[i + 1]}" '$NF == a || $NF == b { found = 1 } END { exit !found }' \
      <<<"$owners" || fail "${paths[i]} is from no package"
  done
  sed 's/[:,].*//' <<<"$owners" | sort -u
}

# The package names of a relation field (alternatives and versions dropped).
names_of() {
  tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/:any//; s/ //g; /^$/d' | sort -u
}

step_control() {
  local deb field
  deb=$(package_file)
  local -a cases=(
    "Package|pellarund"
    "Version|$(version)"
    "Architecture|$(dpkg --print-architecture)"
    "Section|utils"
    "Priority|optional"
  )
  local case
  for case in "${cases[@]}"; do
    field=$(dpkg-deb -f "$deb" "${case%%|*}")
    [[ $field == "${case#*|}" ]] || fail "${case%%|*} is '$field', not '${case#*|}'"
  done
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"
  [[ $(dpkg-deb -f "$deb" Description | wc -l) -gt 2 ]] || fail "no long Description"

  # Every library the program links is declared; the window's libraries,
  # opened at run time, are recommended, never required.
  local depends recommends missing
  depends=$(names_of "$(dpkg-deb -f "$deb" Depends)")
  recommends=$(names_of "$(dpkg-deb -f "$deb" Recommends)")
  missing=$(comm -23 <(linked_packages) <(echo "$depends"))
  [[ -z $missing ]] || fail "Depends lacks the linked libraries' packages: $missing"
  for field in libgtk-3-0 libwebkit2gtk-4.1-0; do
    grep -qx "$field" <<<"$recommends" || fail "Recommends lacks $field"
    ! grep -qx "$field" <<<"$depends" || fail "Depends requires $field, which the program only opens"
  done
}

step_lintian() {
  local report
  report=$(lintian --fail-on error --tag-display-limit 0 "$(package_file)" 2>&1) ||
    fail "lintian: $report"
  grep '^E:' <<<"$report" && fail "lintian reports errors"
  return 0
}

# Runs a command in ROOT as in a booted system: its own /proc, and the
# mounts gone with the command.
in_root() {
  local root=$1
  shift
  unshare --mount --pid --fork --mount-proc="$root/proc" chroot "$root" /usr/bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# A minimal Debian of this machine's release (its Essential packages) with
# the libraries the package declares and nothing else, made by mmdebstrap
# from Debian's mirror; made again only when the declared libraries change.
fresh_root() {
  local root=$1 suite depends
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  depends=$(dpkg-deb -f "$(package_file)" Depends)
  [[ $(cat "$root.made" 2>/dev/null) == "$suite: $depends" ]] && return 0
  rm -rf "$root" "$root.made"
  mkdir -p "$(dirname "$root")"
  echo "mmdebstrap $suite into $root" >&2
  mmdebstrap --quiet --mode=root --variant=essential --include="$(sed 's/([^)]*)//g; s/ //g' <<<"$depends")" \
    "$suite" "$root" http://deb.debian.org/debian >"$root.log" 2>&1 || { tail -n 20 "$root.log"; fail "mmdebstrap $suite"; }
  echo "$suite: $depends" >"$root.made"
}

# Every path of ROOT but the package manager's own state and scratch.
root_snapshot() {
  (cd "$1" && find . -xdev -mindepth 1 \( -path ./proc -o -path ./tmp -o -path ./var/lib/dpkg -o -path ./var/log \
    -o -path ./var/cache -o -path ./var/lib/apt \) -prune -o -printf '%P %y %m %s\n' | LC_ALL=C sort)
}

step_fresh_root() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing into a fresh root needs root (chroot)"
    exit $skipped
  fi
  root=$build/deb-root/root
  fresh_root "$root"
  cp "$(package_file)" "$root/tmp/pellarund.deb"
  trap 'rm -rf "$root/tmp/pellarund.deb" "$root/tmp/home"' EXIT

  local before
  before=$(root_snapshot "$root")
  # Nothing but what the package declares is there: dpkg -i needs no more.
  in_root "$root" dpkg -i /tmp/pellarund.deb >"$build/deb-root/dpkg-i.log" 2>&1 ||
    { cat "$build/deb-root/dpkg-i.log"; fail "dpkg -i in the fresh root"; }

  [[ $(in_root "$root" pellarund --version) == "pellarund $(version)" ]] || fail "pellarund --version in the fresh root"
  # A home with an npm cache: the scan finds it.
  mkdir -p "$root/tmp/home/.npm/_cacache/index-v5"
  head -c 20000000 /dev/zero >"$root/tmp/home/.npm/_cacache/index-v5/entry"
  local report
  report=$(in_root "$root" sh -c 'cd /tmp/home && HOME=/tmp/home pellarund scan 2>/dev/null') ||
    fail "pellarund scan in the fresh root"
  grep -q '/tmp/home/.npm/_cacache' <<<"$report" || fail "the scan in the fresh root missed the npm cache: $report"

  in_root "$root" dpkg -r pellarund >/dev/null || fail "dpkg -r in the fresh root"
  rm -rf "$root/tmp/home"
  diff <(echo "$before") <(root_snapshot "$root") || fail "dpkg -r left the root different (< before dpkg -i, > now)"
}

case $step in
  make-deb) step_make_deb ;;
  contents) step_contents ;;
  control) step_control ;;
  lintian) step_lintian ;;
  fresh-root) step_fresh_root ;;
  *) fail "unknown step $step" ;;
esac
