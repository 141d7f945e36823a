# bash completion for velmora-cli                                    -*- shell-script -*-
# Commands, options and files: INI arguments offer *.ini files, XML arguments *.xml files, each
# with folders, and any file where the folder holds none of that kind.

_velmora_cli_files() {
    local ext=$1
    if declare -F _filedir >/dev/null; then
        [ -n "$ext" ] && _filedir "$ext"
        [ ${#COMPREPLY[@]} -eq 0 ] && _filedir
        return
    fi
    # Without bash-completion's helpers, as bash itself lists files.
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if [ -n "$ext" ]; then
        COMPREPLY=($(compgen -f -X "!*.$ext" -- "$cur") $(compgen -f -X "!*.${ext^^}" -- "$cur")
            $(compgen -d -- "$cur"))
    fi
    [ ${#COMPREPLY[@]} -eq 0 ] && COMPREPLY=($(compgen -f -- "$cur"))
}

_velmora_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        # Bash splits "--wait=5" at "="; the words are joined again, as _init_completion -n = does.
        local j
        words=()
        cword=0
        for ((j = 0; j < ${#COMP_WORDS[@]}; j++)); do
            if ((j > 0)) && [[ ${COMP_WORDS[j]} == = || ${words[-1]} == *= ]]; then
                words[-1]+=${COMP_WORDS[j]}
            else
                words+=("${COMP_WORDS[j]}")
            fi
            ((j == COMP_CWORD)) && cword=$((${#words[@]} - 1))
        done
        cur=${words[cword]}
        prev=${words[cword - 1]}
    fi
    COMPREPLY=()

    # The command, its arguments so far, and whether "--" has ended the options.
    local command="" ended="" i word
    local -a given=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [ -z "$command" ]; then
            case $word in
                --wait) ((i++)) ;;
                --) ended=1 ;;
                -*) ;;
                *)
                    command=$word
                    ended=""
                    ;;
            esac
            continue
        fi
        if [ -z "$ended" ]; then
            case $word in
                --) ended=1 && continue ;;
                --add | --to=*) continue ;;
                --to)
                    ((i++))
                    continue
                    ;;
                # get and ini-get take their three names as they stand, also one that reads so.
                --default)
                    if [ ${#given[@]} -ge 3 ]; then
                        ((i++))
                        continue
                    fi
                    ;;
            esac
        fi
        given+=("$word")
    done

    case $prev in
        --wait | --default) return ;;
        --to)
            [ -n "$command" ] && COMPREPLY=($(compgen -W "json ini lines" -- "$cur"))
            return
            ;;
    esac
    # A value joined by "=" (--wait=SECONDS, --backup=SUFFIX) is the user's to type.
    [[ $cur == -*=* ]] && return

    if [ -z "$command" ]; then
        if [[ $cur == -* && -z $ended ]]; then
            COMPREPLY=($(compgen -W "--help --version --wait --verbose -v --dry-run --backup" \
                -- "$cur"))
        else
            COMPREPLY=($(compgen -W "convert get set format apply ini-get ini-set export" \
                -- "$cur"))
        fi
        return
    fi

    if [[ $cur == -* && -z $ended ]]; then
        local options=""
        case $command in
            get | ini-get) [ ${#given[@]} -ge 3 ] && options="--default" ;;
            apply | ini-set) options="--add" ;;
            export) options="--to" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [ ${#COMPREPLY[@]} -gt 0 ] && return
    fi

    # What the argument at this place is: an INI file, an XML file, any file, or a name or value.
    local kind=""
    case $command:${#given[@]} in
        convert:0 | apply:1 | ini-get:0 | ini-set:0) kind=ini ;;
        convert:1 | get:0 | set:0 | format:0 | apply:0 | export:0) kind=xml ;;
        format:1 | export:1) kind=any ;;
    esac
    case $kind in
        ini | xml) _velmora_cli_files "$kind" ;;
        any) _velmora_cli_files "" ;;
    esac
} &&
    complete -F _velmora_cli velmora-cli

# ex: filetype=sh
