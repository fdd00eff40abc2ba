#!/usr/bin/env zsh
# Prints the words zsh's completion system offers for each command line, as
# a user pressing Tab would get them:
#
#   install_zsh_complete.zsh FPATH-DIR LINE...
#
# prints "= LINE" and then the words, sorted, one per line, for each LINE.
# An interactive zsh in a pseudo-terminal loads compinit with FPATH-DIR in
# front of its fpath and gets each line followed by a Tab; a wrapper around
# compadd writes every word that matched to a file. Return is unbound in that
# shell, so no line is ever run.
emulate -L zsh
zmodload zsh/zpty || exit 3
local fpath_dir=$1
shift
local work
work=$(mktemp -d) || exit 3
local setup=$work/setup.zsh matches=$work/matches

cat >$setup <<SETUP
PS1= PROMPT= RPROMPT=
unsetopt zle_bracketed_paste 2>/dev/null
fpath=(${(q)fpath_dir} \$fpath)
autoload -Uz compinit && compinit -u -D
bindkey -e
bindkey '^I' complete-word
bindkey '^U' kill-whole-line
bindkey -r '^M'
bindkey -r '^J'
SETUP
cat >>$setup <<'SETUP'
# True when compadd's options ask it to store its words (-O, -A) or
# descriptions (-D) in a variable: such calls only filter and add nothing.
_capture_stores() {
  local arg letters c
  local takes_value=PSpsiIWdJVXxrRDOAEMF
  while (( $# )); do
    arg=$1; shift
    [[ $arg == - || $arg == -- || $arg != -* ]] && return 1
    letters=${arg#-}
    while [[ -n $letters ]]; do
      c=${letters[1]} letters=${letters[2,-1]}
      [[ $c == [OAD] ]] && return 0
      if [[ $takes_value == *$c* ]]; then
        [[ -z $letters ]] && shift
        break
      fi
    done
  done
  return 1
}
compadd() {
  if _capture_stores "$@"; then
    builtin compadd "$@"
    return
  fi
  local -a _capture_hits
  builtin compadd -O _capture_hits "$@"
  (( $#_capture_hits )) && print -rl -- $_capture_hits >>$CAPTURE_MATCHES
  builtin compadd "$@"
}
# Completion empties comppostfuncs before it calls them: each call re-arms.
_capture_done() {
  print -r -- '<done>' >>$CAPTURE_MATCHES
  comppostfuncs=(_capture_done)
}
comppostfuncs=(_capture_done)
print -r -- '<ready>' >>$CAPTURE_MATCHES
SETUP

export CAPTURE_MATCHES=$matches
zpty capture zsh -f -i || exit 3
# Set only now: the shell forked for zpty must not run it.
trap 'zpty -d capture 2>/dev/null; rm -rf -- $work' EXIT

# Waits until the shell wrote MARK to the matches file (30 s at most).
await() {
  local i
  for i in {1..300}; do
    [[ -f $matches ]] && grep -qxF -- $1 $matches && return 0
    sleep 0.1
  done
  print -u2 "zsh wrote no $1 ($2)"
  return 1
}

zpty -w capture "source ${(q)setup}"
await '<ready>' 'set-up' || exit 3
local line
for line in "$@"; do
  : >$matches
  zpty -n -w capture "$line"$'\t'
  await '<done>' "completing: $line" || exit 3
  print -r -- "= $line"
  grep -vxF "<done>" $matches | LC_ALL=C sort -u
  zpty -n -w capture $'\C-u'
done
