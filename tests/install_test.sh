#!/usr/bin/env bash
# Tests of `make install` and `make uninstall`, run by CTest in this order:
#
#   install_test.sh make-install    BUILD WORK  install into WORK/opt (PREFIX),
#                                               then into WORK/root (DESTDIR)
#   install_test.sh files           BUILD WORK  the files, their modes, the records
#   install_test.sh manual          BUILD WORK  the manual page
#   install_test.sh completion-SHELL BUILD WORK bash, zsh, fish completion
#   install_test.sh make-uninstall  BUILD WORK  removes exactly what each install wrote
#
# WORK/root stands for the machine: it already holds a folder and a file of
# another program, which uninstall must leave alone.
set -euo pipefail

step=$1 build=$(realpath "$2") work=$3
source_dir=$(realpath "$(dirname "$0")/..")
root=$work/root
prefix=$root/usr/local
opt=$work/opt
program=$build/pellarund

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every path below DIR with its type and mode, one per line, sorted.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m\n' | LC_ALL=C sort)
}

# Runs a make target of the source tree on this build, as a user would.
run_make() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make --no-print-directory -C "$source_dir" BUILD_DIR="$build" "$@"
}

# The build's record of the install into DESTINATION (DESTDIR and prefix).
record_of() {
  local key=${1//%/%25}
  echo "$build/install-records/${key//\//%2F}.txt"
}

# The files the install must write, relative to the prefix, with their modes.
expected_files() {
  echo "bin/pellarund 755"
  echo "share/man/man1/pellarund.1 644"
  echo "share/bash-completion/completions/pellarund 644"
  echo "share/zsh/site-functions/_pellarund 644"
  echo "share/fish/vendor_completions.d/pellarund.fish 644"
  local f
  for f in "$source_dir"/data/*.desktop; do
    [[ -e $f ]] && echo "share/applications/${f##*/} 644"
  done
  if [[ -d $source_dir/data/icons ]]; then
    (cd "$source_dir/data" && find icons -type f \( -name '*.png' -o -name '*.svg' \) -printf 'share/%p 644\n')
  fi
}

# The commands of the usage text, plus help.
commands() {
  "$program" help | sed -n 's/^  pellarund \([a-z]*\).*/\1/p'
  echo help
}

# The flags of a command as its own flag listing names them, as --name.
flags_of() {
  "$program" "$1" -h 2>&1 >/dev/null | sed -n 's/^  -\([a-z-]*\).*/--\1/p'
}

step_make_install() {
  rm -rf "$work" "$(record_of "$prefix")" "$(record_of "$opt")"
  mkdir -p "$root/usr/local/bin" "$root/usr/local/share/man"
  echo '#!/bin/sh' >"$root/usr/local/bin/other-tool"
  snapshot "$root" >"$work/before"
  snapshot "$work" >"$work/before-opt"
  run_make install PREFIX="$opt" >"$work/make-install.log" 2>&1 ||
    { cat "$work/make-install.log"; fail "make install PREFIX=$opt"; }
  # A strict umask must not leave installed files unreadable to others.
  (umask 077 && run_make install DESTDIR="$root") >"$work/make-install.log" 2>&1 ||
    { cat "$work/make-install.log"; fail "make install DESTDIR=$root"; }
  [[ -s $(record_of "$prefix") ]] || fail "make install DESTDIR=$root kept no record"
  [[ -s $(record_of "$opt") ]] || fail "make install PREFIX=$opt kept no record once another install followed"
}

