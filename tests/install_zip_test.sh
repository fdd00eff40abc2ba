#!/usr/bin/env bash
# Test of the Windows download (`make windows-zip`), run by the Windows
# build's CTest after the program is built:
#
#   install_zip_test.sh WIN_BUILD   packs the zip; checks its entries, its text
#                                   files' line ends, and that the packed
#                                   program runs (under wine)
set -euo pipefail

build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/..")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -DWIN_DIR="$build" -P "$source_dir/cmake/windows_zip.cmake" >"$build/windows-zip.log" 2>&1 ||
  { cat "$build/windows-zip.log"; fail "windows_zip.cmake"; }
zip=$(compgen -G "$build/pellarund-*-windows-x64.zip") || fail "no pellarund-*-windows-x64.zip in $build"
name=$(basename "$zip" .zip)

expected="$name/ $name/LICENSE.txt $name/README.txt $name/pellarund.exe"
if [[ -f $build/pellarund.com ]]; then expected+=" $name/pellarund.com"; fi
actual=$(cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[[ $actual == "$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort | tr '\n' ' ')" ]] ||
  fail "the zip holds: $actual; expected: $expected"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
for text in LICENSE.txt README.txt; do
  [[ -z $(grep -v $'\r$' "$unpacked/$name/$text") ]] || fail "$text has lines without Windows line ends"
done
version=${name#pellarund-}
version=${version%-windows-x64}
[[ $(head -n1 "$unpacked/$name/README.txt") == "pellarund $version "* ]] ||
  fail "the read-me's first line does not name version $version: $(head -n1 "$unpacked/$name/README.txt")"

printed=$("$source_dir/cmake/wine-run" "$unpacked/$name/pellarund.exe" --version | tr -d '\r')
[[ $printed == "pellarund $version" ]] || fail "the packed program printed '$printed'"
