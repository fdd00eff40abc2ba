# fish completion for pellarund: commands, each command's flags, folders for
# --root and --exclude, the cleanable paths and ids of the last scan for
# clean (read from `pellarund clean --list`), and quarantine ids for restore
# (read from `pellarund restore --list`).

# True while no argument other than a flag follows the command: pellarund
# stops reading flags at the first one.
function __pellarund_flags_allowed
    set -l tokens (commandline -opc)
    set -l i 3
    while test $i -le (count $tokens)
        switch $tokens[$i]
            case -root --root -exclude --exclude -older-than --older-than -min-size --min-size -id --id
                set i (math $i + 1)
            case '--'
                return 1
            case '-*'
            case '*'
                return 1
        end
        set i (math $i + 1)
    end
end

# The quarantined items, each with the path it came from. Read on every Tab
# press, so the listing purges nothing.
function __pellarund_quarantine_ids
    set -l program (commandline -opc)[1]
    $program restore --list 2>/dev/null
end

# The last scan's cleanable items, present still: "ID<tab>PATH" lines.
function __pellarund_cleanable
    set -l program (commandline -opc)[1]
    $program clean --list 2>/dev/null
end

# Cleanable paths, absolute as listed or relative to the working folder when
# the word typed so far is relative.
function __pellarund_cleanable_paths
    set -l typed (commandline -ct)
    for line in (__pellarund_cleanable)
        set -l parts (string split -m 1 \t -- $line)
        set -l path $parts[2]
        if string match -q -- '/*' $typed; or test -z "$typed"
            printf '%s\t%s\n' $path $parts[1]
        else if string match -q -- "$PWD/*" $path
            printf '%s\t%s\n' (string replace -- "$PWD/" '' $path) $parts[1]
        end
    end
end

function __pellarund_cleanable_ids
    __pellarund_cleanable | string replace -r '\t.*' '' | sort -u
end

set -l commands scan clean quarantine restore purge catalog ui version help
complete -c pellarund -f
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a scan -d "find and explain what's on disk"
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a clean -d 'move cleanable items to quarantine'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a quarantine -d 'list quarantined items'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a restore -d 'put quarantined items back'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a purge -d 'delete quarantined items (default: older than 14 days)'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a catalog -d "list what the program knows, with each entry's file"
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a ui -d 'open the desktop app'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a version -d 'print the version'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a help -d 'print the usage text'

complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l json -d 'print JSON (stable format)'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l all -d 'also list items under 10 MB'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l all-drives -d 'search every fixed drive'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l root -x -a '(__fish_complete_directories)' -d 'folder to search for projects and environments'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l exclude -x -a '(__fish_complete_directories)' -d 'leave folders matching this pattern alone'
complete -c pellarund -n '__fish_seen_subcommand_from scan clean; and __pellarund_flags_allowed' -l older-than -x -a '30d 90d 12w 6m' -d 'only items unchanged for this long'
complete -c pellarund -n '__fish_seen_subcommand_from scan clean; and __pellarund_flags_allowed' -l min-size -x -a '10MB 100MB 1GB' -d 'only items at least this large'

complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l yes -d "don't ask for confirmation"
complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l dry-run -d 'show what would be moved'
complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l id -x -a '(__pellarund_cleanable_ids)' -d 'clean every item of this catalogue id in the last scan'
complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l list -d 'print the id and path of every cleanable item of the last scan'
complete -c pellarund -n '__fish_seen_subcommand_from clean' -a '(__pellarund_cleanable_paths)'

complete -c pellarund -n '__fish_seen_subcommand_from purge; and __pellarund_flags_allowed' -l all -d 'purge everything in quarantine now'
complete -c pellarund -n '__fish_seen_subcommand_from purge; and __pellarund_flags_allowed' -l yes -d "don't ask for confirmation"

complete -c pellarund -n '__fish_seen_subcommand_from catalog; and __pellarund_flags_allowed' -l json -d 'print JSON'
complete -c pellarund -n '__fish_seen_subcommand_from ui; and __pellarund_flags_allowed' -l no-window -d 'only print the address; open it in any browser'

complete -c pellarund -n '__fish_seen_subcommand_from restore' -a '(__pellarund_quarantine_ids)'