step_files() {
  local expected actual
  expected=$(expected_files | LC_ALL=C sort)
  actual=$(cd "$prefix" && find . \( -type f -o -type l \) ! -path ./bin/other-tool -printf '%P %m\n' | LC_ALL=C sort)
  diff <(echo "$expected") <(echo "$actual") || fail "installed files differ (< expected, > installed)"

  local folders
  folders=$(find "$root" -type d ! -perm 755 -printf '%P %m\n')
  [[ -z $folders ]] || fail "folders not 755: $folders"

  # Each record names every new file and folder of its install, and nothing else.
  local recorded created
  recorded=$(sed 's|^/||' "$(record_of "$prefix")" | LC_ALL=C sort)
  created=$(comm -13 <(cut -d' ' -f1 "$work/before") <(snapshot "$root" | cut -d' ' -f1))
  diff <(echo "$created") <(echo "$recorded") || fail "the record of $root differs from what was installed"
  recorded=$(sed "s|^$work/||" "$(record_of "$opt")" | LC_ALL=C sort)
  created=$(comm -13 <(cut -d' ' -f1 "$work/before-opt") <(snapshot "$work" | cut -d' ' -f1) | grep '^opt')
  diff <(echo "$created") <(echo "$recorded") || fail "the record of $opt differs from what was installed"

  [[ $("$prefix/bin/pellarund" version) == $("$program" version) ]] || fail "installed program does not run"

  local entry
  for entry in "$prefix"/share/applications/*.desktop; do
    [[ -e $entry ]] || continue
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | head -n1)
    icon=$(sed -n 's/^Icon=//p' "$entry" | head -n1)
    [[ -x $prefix/bin/$exec ]] || fail "${entry##*/}: Exec names $exec, which is not installed"
    compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
      fail "${entry##*/}: Icon names $icon, which is not installed"
    if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
  done
}

