#!/bin/sh
# Checks the manual page kelvane(1) as built: groff reads it without a warning (as lintian
# checks it), and it documents the command line's options, exactly those that the program's
# --help lists, each once, and its exit statuses.
#   check_manpage.sh PAGE PROGRAM
set -u
page=$1
program=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v man >/dev/null 2>&1 || fail "man is not installed (./setup.sh test installs man-db)"
[ -f "$page" ] || fail "no such file: $page"
grep -q '@[A-Z_]*@' "$page" && fail "$page holds a placeholder CMake did not fill in"

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns about $page:
$warnings"

text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null) || fail "man cannot show $page"
section() {
    printf '%s\n' "$text" | sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" | sed '1d;$d'
}
for name in NAME SYNOPSIS DESCRIPTION "THE WINDOW" "COMMAND LINE" OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$name" || fail "$page has no section $name"
done

# The options, exactly those --help lists, each an item of OPTIONS and named in SYNOPSIS.
options=$(section OPTIONS)
synopsis=$(section SYNOPSIS)
# The names of each option as --help shows them ("  -n, --order=N  ..."), with a space for the '='.
expected=$("$program" --help | awk '/^  -|^      --/ {
    sub(/^ +/, ""); sub(/  .*/, ""); sub(/=/, " "); print
}')
[ -n "$expected" ] || fail "$program --help lists no options"
# An item's tag starts in column 8, its text in column 15: on the next line, or, for a tag shorter
# than that indent, on the same line after it.
items=$(printf '%s\n' "$options" | awk '
function tag(line, following,    t) {
    t = substr(line, 8)
    if (following !~ /^              [^ ]/) sub(/ .*/, "", t)
    sub(/ +$/, "", t)
    return t
}
pending != "" { print tag(pending, $0); pending = "" }
/^       -/ { pending = $0 }
END { if (pending != "") print tag(pending, "") }')
[ "$items" = "$expected" ] || fail "OPTIONS lists
$items
but the command line has
$expected"
for option in $(printf '%s\n' "$expected" | tr ',' ' ' | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^-/) print $i }'); do
    printf '%s\n' "$synopsis" | grep -Eq -- "(^|[[ |])$option([] |]|\$)" || fail "SYNOPSIS does not name $option"
done

statuses=$(section "EXIT STATUS" | sed -n 's/^       \([0-9]\)  .*/\1/p' | tr '\n' ' ')
[ "$statuses" = "0 1 2 3 " ] || fail "EXIT STATUS lists '$statuses', not 0, 1, 2 and 3"
printf '%s\n' "$text" | grep -q 'set\.ini' || fail "$page does not say where set.ini lives"
exit 0
