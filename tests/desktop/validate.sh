#!/bin/sh
# Runs a validator on one file and checks its verdict.
#   validate.sh valid|invalid TOOL [ARGUMENT...] FILE
# "valid": the tool exits 0 and prints no error and no warning. "invalid": the tool rejects the
# file. A missing tool fails either way, so an invalid file never passes for want of a tool.
set -u
expect=$1
shift
tool=$1
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (./setup.sh test installs it)" >&2
    exit 1
fi
for file; do :; done
if [ ! -f "$file" ]; then
    echo "no such file: $file" >&2
    exit 1
fi

out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
case $expect in
valid)
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $tool rejects $file (exit status $status)" >&2
        exit 1
    fi
    # desktop-file-validate exits 0 on warnings; appstreamcli prints "W:" and "E:" lines.
    if printf '%s\n' "$out" | grep -Eq '(^|: )(error|warning): |^[EW]: '; then
        echo "FAIL: $tool reports errors or warnings on $file" >&2
        exit 1
    fi
    ;;
invalid)
    if [ "$status" -eq 0 ]; then
        echo "FAIL: $tool accepts $file, which is invalid" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: $0 valid|invalid TOOL [ARGUMENT...] FILE" >&2
    exit 2
    ;;
esac
exit 0
