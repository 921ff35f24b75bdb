# bash completion for kelvane(1): the options as kelvane --help lists them, the methods as
# kelvane --list-methods lists them, the formats, and file names for the files it writes and checks.

_kelvane()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -m | --method)
            COMPREPLY=($(compgen -W '$("$1" --list-methods 2>/dev/null | cut -d " " -f 1)' -- "$cur"))
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -W 'csv html png' -- "${cur,,}"))
            return
            ;;
        --transform)
            COMPREPLY=($(compgen -W 'rotate-90 rotate-180 rotate-270 flip-rows flip-columns transpose anti-transpose standard' -- "$cur"))
            return
            ;;
        -o | --output | --check | --solve | --answer)
            _filedir
            return
            ;;
        -n | --order | --sum | --seed | --size | --text-color | --background-color | --require | --blanks)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    elif [[ " ${words[*]} " == *" --check "* || " ${words[*]} " == *" --check="* ]]; then
        # --check takes more files after the first.
        _filedir
    fi
} &&
    complete -F _kelvane kelvane
