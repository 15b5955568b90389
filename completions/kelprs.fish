# fish completion for kelprs: the options, the values of --charset, and issue folders.

complete -c kelprs -f
complete -c kelprs -s h -l help -d 'Print the usage, the options, the keys and the exit statuses'
complete -c kelprs -s V -l version -d 'Print the version'
complete -c kelprs -l idle-minutes -x -d 'End after N minutes without a key'
complete -c kelprs -l charset -x -a cp437 -d 'Send the glyphs as code page 437 bytes'
complete -c kelprs -l print -d 'Let P print also over SSH'
complete -c kelprs -l no-print -d 'P prints nothing'
complete -c kelprs -l no-mouse -d 'Leave the mouse to the terminal'
complete -c kelprs -a '(__fish_complete_directories (commandline -ct) "Issue folder")'
