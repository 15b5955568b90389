#!/usr/bin/env bash
# The shell completions of both programs, each loaded into its own shell and asked as the shell
# asks when Tab is pressed: bash (the function that `complete -p` names, called as bash calls
# it), zsh (Tab typed into an interactive zsh in a zpty, see zsh_complete.zsh) and fish
# (`complete -C`). In each shell: every subcommand and every option that --help lists, cp437
# after --charset, and folders (and manifests where a source is taken) for the arguments.
#   completions_test.sh COMPLETIONS_DIR KELPRS KELISSUE
set -euo pipefail
completions=$1 kelprs=$2 kelissue=$3
here=$(cd "$(dirname "$0")" && pwd)
for shell in bash zsh fish; do
    if ! command -v "$shell" >/dev/null; then
        echo "$shell is not installed (Debian package $shell)" >&2
        exit 1
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What is offered where folders are: two folders (one name with a space), a manifest, an
# issue's archive, a text.
mkdir "$scratch/issue one" "$scratch/site"
touch "$scratch/issue.toml" "$scratch/issue13.zip" "$scratch/notes.txt"
cd "$scratch"

# complete SHELL LINE: what SHELL offers at the end of LINE, one a line, as plain names (no
# quoting, no trailing slash, each once).
complete_in() {
    case $1 in
        bash)
            bash --norc --noprofile -c '
                . "$1"; . "$2"; line=$3
                read -ra COMP_WORDS <<<"$line"
                [[ $line == *" " ]] && COMP_WORDS+=("")
                COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
                spec=$(complete -p "${COMP_WORDS[0]}") || exit 1
                function=${spec##*-F }
                function=${function%% *}
                "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
                    "${COMP_WORDS[COMP_CWORD - 1]}"
                printf "%s\n" "${COMPREPLY[@]}"' \
                bash "$completions/kelprs.bash" "$completions/kelissue.bash" "$2"
            ;;
        zsh) zsh -f "$here/zsh_complete.zsh" "$completions" "$scratch/.zcompdump" "$2" ;;
        fish)
            fish --no-config -c 'source $argv[1]; source $argv[2]; complete -C $argv[3]' \
                "$completions/kelprs.fish" "$completions/kelissue.fish" "$2" | cut -f1
            ;;
    esac | sed -e 's/\\//g' -e 's:/$::' | sort -u
}

# The options that a --help lists under "Options:".
options_of() {
    "$@" --help | awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 }
                       on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

failed=0
# expect SHELL LINE OFFERED... [-- NOT_OFFERED...]
expect() {
    local shell=$1 line=$2 offered want=1 name
    shift 2
    offered=$(complete_in "$shell" "$line")
    for name in "$@"; do
        if [ "$name" = -- ]; then
            want=0
            continue
        fi
        if grep -qxF -- "$name" <<<"$offered"; then
            [ $want = 1 ] && continue
            echo "$shell: '$line' offers $name" >&2
        else
            [ $want = 0 ] && continue
            echo "$shell: '$line' does not offer $name (offers: $(echo $offered))" >&2
        fi
        failed=1
    done
}

subcommands=$("$kelissue" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [^ ]/ { print $1 }')
[ -n "$subcommands" ] || { echo "kelissue --help lists no subcommands" >&2; exit 1; }
for shell in bash zsh fish; do
    expect $shell "kelissue " $subcommands
    expect $shell "kelissue -" $(options_of "$kelissue")
    for sub in $subcommands; do
        expect $shell "kelissue $sub -" $(options_of "$kelissue" "$sub")
    done
    expect $shell "kelprs -" $(options_of "$kelprs")
    expect $shell "kelprs --charset " cp437 -- "issue one"
    expect $shell "kelprs --font " yes no -- "issue one"
    expect $shell "kelprs --show " yes no -- "issue one"
    expect $shell "kelprs --colours " default -- "issue one"
    expect $shell "kelprs " "issue one" site issue13.zip -- notes.txt issue.toml
    expect $shell "kelprs --no-mouse iss" "issue one" issue13.zip -- issue.toml
    expect $shell "kelissue build " "issue one" issue.toml -- notes.txt issue13.zip
    expect $shell "kelissue preview --wrap " "issue one" issue.toml -- notes.txt
    expect $shell "kelissue check " "issue one" site issue13.zip -- issue.toml notes.txt
    expect $shell "kelissue web issue -o " site -- notes.txt issue13.zip
    expect $shell "kelissue install " site -- notes.txt issue13.zip
done
exit "$failed"