step_manual() {
  local page=$prefix/share/man/man1/pellarund.1
  # man finds the page from the program's place on PATH, as after a real install.
  local found
  found=$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w pellarund)
  [[ $found == "$page" ]] || fail "man -w pellarund gives '$found', not $page"

  local text warnings
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
  warnings=$(cat "$work/man-warnings")
  [[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
  warnings=$(groff -ww -z -man "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff warns: $warnings"

  # Each command, and each flag its own listing names, has an entry of its own.
  local command flag
  for command in $(commands); do
    grep -qE "^ {7}$command( |$)" <<<"$text" || fail "the manual page has no entry for the command $command"
    for flag in $(flags_of "$command"); do
      grep -qE -- "^ {11}$flag( |$)" <<<"$text" || fail "the manual page has no entry for $command $flag"
    done
  done
}

# A home with an npm cache and a project's node_modules, both moved to the
# quarantine by the installed program. Prints the ids clean reported.
make_quarantine() {
  local home=$1/home
  mkdir -p "$home/.npm/_cacache/index-v5" "$home/code/web/node_modules/left-pad"
  echo 'cache entry' >"$home/.npm/_cacache/index-v5/entry"
  echo '{}' >"$home/code/web/package-lock.json"
  echo 'module.exports = 1;' >"$home/code/web/node_modules/left-pad/index.js"
  (cd "$home" && pellarund scan >/dev/null 2>&1) || fail "scan of the fixture"
  (cd "$home" && pellarund clean --yes "$home/.npm/_cacache" "$home/code/web/node_modules") |
    sed -n 's/.*(restore: pellarund restore \(.*\))$/\1/p'
}

# The words a shell completes for each line given, as "= LINE" followed by
# the words (trailing "/" of folders dropped), sorted.
complete_bash() {
  XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion pellarund || { echo "bash-completion found no pellarund completion" >&2; exit 3; }
    spec=$(complete -p pellarund) function=${spec#*-F } function=${function%% *}
    for line; do
      read -ra COMP_WORDS <<<"$line"
      [[ $line == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
      COMPREPLY=()
      "$function" pellarund "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "= $line"
      printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d; s|/$||" | LC_ALL=C sort -u
    done' bash "$@"
}

complete_zsh() {
  "$source_dir/tests/install_zsh_complete.zsh" "$prefix/share/zsh/site-functions" "$@" | sed 's|/$||'
}

complete_fish() {
  XDG_DATA_DIRS=$prefix/share fish -c '
    for line in $argv
      echo "= $line"
      complete -C "$line" | string replace -r "\t.*" "" | string replace -r "/\$" "" | env LC_ALL=C sort -u
    end' "$@"
}

step_completion() {
  local shell=$1
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
  export PATH=$prefix/bin:/usr/bin:/bin
  mkdir -p "$HOME"
  local ids
  mapfile -t ids < <(make_quarantine "$scratch")
  [[ ${#ids[@]} == 2 ]] || fail "the fixture put ${#ids[@]} items in quarantine, not 2"
  local npm_id
  npm_id=$(printf '%s\n' "${ids[@]}" | grep '^npm-cache-')
  # One cleanable item left in the last scan, for clean's own completion;
  # the two moved ones are gone from disk and are not offered.
  mkdir -p "$HOME/code/api/node_modules/dep"
  echo '{}' >"$HOME/code/api/package-lock.json"
  echo 'module.exports = 2;' >"$HOME/code/api/node_modules/dep/index.js"
  (cd "$HOME" && pellarund scan >/dev/null 2>&1) || fail "second scan of the fixture"

  # Line, then the words it must complete to (none: nothing).
  local -a cases=(
    "pellarund |$(commands)"
    "pellarund pu|purge"
    "pellarund scan --a|--all --all-drives"
    "pellarund scan --root c|code"
    "pellarund scan --root code --j|--json"
    "pellarund scan --e|--exclude"
    "pellarund scan --exclude c|code"
    "pellarund scan --older-than |30d 90d 12w 6m"
    "pellarund clean c|code/api/node_modules"
    "pellarund clean $HOME/code/a|$HOME/code/api/node_modules"
    "pellarund clean x|"
    "pellarund clean code --|"
    "pellarund clean --id |node-modules"
    "pellarund clean --id node-modules --m|--min-size"
    "pellarund clean --min-size |10MB 100MB 1GB"
    "pellarund restore |${ids[*]}"
    "pellarund restore npm|$npm_id"
    "pellarund quarantine |"
  )
  local command
  for command in scan clean purge catalog ui; do
    cases+=("pellarund $command --|$(flags_of "$command")")
  done

  local -a lines=()
  local expected="" case words
  for case in "${cases[@]}"; do
    lines+=("${case%%|*}")
    expected+="= ${case%%|*}"$'\n'
    words=$(tr ' ' '\n' <<<"${case#*|}" | sed '/^$/d' | LC_ALL=C sort -u)
    [[ -n $words ]] && expected+="$words"$'\n'
  done

  local actual
  actual=$(cd "$HOME" && "complete_$shell" "${lines[@]}") || fail "$shell could not complete"
  diff <(printf '%s' "$expected") <(echo "$actual") || fail "$shell completes differently (< expected, > $shell)"
}

step_make_uninstall() {
  run_make uninstall DESTDIR="$root" >"$work/make-uninstall.log" 2>&1 ||
    { cat "$work/make-uninstall.log"; fail "make uninstall DESTDIR=$root"; }
  diff "$work/before" <(snapshot "$root") || fail "make uninstall left the root different (< before install, > now)"
  [[ ! -e $(record_of "$prefix") ]] || fail "make uninstall kept the record of $root"

  run_make uninstall PREFIX="$opt" >"$work/make-uninstall.log" 2>&1 ||
    { cat "$work/make-uninstall.log"; fail "make uninstall PREFIX=$opt"; }
  [[ ! -e $opt ]] || fail "make uninstall PREFIX=$opt left $(find "$opt" | head -n3)"
  [[ ! -e $(record_of "$opt") ]] || fail "make uninstall kept the record of $opt"

  # Nothing left to remove: it says so, and succeeds.
  run_make uninstall DESTDIR="$root" >"$work/make-uninstall.log" 2>&1 ||
    { cat "$work/make-uninstall.log"; fail "a second make uninstall DESTDIR=$root"; }
  grep -q "Nothing to uninstall from $prefix" "$work/make-uninstall.log" ||
    fail "a second make uninstall does not say there is nothing to remove: $(cat "$work/make-uninstall.log")"
  diff "$work/before" <(snapshot "$root") || fail "a second make uninstall changed the root"
  rm -rf "$work"
}

case $step in
  make-install) step_make_install ;;
  files) step_files ;;
  manual) step_manual ;;
  completion-bash | completion-zsh | completion-fish) step_completion "${step#completion-}" ;;
  make-uninstall) step_make_uninstall ;;
  *) fail "unknown step $step" ;;
esac
