#!/usr/bin/env bash
# Tests of scripts/setup's profiles against what the build and the tests
# use, run by CTest on a machine set up with `scripts/setup test windows`:
#
#   install_setup_test.sh build BUILD   what BUILD's configure found comes
#                                       from the run profile's packages
#   install_setup_test.sh tools BUILD   the programs the tests drive come from
#                                       the test profile's packages
#   install_setup_test.sh light BUILD   the run profile brings no test tool
#
# A profile's packages are taken with their dependencies, as apt installs them.
set -euo pipefail

step=$1 build=$(realpath "$2")
setup=$(realpath "$(dirname "$0")/../scripts/setup")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The installed packages of PROFILE and everything they depend on, as apt
# installs them: every alternative and every provider counts, recommends do not.
closure() {
  dpkg-query -W -f='${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\n' | awk -F'\t' -v wanted="$("$setup" --list "$1" | tr '\n' ' ')" '
    function names(field, out,   parts, n, i) {
      gsub(/\([^)]*\)|:any|:native| /, "", field)
      gsub(/\|/, ",", field)
      return split(field, out, ",")
    }
    {
      n = names($3, deps)
      for (i = 1; i <= n; i++) if (deps[i] != "") needs[$1] = needs[$1] " " deps[i]
      n = names($2, provided)
      for (i = 1; i <= n; i++) if (provided[i] != "") providers[provided[i]] = providers[provided[i]] " " $1
      installed[$1] = 1
    }
    END {
      n = split(wanted, queue, " ")
      for (head = 1; head <= n; head++) {
        p = queue[head]
        if (p in seen) continue
        seen[p] = 1
        if (p in installed) print p
        m = split(needs[p] " " providers[p], next_, " ")
        for (i = 1; i <= m; i++) if (!(next_[i] in seen)) queue[++n] = next_[i]
      }
    }' | LC_ALL=C sort -u
}

# For each FILE given (and its real path), "FILE<tab>PACKAGE" of the package
# that holds it, architecture dropped; FILEs of no package are left out. One
# dpkg -S for all: each reads the whole package database.
declare -A owners
read_owners() {
  local -a paths=()
  local path
  for path; do paths+=("$path" "$(realpath "$path")"); done
  local packages file
  while IFS= read -r line; do
    packages=${line%%: /*} file=/${line#*: /}
    owners[$file]=$(sed 's/[:,].*//' <<<"$packages")
  done < <(dpkg -S "${paths[@]}" 2>/dev/null || true)
}

owner() {
  local package=${owners[$1]:-}
  [[ -n $package ]] || package=${owners[$(realpath "$1")]:-}
  echo "$package"
}

# The files the configure step of BUILD found: programs, package
# configuration folders, headers, libraries (CMakeCache.txt's paths).
found_files() {
  sed -n 's/^\([A-Za-z0-9_.+-]*\):\(FILEPATH\|PATH\)=\(\/.*\)$/\1 \3/p' "$build/CMakeCache.txt" |
    grep -v -E '^(CMAKE_INSTALL_PREFIX|CMAKE_BUILD_TYPE|PELLARUND_[A-Z_]*) '
}

# Entries CMake looks for only when they are there, with the profile that
# brings them: not part of a build for running.
optional_profile() {
  case $1 in
    GTest_DIR) echo test ;;
    benchmark_DIR) echo bench ;;
    # The machine's own node when it has one (scripts/setup adds Debian's
    # only where node is missing).
    NODE_PROGRAM) echo none ;;
    CCACHE_PROGRAM) echo none ;;
    *) echo run ;;
  esac
}

step_build() {
  [[ -f $build/CMakeCache.txt ]] || fail "no $build/CMakeCache.txt"
  local run test name path package profile problems=""
  run=$(closure run)
  test=$(closure test)
  # shellcheck disable=SC2046
  read_owners $(found_files | cut -d' ' -f2 | while read -r path; do [[ -e $path ]] && echo "$path"; done)
  while read -r name path; do
    [[ -e $path ]] || continue
    package=$(owner "$path")
    # A file of no package: the machine's own install (say, a newer node).
    [[ -n $package ]] || continue
    profile=$(optional_profile "$name")
    case $profile in
      run) grep -qx "$package" <<<"$run" || problems+="$name=$path is from $package, not in the run profile"$'\n' ;;
      test) grep -qx "$package" <<<"$test" || problems+="$name=$path is from $package, not in the test profile"$'\n' ;;
    esac
  done < <(found_files)
  [[ -z $problems ]] || fail "$problems"
}

# The programs the tests run, by name, and the profile whose packages must
# bring each.
step_tools() {
  # Absolute where the tests run it by its path.
  local -a programs=(
    # the sanitizer build and the fuzz targets
    clang++-19
    # the envs tests' real tools
    python3 poetry pipenv
    # the Disk view's second file system, and dropped privileges
    mkfs.ext4 losetup mount setpriv
    # the window tests
    Xvfb xdotool import
    # the page tests (node: the machine's own when it has one)
    chromium
    # the install tests: manual page, completions, desktop entry
    man groff zsh fish desktop-file-validate
    # the package tests
    dpkg-deb lintian mmdebstrap readelf
    # the Windows build and its tests
    x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64
  )
  local test windows program path package problems=""
  test=$(closure test)
  windows=$(closure windows)
  local -a paths=()
  for program in "${programs[@]}"; do
    path=$(command -v "$program") && paths+=("$path")
  done
  read_owners "${paths[@]}"
  for program in "${programs[@]}"; do
    path=$(command -v "$program") || { problems+="$program is not installed"$'\n'; continue; }
    package=$(owner "$path")
    [[ -n $package ]] || continue
    grep -qx "$package" <<<"$test"$'\n'"$windows" ||
      problems+="$program ($path) is from $package, in neither the test nor the windows profile"$'\n'
  done
  [[ -f /usr/share/bash-completion/bash_completion ]] || problems+="bash-completion is not installed"$'\n'
  command -v node >/dev/null || problems+="node is not installed"$'\n'
  [[ -z $problems ]] || fail "$problems"
}

# What the issue that made the profiles was about: a build for running
# brought the test and cross-build tools along.
step_light() {
  local -a heavy=(
    chromium xvfb xdotool imagemagick zsh fish python3-poetry pipenv clang-19 libclang-rt-19-dev
    libgtest-dev googletest lintian mmdebstrap nodejs npm wine64 g++-mingw-w64-x86-64-posix
  )
  local run package found=""
  run=$(closure run)
  for package in "${heavy[@]}"; do
    grep -qx "$package" <<<"$run" && found+=" $package"
  done
  [[ -z $found ]] || fail "the run profile brings:$found"
}

case $step in
  build) step_build ;;
  tools) step_tools ;;
  light) step_light ;;
  *) fail "unknown step $step" ;;
esac
