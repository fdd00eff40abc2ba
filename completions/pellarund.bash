# bash completion for pellarund                            -*- shell-script -*-
# Commands, each command's flags, folders for --root and --exclude, the
# cleanable paths and ids of the last scan for clean (read from `pellarund
# clean --list`), and quarantine ids for restore (read from `pellarund
# restore --list`). Needs nothing from the bash-completion package, which loads
# it on first use when installed.

# The ids of the quarantined items: the first field of each "ID<tab>PATH"
# line. Read on every Tab press, so the listing purges nothing.
_pellarund_quarantine_ids()
{
    local id path
    "$1" restore --list 2>/dev/null | while IFS=$'\t' read -r id path; do
        printf '%s\n' "$id"
    done
}

# The last scan's cleanable items as "ID<tab>PATH" lines.
_pellarund_cleanable()
{
    "$1" clean --list 2>/dev/null
}

# Cleanable paths beginning with $2, as typed: absolute, or relative to the
# working folder.
_pellarund_cleanable_paths()
{
    local id path
    while IFS=$'\t' read -r id path; do
        if [[ $path == "$2"* ]]; then
            printf '%s\n' "$path"
        elif [[ $2 != /* && $path == "$PWD/$2"* ]]; then
            printf '%s\n' "${path#"$PWD"/}"
        fi
    done < <(_pellarund_cleanable "$1")
}

_pellarund()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands='scan clean quarantine restore purge catalog ui version help'

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[1]} flags=
    case $command in
        scan) flags='--json --all --all-drives --root --exclude --older-than --min-size' ;;
        clean) flags='--yes --dry-run --id --older-than --min-size --list' ;;
        purge) flags='--all --yes' ;;
        catalog) flags='--json' ;;
        ui) flags='--no-window' ;;
        restore)
            mapfile -t COMPREPLY < <(compgen -W "$(_pellarund_quarantine_ids "$1")" -- "$cur")
            return
            ;;
        *) return ;;
    esac

    # --root=DIR reaches here as the words --root, = and DIR.
    [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    local flag=${prev#-}
    flag=${flag#-}
    case $command:$flag in
        scan:root | scan:exclude)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        scan:older-than | clean:older-than)
            mapfile -t COMPREPLY < <(compgen -W '30d 90d 12w 6m' -- "$cur")
            return
            ;;
        scan:min-size | clean:min-size)
            mapfile -t COMPREPLY < <(compgen -W '10MB 100MB 1GB' -- "$cur")
            return
            ;;
        clean:id)
            mapfile -t COMPREPLY < <(compgen -W "$(_pellarund_cleanable "$1" | cut -f1 | sort -u)" -- "$cur")
            return
            ;;
    esac

    # Flags stop at the first other argument, so offer them only before it.
    local i positional=
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) positional=1 ;;
            -root | --root | -exclude | --exclude | -older-than | --older-than | -min-size | --min-size | -id | --id)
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
        mapfile -t COMPREPLY < <(_pellarund_cleanable_paths "$1" "$cur")
    fi
}
complete -F _pellarund pellarund
