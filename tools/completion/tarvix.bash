# bash completion for tarvix: the commands, their options, the statuses of --only, and file names.
# Installed as share/bash-completion/completions/tarvix, which bash-completion loads on demand;
# without bash-completion, `source` this file from ~/.bashrc.

_tarvix_options() {
    case $1 in
        judge | inspect | protection) echo "--json --exit-protected --help -h" ;;
        scan) echo "--json --only --exit-protected --jobs -j --all-files --follow --files-from --null -0 --progress --quiet -q --help -h" ;;
        "") echo "--help -h --version" ;;
    esac
}

_tarvix() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i options_done=""
    local IFS=$'\n'
    local -a options
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            judge | inspect | protection | scan)
                command=${COMP_WORDS[i]}
                break
                ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            IFS=' ' read -r -a options <<<"$(_tarvix_options "")"
            COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        else
            COMPREPLY=($(compgen -W $'judge\ninspect\nprotection\nscan' -- "$cur"))
        fi
        return 0
    fi
    for ((i = i + 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && options_done=1
    done

    if [[ $command == scan && -z $options_done ]]; then
        # An option's value: the word after it, or after its '=' (bash splits "--only=" at the '=').
        local option=$prev value=$cur
        if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
            option=${COMP_WORDS[COMP_CWORD - 2]}
        elif [[ $cur == = ]]; then
            option=$prev value=""
        fi
        case $option in
            --only)
                # A comma-separated list: complete the last status, keep those before it.
                local before="" last=$value
                if [[ $value == *,* ]]; then
                    before=${value%,*},
                    last=${value##*,}
                fi
                COMPREPLY=($(compgen -P "$before" -W $'protected\nclear\nunparsed\nunreadable' -- "$last"))
                compopt -o nospace 2>/dev/null
                return 0
                ;;
            -j | --jobs)
                COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$value"))
                return 0
                ;;
            --files-from)
                COMPREPLY=($(compgen -W "-" -- "$value") $(compgen -f -- "$value"))
                compopt -o filenames 2>/dev/null
                return 0
                ;;
        esac
    fi

    if [[ $cur == -* && -z $options_done ]]; then
        IFS=' ' read -r -a options <<<"$(_tarvix_options "$command")"
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        return 0
    fi
    # Files, and for scan also directories (compgen -f gives both).
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
    return 0
}

complete -F _tarvix tarvix
