# bash completion for pellarund                            -*- shell-script -*-
# Commands, each command's flags, folders for paths, and quarantine ids for
# restore (read from `pellarund quarantine`). Needs nothing from the
# bash-completion package, which loads it on first use when installed.

# The ids of the quarantined items: the first field of each listing line.
# Listing also purges items past their 14 days, as every command does.
_pellarund_quarantine_ids()
{
    "$1" quarantine 2>/dev/null | while read -r id _ _ purge _; do
        [[ $purge == purge ]] && printf '%s\n' "$id"
    done
}

_pellarund()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands='scan clean quarantine restore purge ui version help'

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[1]} flags=
    case $command in
        scan) flags='--json --all --all-drives --root' ;;
        clean) flags='--yes --dry-run' ;;
        purge) flags='--all --yes' ;;
        ui) flags='--no-window' ;;
        restore)
            mapfile -t COMPREPLY < <(compgen -W "$(_pellarund_quarantine_ids "$1")" -- "$cur")
            return
            ;;
        *) return ;;
    esac

    # --root=DIR reaches here as the words --root, = and DIR.
    [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    if [[ $command == scan && ($prev == --root || $prev == -root) ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
    fi

    # Flags stop at the first other argument, so offer them only before it.
    local i positional=
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) positional=1 ;;
            -root | --root)
                [[ ${COMP_WORDS[i+1]} == = ]] && ((i++))
                ((i++))
                ;;
            -*) ;;
            *) positional=1 ;;
        esac
        [[ $positional ]] && break
    done

    if [[ ! $positional && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$flags" -- "$cur")
    elif [[ $command == clean ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
}
complete -F _pellarund pellarund
