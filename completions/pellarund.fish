# fish completion for pellarund: commands, each command's flags, folders for
# paths, and quarantine ids for restore (read from `pellarund quarantine`).

# True while no argument other than a flag follows the command: pellarund
# stops reading flags at the first one.
function __pellarund_flags_allowed
    set -l tokens (commandline -opc)
    set -l i 3
    while test $i -le (count $tokens)
        switch $tokens[$i]
            case -root --root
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

# The quarantined items, each with the path it came from. Listing also
# purges items past their 14 days, as every command does.
function __pellarund_quarantine_ids
    set -l program (commandline -opc)[1]
    $program quarantine 2>/dev/null | while read -l id size unit purge rest
        test "$purge" = purge
        and printf '%s\t%s\n' $id (string replace -r '^in +-?\d+d +' '' -- $rest)
    end
end

set -l commands scan clean quarantine restore purge ui version help
complete -c pellarund -f
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a scan -d "find and explain what's on disk"
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a clean -d 'move cleanable items to quarantine'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a quarantine -d 'list quarantined items'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a restore -d 'put quarantined items back'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a purge -d 'delete quarantined items (default: older than 14 days)'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a ui -d 'open the desktop app'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a version -d 'print the version'
complete -c pellarund -n "not __fish_seen_subcommand_from $commands" -a help -d 'print the usage text'

complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l json -d 'print JSON (stable format)'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l all -d 'also list items under 10 MB'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l all-drives -d 'search every fixed drive'
complete -c pellarund -n '__fish_seen_subcommand_from scan; and __pellarund_flags_allowed' -l root -x -a '(__fish_complete_directories)' -d 'folder to search for projects and environments'

complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l yes -d "don't ask for confirmation"
complete -c pellarund -n '__fish_seen_subcommand_from clean; and __pellarund_flags_allowed' -l dry-run -d 'show what would be moved'
complete -c pellarund -n '__fish_seen_subcommand_from clean' -a '(__fish_complete_directories)'

complete -c pellarund -n '__fish_seen_subcommand_from purge; and __pellarund_flags_allowed' -l all -d 'purge everything in quarantine now'
complete -c pellarund -n '__fish_seen_subcommand_from purge; and __pellarund_flags_allowed' -l yes -d "don't ask for confirmation"

complete -c pellarund -n '__fish_seen_subcommand_from ui; and __pellarund_flags_allowed' -l no-window -d 'only print the address; open it in any browser'

complete -c pellarund -n '__fish_seen_subcommand_from restore' -a '(__pellarund_quarantine_ids)'
