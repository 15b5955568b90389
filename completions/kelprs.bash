# bash completion for kelprs: the options, their values, and issues (folders, .zip archives).

_kelprs() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--charset=cp437" comes as three words, the "=" one of them.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur=
    fi
    case $prev in
        --charset)
            COMPREPLY=($(compgen -W cp437 -- "$cur"))
            return
            ;;
        --font | --show)
            COMPREPLY=($(compgen -W 'yes no' -- "$cur"))
            return
            ;;
        --colours)
            # "default", or a text and a background colour typed as FG,BG.
            COMPREPLY=($(compgen -W default -- "$cur"))
            return
            ;;
        --idle-minutes)
            COMPREPLY=()
            return
            ;;
    esac
    local i ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && ended=1
    done
    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help -V --version --idle-minutes --charset --print --no-print
            --no-mouse --font --colours --show --remember --' \
            -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.zip' -- "$cur")
}

complete -F _kelprs kelprs
