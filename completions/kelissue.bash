# bash completion for kelissue: the subcommands, their options, and issue folders, source
# folders and manifests where each takes them.

_kelissue_folders() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

# An issue source: its folder, or its manifest (a .toml file).
_kelissue_sources() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.toml' -- "$1")
}

# An issue to read: its folder, or its .zip archive.
_kelissue_issues() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.zip' -- "$1")
}

_kelissue() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur=
    fi
    # The subcommand, and how many of its arguments (not options) come before this word.
    local i word subcommand= arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $subcommand ]]; then
            [[ $word != -* ]] && subcommand=$word
        elif [[ $word != -* && $word != = && ${COMP_WORDS[i - 1]} != @(-o|--output|--url|=) ]]; then
            ((arguments++))
        fi
    done

    if [[ -z $subcommand ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-h --help -V --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'build check list extract web preview install' -- "$cur"))
        fi
        return
    fi

    local options='-h --help'
    case $subcommand in
        build) options+=' -o --output --wrap --strict' ;;
        extract) options+=' --force' ;;
        web) options+=' -o --output --url' ;;
        preview) options+=' --wrap --strict' ;;
    esac
    # The site's address is the user's to type.
    if [[ $prev == --url && $subcommand == web ]]; then
        COMPREPLY=()
        return
    fi
    if [[ $prev == @(-o|--output) && $options == *--output* ]]; then
        _kelissue_folders "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $subcommand in
        build | preview)
            ((arguments == 0)) && _kelissue_sources "$cur"
            ;;
        extract)
            # The issue folder, then the source folder to write.
            ((arguments < 2)) && _kelissue_folders "$cur"
            ;;
        check | list | web)
            ((arguments == 0)) && _kelissue_issues "$cur"
            ;;
        install)
            ((arguments == 0)) && _kelissue_folders "$cur"
            ;;
    esac
}

complete -F _kelissue kelissue
