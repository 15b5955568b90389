#!/usr/bin/env bash
# The manual pages render without a warning at 80 columns, and each documents every option of
# the reader and every subcommand of kelissue that their --help lists.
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
subcommands="$("$kelissue" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')"
[ -n "$subcommands" ] || { echo "kelissue --help lists no subcommands" >&2; exit 1; }
for sub in $subcommands; do
    if ! grep -qE "^ +kelissue $sub\b" <<<"$tool_page"; then
        echo "kelissue.1 has no synopsis line for $sub" >&2
        failed=1
    fi
done
exit "$failed"
