# fish completion for kelissue: the subcommands, their options, and issue folders, source
# folders and manifests where each takes them.

set -l subcommands build check list extract web preview install

# Folders, and the files ending in $argv[1] described as $argv[2]: an issue source's folder or
# manifest (.toml), an issue's folder or archive (.zip).
function __kelissue_folders_and
    set -l token (commandline -ct)
    __fish_complete_directories $token
    for file in $token*$argv[1]
        printf '%s\t%s\n' $file $argv[2]
    end
end
complete -c kelissue -f

complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print the usage and the subcommands'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -s V -l version -d 'Print the version'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a build -d 'Build the issue files from an issue source'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a check -d 'Check an issue'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a list -d 'Print the table of contents'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a extract -d 'Write the source folder of an issue'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a web -d 'Write the web edition of an issue'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a preview -d 'Read an issue source in the reader'
complete -c kelissue -n "not __fish_seen_subcommand_from $subcommands" -a install -d 'Put the companion programs into an issue folder'

complete -c kelissue -n "__fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print the options of the subcommand'
complete -c kelissue -n '__fish_seen_subcommand_from build web' -s o -l output -x -a '(__fish_complete_directories (commandline -ct))' -d 'Folder to write'
complete -c kelissue -n '__fish_seen_subcommand_from build preview' -l wrap -d 'Break lines longer than 79 characters at spaces'
complete -c kelissue -n '__fish_seen_subcommand_from build preview' -l strict -d 'Refuse the plain-text stand-ins'
complete -c kelissue -n '__fish_seen_subcommand_from extract' -l force -d 'Overwrite an existing issue.toml'
complete -c kelissue -n '__fish_seen_subcommand_from web' -l url -x -d 'Address the site will be served from'

# The arguments: an issue source (its folder or manifest) for build and preview, an issue (its
# folder or archive) for check, list and web, folders for the rest.
complete -c kelissue -n '__fish_seen_subcommand_from build preview' -a '(__kelissue_folders_and .toml Manifest)'
complete -c kelissue -n '__fish_seen_subcommand_from check list web' -a '(__kelissue_folders_and .zip "Issue archive")'
complete -c kelissue -n '__fish_seen_subcommand_from extract install' -a '(__fish_complete_directories (commandline -ct))'
