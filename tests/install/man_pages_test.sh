#!/usr/bin/env bash
# The manual pages render without a warning at 80 columns and without markup left showing
# (_word_ or *word*), every entry of a list follows a blank line, and each page documents every
# option of the reader and every subcommand of kelissue that their --help lists, the
# subcommands under their own heading.
#   man_pages_test.sh MAN_DIR KELPRS KELISSUE
set -euo pipefail
man_dir="$1" kelprs="$2" kelissue="$3"
if ! command -v man >/dev/null; then
    echo "man (Debian package man-db) is not installed" >&2
    exit 1
fi
failed=0
for page in kelprs.1 kelissue.1; do
    warnings="$(MANWIDTH=80 man --warnings -l "$man_dir/$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        echo "$page: warnings:" >&2
        echo "$warnings" >&2
        failed=1
    fi
done

text_of() { MANWIDTH=200 man -l "$man_dir/$1" 2>/dev/null; }

for page in kelprs.1 kelissue.1; do
    text="$(text_of "$page")"
    # scdoc leaves _ and * as they are where it does not take them for markup.
    if leftover="$(grep -nE '(^|[^[:alnum:]])(_[[:alnum:]]+_|\*[[:alnum:]-]+\*)([^[:alnum:]]|$)' <<<"$text")"; then
        echo "$page: markup shows:" >&2
        echo "$leftover" >&2
        failed=1
    fi
    # An entry (a line at the entries' indent, its text indented further below it) that
    # directly follows the text of the entry before.
    if crowded="$(awk '/^       [^ ]/ && previous ~ /^           [^ ]/ { print NR ": " $0 }
                        { previous = $0 }' <<<"$text")" && [ -n "$crowded" ]; then
        echo "$page: no blank line before:" >&2
        echo "$crowded" >&2
        failed=1
    fi
done

# An option is documented where an entry of the page's list of options starts with it, alone or
# among its other names ("-h, --help"), not wherever its letters occur.
reader_page="$(text_of kelprs.1)"
options="$("$kelprs" --help | grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' ,' | sort -u)"
[ -n "$options" ] || { echo "kelprs --help lists no options" >&2; exit 1; }
for option in $options; do
    if ! grep -qE -- "^ +(-[^ ,]+, )*$option([ ,=]|\$)" <<<"$reader_page"; then
        echo "kelprs.1 has no entry for $option" >&2
        failed=1
    fi
done

tool_page="$(text_of kelissue.1)"
subcommands="$("$kelissue" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [^ ]/ { print $1 }')"
[ -n "$subcommands" ] || { echo "kelissue --help lists no subcommands" >&2; exit 1; }
subcommand_section="$(sed -n '/^SUBCOMMANDS$/,/^[A-Z]/p' <<<"$tool_page")"
for sub in $subcommands; do
    if ! grep -qE "^ +kelissue $sub\b" <<<"$tool_page"; then
        echo "kelissue.1 has no synopsis line for $sub" >&2
        failed=1
    fi
    if ! grep -qE "^       $sub\b" <<<"$subcommand_section"; then
        echo "kelissue.1 does not describe $sub under SUBCOMMANDS" >&2
        failed=1
    fi
done
exit "$failed"
