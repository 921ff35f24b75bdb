# bash --norc --noprofile complete.bash COMPLETION LINE
# Prints what the completion offers for the last word of LINE, one a line, as bash's programmable
# completion would call it: LINE split into words as readline splits it (at blanks, and at '='),
# with bash-completion loaded as an interactive shell loads it.
. /usr/share/bash-completion/bash_completion || exit 3
. "$1" || exit 3
line=$2
COMP_WORDS=()
read -ra blanked <<<"$line"
for word in "${blanked[@]}"; do
    while [[ $word == *=* ]]; do
        [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
        COMP_WORDS+=("=")
        word=${word#*=}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
done
[[ $line == *[[:blank:]=] ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
complete -p "${COMP_WORDS[0]}" >/dev/null || exit 3
_kelvane "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
