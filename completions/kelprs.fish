# fish completion for kelprs: the options, their values, and issues (folders, .zip archives).

complete -c kelprs -f
complete -c kelprs -s h -l help -d 'Print the usage, the options, the keys and the exit statuses'
complete -c kelprs -s V -l version -d 'Print the version'
complete -c kelprs -l idle-minutes -x -d 'End after N minutes without a key'
complete -c kelprs -l charset -x -a cp437 -d 'Send the glyphs as code page 437 bytes'
complete -c kelprs -l print -d 'Let P print also over SSH'
complete -c kelprs -l no-print -d 'P prints nothing'
complete -c kelprs -l no-mouse -d 'Leave the mouse to the terminal'
complete -c kelprs -l font -x -a 'yes no' -d 'Answer the special-font question'
complete -c kelprs -l colours -x -a default -d 'Answer the colour questions (default, or FG,BG)'
complete -c kelprs -l show -x -a 'yes no' -d 'Answer the picture-show question'
complete -c kelprs -l remember -d 'Keep the place in each issue also over SSH'

# An issue: a folder (an issue or a shelf of them) or an issue's .zip archive.
function __kelprs_issues
    set -l token (commandline -ct)
    __fish_complete_directories $token "Issue folder"
    for archive in $token*.zip
        printf '%s\tIssue archive\n' $archive
    end
end
complete -c kelprs -a '(__kelprs_issues)'
